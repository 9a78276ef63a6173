/*
 * Keeps one constant table of the tracker's tunable values, through which a tracker_parameters is
 * listed, read and changed by name. Each row points to either a float or an int member and leaves
 * the other pointer null, and that choice decides how a value is read, parsed and stored. A value
 * given as text is parsed first and then handed to the overload that takes a number, which alone
 * checks the range and writes. Both setters return an empty string on success, or else a phrase
 * that reads on from the parameter's name, and then leave the parameters as they were.
 */
#include "analysis/tracker_parameters.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

using p = tracker_parameters;

// Builds a row for a float member; the null in third place is what marks it as real to the
// functions below. Only these rows can be user options, and only when the last argument says so.
constexpr tracker_parameter real(const char* name, float p::*field, double lowest, double highest,
                                 const char* meaning, bool user_option = false) {
    return {name, field, nullptr, lowest, highest, meaning, user_option};
}
// Builds a row for an int member, with the float pointer null. The bounds are doubles here too, so
// that one range check serves both kinds, and user_option is fixed at false.
constexpr tracker_parameter whole(const char* name, int p::*field, double lowest, double highest,
                                  const char* meaning) {
    return {name, nullptr, field, lowest, highest, meaning, false};
}

// Their meanings in full are in tracker_parameters.hpp.
constexpr tracker_parameter table[] = {
    real("voicing_threshold", &p::voicing_threshold, 0, 1,
         "strength of a loud frame's unvoiced candidate; higher gives fewer voiced frames", true),
    real("octave_jump_cost", &p::octave_jump_cost, 0, 10,
         "path cost per octave of F0 change between neighbouring frames; higher holds the contour together", true),
    real("large_jump_cost", &p::large_jump_cost, 0, 10, "extra path cost of a jump of more than a sixth of an octave"),
    real("creak_f0", &p::creak_f0, 0, 2000, "Hz below which a candidate near the strongest marks a frame of creak"),
    real("creak_strength", &p::creak_strength, 0, 1, "strength no candidate of a frame of creak reaches"),
    real("creak_margin", &p::creak_margin, 0, 1, "most a low candidate lies below the strongest for a frame of creak"),
    real("creak_jump_share", &p::creak_jump_share, 0, 1, "share of the jump costs that counts into a frame of creak"),
    real("voicing_switch_cost", &p::voicing_switch_cost, 0, 10, "path cost of a change between voiced and unvoiced"),
    real("periodic_switch_cost", &p::periodic_switch_cost, 0, 10,
         "what the switch cost grows by over a background that has proved periodic"),
    real("periodic_switch_share", &p::periodic_switch_share, 0, 1,
         "noise share from which a switch over a periodic background costs the extra in full"),
    real("lag_cost_per_octave", &p::lag_cost_per_octave, 0, 1,
         "cost per octave of lag beyond the frame's strongest peak"),
    real("quiet_weight", &p::quiet_weight, 0, 2, "most a frame quiet for the recording adds to its unvoiced strength"),
    real("quiet_depth_db", &p::quiet_depth_db, 1, 100, "dB below the loud level where the quiet term is full"),
    real("level_decay_db_per_frame", &p::level_decay_db_per_frame, 0, 10, "how fast the held loud level falls"),
    whole("level_lookahead_frames", &p::level_lookahead_frames, 0, tracker_lookahead_capacity,
          "frames a frame waits for before its level is judged"),
    real("signal_weight", &p::signal_weight, 0, 1, "share of the signal's autocorrelation in the candidates' curve"),
    real("residual_limit", &p::residual_limit, 0, 100,
         "residual curve top above which the candidates come from the signal curve alone"),
    real("signal_lag_share", &p::signal_lag_share, 0.001, 1,
         "noise share at which the reported lag is the signal curve's own"),
    real("floor_weight", &p::floor_weight, 0, 1, "most a frame near the noise floor adds to its unvoiced strength"),
    real("floor_margin_db", &p::floor_margin_db, 0, 30, "dB above the noise floor where the floor term starts"),
    real("periodic_floor_weight", &p::periodic_floor_weight, 0, 1,
         "the floor term's extra over a background that has proved periodic"),
    real("periodic_floor_margin_db", &p::periodic_floor_margin_db, 0, 30, "that extra term's margin above the floor, dB"),
    real("noise_per_floor", &p::noise_per_floor, 0, 10,
         "noise power under a frame as a multiple of the floor, for the correction of voiced strengths"),
    whole("noise_support_frames", &p::noise_support_frames, 0, 4,
          "frames of the two either side that must hold up a frame's strongest candidate for the full correction"),
    real("noise_support_octaves", &p::noise_support_octaves, 0, 2,
         "octaves from the strongest candidate within which a neighbour's candidate holds it up"),
    real("noise_unsupported_gain", &p::noise_unsupported_gain, 0, 1,
         "share of the correction's gain above 1 a frame not held up keeps"),
    real("aperiodic_background", &p::aperiodic_background, 0, 1,
         "mean strongest peak of the background up to which it counts as aperiodic"),
    real("periodic_background", &p::periodic_background, 0, 1,
         "mean strongest peak of the background from which it counts as periodic"),
    real("background_share", &p::background_share, 0, 1, "noise share from which a frame counts as background"),
    real("background_rate", &p::background_rate, 0, 1, "how fast the background's mean strongest peak follows"),
    real("background_start", &p::background_start, 0, 1, "the background's mean strongest peak at the start"),
    real("peak_floor", &p::peak_floor, 0, 1, "local maxima of the candidates' curve below this are no candidates"),
    real("peak_dip", &p::peak_dip, 0, 2, "least fall of the curve before a peak for it to be a candidate"),
    real("predictable_error", &p::predictable_error, 0, 1, "prediction error under which the signal curve alone gives the candidates"),
    real("steady_signal", &p::steady_signal, 0, 0.999, "signal curve from which a frame at the floor is a steady sound"),
    real("harmonic_weight", &p::harmonic_weight, 0, 1,
         "share of the way a strength moves to the signal curve at its lag's multiples"),
    whole("harmonic_multiples", &p::harmonic_multiples, 0, 8, "multiples of the lag harmonic consistency reads"),
    whole("edge_frames", &p::edge_frames, 0, tracker_max_edge_frames,
          "frames a voiced stretch may grow by at each end"),
    real("edge_strength", &p::edge_strength, 0, 1, "least strength of a candidate that extends a stretch"),
    real("edge_level_db", &p::edge_level_db, 0, 100, "most dB an extended frame may lie below its neighbour"),
    real("speaker_weight", &p::speaker_weight, 0, 10, "cost per octave beyond the margin from the speaker's F0"),
    real("speaker_margin", &p::speaker_margin, 0, 4, "octaves from the speaker's F0 that cost nothing"),
    real("speaker_strength", &p::speaker_strength, 0, 1, "least strength of a frame the speaker's F0 is learned from"),
    real("speaker_level_db", &p::speaker_level_db, 0, 100,
         "most dB below the loud level of a frame the speaker's F0 is learned from"),
    real("speaker_rate", &p::speaker_rate, 0, 1, "how fast the speaker's F0 follows once learned"),
    whole("speaker_frames", &p::speaker_frames, 0, 1000, "confident frames the speaker's F0 is first averaged over"),
    whole("speaker_hold_frames", &p::speaker_hold_frames, 1, 100000, "frames without a confident one after which the speaker's F0 is learned anew"),
    whole("contour_frames", &p::contour_frames, 0, tracker_max_contour_frames,
          "voiced frames either side a noisy frame's F0 is averaged with"),
    real("contour_share", &p::contour_share, 0, 1, "noise share at which the neighbours weigh as much as the frame"),
    real("noise_threshold_drop", &p::noise_threshold_drop, 0, 1,
         "most the unvoiced strength falls over a background that has proved aperiodic"),
    real("noise_threshold_share", &p::noise_threshold_share, 0, 1, "noise share from which that drop is full"),
};

// Formats with %g, which drops trailing zeros and keeps six significant digits: 1 prints as 1,
// 0.001 as 0.001 and 100000 in full, but a bound of 1000000 would print as 1e+06.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// The span views the constant table itself, so it and the pointers into it stay valid for the
// whole run, and rows come in the order written above.
std::span<const tracker_parameter> tracker_parameter_table() { return table; }

// Compares the whole name, case included, row by row. The result points into the table, so the
// caller must not free it; it is null when no row has the name.
const tracker_parameter* find_tracker_parameter(std::string_view name) {
    for (const tracker_parameter& parameter : table)
        if (name == parameter.name) return &parameter;
    return nullptr;
}

// The row carries no value of its own: its member pointer is applied to the parameters passed in.
// Floats and ints both widen to double without loss, though a float set from 0.1 reads back as
// about 0.100000001.
double tracker_parameter_value(const tracker_parameter& parameter, const tracker_parameters& parameters) {
    return parameter.real ? static_cast<double>(parameters.*parameter.real) : parameters.*parameter.whole;
}

// Reads the field from a freshly made tracker_parameters, so the defaults live in that type alone
// and the table has no second copy to keep in step.
double tracker_parameter_default(const tracker_parameter& parameter) {
    return tracker_parameter_value(parameter, tracker_parameters{});
}

// Gives text such as "0 to 1", which both setters append to "takes " when they refuse a value.
std::string tracker_parameter_range(const tracker_parameter& parameter) {
    return number_text(parameter.lowest) + " to " + number_text(parameter.highest);
}

// Looks the name up, checks the value and only then writes, so a refused call changes nothing.
std::string set_tracker_parameter(tracker_parameters& parameters, std::string_view name, double value) {
    const tracker_parameter* parameter = find_tracker_parameter(name);
    if (!parameter) return "is no parameter of the tracked method";
    // NaN fails both comparisons and is refused along with the infinities. An int field also needs
    // a value equal to its floor, so 2 passes and 2.5 does not.
    const bool admitted = value >= parameter->lowest && value <= parameter->highest &&
                          (parameter->real || value == std::floor(value));
    if (!admitted) return "takes " + tracker_parameter_range(*parameter);
    // The conversions must come after the check: turning a double outside int's range into an int
    // is undefined, and a fraction would be cut off silently. For an int field the check has
    // already made the cast exact.
    if (parameter->real) parameters.*parameter->real = static_cast<float>(value);
    else parameters.*parameter->whole = static_cast<int>(value);
    return "";
}

// Parses the text by the kind of field the row names, then leaves range check and storing to the
// overload above. The text need not end in a null character, since its length marks the end.
std::string set_tracker_parameter(tracker_parameters& parameters, std::string_view name, std::string_view text) {
    const tracker_parameter* parameter = find_tracker_parameter(name);
    if (!parameter) return "is no parameter of the tracked method";
    const char* const end = text.data() + text.size();
    double value = 0;
    std::from_chars_result read{};
    // from_chars ignores the locale and accepts neither leading spaces nor a plus sign. A real is
    // read straight into a float, so widening it to double and narrowing it again on storing gives
    // the same float. An int field is read as an int, so "2.5" stops at the point and "1e3" at the
    // e, and the unread rest refuses them below.
    if (parameter->real) {
        float real_value = 0;
        read = std::from_chars(text.data(), end, real_value);
        value = real_value;
    } else {
        int whole_value = 0;
        read = std::from_chars(text.data(), end, whole_value);
        value = whole_value;
    }
    // The whole text must have been used: "12abc" parses as 12 but stops short of the end. The
    // error code matters because a failed read leaves the value at 0, which many rows would
    // accept; "1e99", too large for a float, would otherwise be stored as 0. The last test catches
    // "nan", which from_chars reads as a number.
    if (text.empty() || read.ec != std::errc() || read.ptr != end || value != value)
        return "takes " + tracker_parameter_range(*parameter);
    // Looks the name up a second time, which finds the same row, and applies the range: "inf"
    // parses but is refused there.
    return set_tracker_parameter(parameters, name, value);
}
