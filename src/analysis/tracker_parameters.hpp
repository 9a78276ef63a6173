// The tracked method's parameters: the record every stage of the tracker
// reads (tracker_parameters), and one table of them (name, field, default,
// admitted range, meaning, whether users tune it) that every surface which
// names a parameter reads: the batch's options, the Python module, the
// scoring tool and the documentation.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Frames held back before they enter the path, so that a frame's level is
// judged against the loud level of the frames that follow it as well as of
// those before (a recording that begins with background is judged like the
// rest of it): at most this many; level_lookahead_frames says how many.
constexpr int tracker_lookahead_capacity = 64;
// The most frames a voiced stretch grows by at each end (edge_frames).
constexpr int tracker_max_edge_frames = 4;
// The most frames either side a voiced frame's F0 is averaged with
// (contour_frames).
constexpr int tracker_max_contour_frames = 4;

// The tracked method's parameters, every one with its physical meaning. The
// defaults were set from the scoring tool's table (bench/pitch_accuracy.cpp
// over the generator of known-F0 speech in tests/support), never from one
// recording; bench/README.md holds the table.
struct tracker_parameters {
    // Strength of the unvoiced candidate of a loud frame with k1 = 0: a voiced
    // candidate must be stronger than this (apart from the path costs) to be
    // chosen. Users tune it: higher gives fewer voiced frames.
    float voicing_threshold = 0.3f;
    // Path cost of a jump of one octave between neighbouring frames; a jump
    // of x octaves costs x times this. Users tune it: higher holds the
    // contour together, lower follows fast glides and jumps.
    float octave_jump_cost = 0.5f;
    // Extra path cost of any jump larger than a sixth of an octave (two
    // semitones) between neighbouring frames: faster than a voice glides.
    float large_jump_cost = 0.6f;
    // Creak: low, irregular voicing, whose periods jump from one to the
    // next by more than a voice glides, among short-lag peaks of the
    // formants' ringing. A frame with no candidate as strong as
    // creak_strength (an irregular period correlates less than a regular
    // one), one below creak_f0 Hz within creak_margin of the strongest, and
    // a noise share below periodic_switch_share (noise gives weak low peaks
    // of its own) is taken for creak: its candidates shorter than the
    // strongest gain nothing by their lag, and the two jump costs above
    // count only creak_jump_share of themselves into it over a quiet
    // background, more the noisier (in full at periodic_switch_share).
    float creak_f0 = 75.0f;
    float creak_strength = 0.7f;
    float creak_margin = 0.1f;
    float creak_jump_share = 0.1f;
    // Path cost of a change between voiced and unvoiced, and what it grows
    // by once the background has proved periodic (other talkers, whose
    // syllables would otherwise be short voiced stretches of their own;
    // in full from periodic_background, nothing while aperiodic_background,
    // nothing before any frame at the noise floor), for a change into a
    // frame whose noise share is at least periodic_switch_share, in
    // proportion below it (a voice well above the background needs no
    // dearer switch: there the extra cost only held weak, wrong peaks).
    float voicing_switch_cost = 0.35f;
    float periodic_switch_cost = 0.15f;
    float periodic_switch_share = 0.1f;
    // Cost per octave of lag, counted from the strongest peak of the frame
    // (so it moves the choice among peaks, not the voicing): a candidate at
    // twice the lag of another of equal strength is dearer by this, since a
    // periodic signal correlates as well at two periods as at one.
    float lag_cost_per_octave = 0.06f;
    // A frame much quieter than the recording's loud frames is more likely
    // background (noise, other talkers) than voice: its unvoiced strength
    // grows by up to quiet_weight, linearly with its level below the loud
    // level, full at quiet_depth_db below. The loud level is held at the
    // loudest frame so far and falls by level_decay_db_per_frame; a frame
    // is judged once level_lookahead_frames more have come, so the loud
    // level counts them too (the first frames of a recording that begins
    // with background are judged against the voice that follows).
    float quiet_weight = 0.7f;
    float quiet_depth_db = 30.0f;
    float level_decay_db_per_frame = 0.1f;
    // 0 to tracker_lookahead_capacity frames.
    int level_lookahead_frames = 20;
    // Share of the signal's autocorrelation in the curve whose peaks are the
    // candidates: (1 - signal_weight) C(L) + signal_weight S(L). A frame
    // whose C rises above residual_limit (its top is C_MAX) has an
    // ill-conditioned prediction, whose residual curve is no correlation:
    // its candidates come from S alone.
    float signal_weight = 0.6f;
    float residual_limit = 1.5f;
    // The lag a candidate reports: over noise the signal curve's peak is
    // finer than the blend's (the residual curve, whitened, is the noisier),
    // in clean speech the blend's is. A frame's reported lag moves from the
    // blend's parabola to S's own as its noise share rises to
    // signal_lag_share; the path and the strengths go by the blend's.
    float signal_lag_share = 0.02f;
    // A frame whose window energy lies little above the noise floor is more
    // likely background than voice: its unvoiced strength grows by up to
    // floor_weight, linearly as the frame's energy over the floor falls
    // from floor_margin_db to 0 dB.
    float floor_weight = 0.3f;
    float floor_margin_db = 2.0f;
    // The same over a background that has proved periodic (in proportion
    // as it has, as for periodic_switch_cost): up to periodic_floor_weight
    // more, from periodic_floor_margin_db above the floor down to it.
    // Other talkers' syllables rise further above the floor than white
    // noise's dips, and a voice over them is louder still.
    float periodic_floor_weight = 0.15f;
    float periodic_floor_margin_db = 10.0f;
    // The noise power under a frame, as a multiple of the noise floor (the
    // lowest energy of a fluctuating background lies below its mean). The
    // voiced strengths are divided by 1 - this times the frame's noise share
    // (the share counted only up to a half, then falling to 0 at the floor,
    // and the divisor at least a half), in full while the background is
    // aperiodic, not at all once it is periodic (at 0 the strengths stay
    // as they are).
    float noise_per_floor = 2.0f;
    // The correction above counts in full only for a frame whose strongest
    // candidate is held up by its neighbours: at least noise_support_frames
    // of the two frames either side have a candidate within
    // noise_support_octaves of it. A voice's peak lasts from frame to frame;
    // a chance peak of coloured noise (pink noise's frames rise to a few
    // times its floor by chance) mostly stands alone. Without that support
    // the correction's gain keeps noise_unsupported_gain of its excess over
    // 1 (noise_support_frames 0: every frame counts as held up).
    int noise_support_frames = 2;
    float noise_support_octaves = 0.15f;
    float noise_unsupported_gain = 0.0f;
    // The background counts as aperiodic while the strongest peaks of its
    // frames (those whose noise share is at least background_share) average
    // at most aperiodic_background, as periodic from periodic_background;
    // the average starts from background_start (periodic until shown
    // otherwise) and follows each such frame at background_rate.
    float aperiodic_background = 0.2f;
    float periodic_background = 0.4f;
    float background_share = 0.8f;
    float background_rate = 0.05f;
    float background_start = 0.5f;
    // The voicing threshold over a background that has proved aperiodic (in
    // proportion as it has, as for noise_per_floor): the unvoiced strength
    // falls by up to noise_threshold_drop, in proportion to the frame's
    // noise share up to noise_threshold_share, in full beyond. A weak voice
    // in white-like noise loses more of its peaks than the correction above
    // gives back (at 0 the threshold stays).
    float noise_threshold_drop = 0.1f;
    float noise_threshold_share = 0.3f;
    // Harmonic consistency: a voiced candidate's strength moves this share
    // of the way to the mean of the signal curve S at 2, 3, ..
    // 1 + harmonic_multiples times its lag, as far as the lag range reaches
    // (a voice correlates at every multiple of its period; a chance peak of
    // the background mostly does not). It lowers the octave-down errors
    // most: a candidate at twice the period has no multiple in range as
    // often as not, and the true period's multiples repeat its peak (at 0
    // the strengths stay the parabolas' tops).
    float harmonic_weight = 0.15f;
    int harmonic_multiples = 2;
    // Local maxima of the blend below this are no candidates.
    float peak_floor = 0.15f;
    // A period is a return: the curve must have come down by at least this
    // somewhere between lag 1 and the peak (the signal curve below the
    // range, the blend within it) for the peak to be a candidate. Energy
    // below the range (rumble, drift, brown noise, a hum whose fundamental
    // lies below the floor) keeps the curve high at every lag without a
    // period inside the range; 0 turns it off.
    float peak_dip = 0.3f;
    // A frame the prediction leaves less than this share of its energy (a
    // sine, or a few harmonics: its residual is the recording's own noise)
    // takes its candidates from the signal curve alone.
    float predictable_error = 0.0001f;
    // A sound that does not pause (a tone, a hum) is its own noise floor:
    // a frame whose signal curve at its strongest candidate reaches this
    // (up to 1, see frame_candidates::steady) leans unvoiced for the floor
    // by that much less. Other talkers and noise correlate far less.
    float steady_signal = 0.9f;
    // The ends of a voiced stretch: a frame whose window reaches only partly
    // into the voice has weaker peaks than the rest of the stretch and is
    // quieter, so the path tends to leave it unvoiced although its window's
    // centre is voiced. Once the path is decided, an unvoiced frame next to
    // a voiced one is made voiced when it has a candidate at least
    // edge_strength strong within a semitone of its neighbour's F0 and its
    // level is at most edge_level_db below its neighbour's (the frame
    // before a voice that starts out of a pause is much quieter than the
    // voice; one in its fade-in is not). Up to edge_frames frames at each
    // end of a stretch (0: none, the path's own ends).
    int edge_frames = 1;
    float edge_strength = 0.3f;
    float edge_level_db = 10.0f;
    // The speaker's own F0 range: other talkers in the background speak at
    // F0s of their own, mostly away from the voice's. The tracker follows
    // the speaker's typical log2 F0 over the path as it is decided, from
    // its confident voiced frames (the chosen candidate at least
    // speaker_strength strong, the frame within speaker_level_db of the
    // loud level): the mean of the first speaker_frames of them, then
    // moving speaker_rate of the way to each next one, the step limited to
    // a quarter of an octave (a stray octave error moves it little). Once
    // the first speaker_frames have come, a voiced candidate more than
    // speaker_margin octaves from it costs speaker_weight more per octave
    // beyond (the voice's own glides stay within the margin; at 0 the F0
    // is still followed and costs nothing).
    float speaker_weight = 0.3f;
    float speaker_margin = 0.7f;
    float speaker_strength = 0.6f;
    float speaker_level_db = 10.0f;
    float speaker_rate = 0.05f;
    int speaker_frames = 10;
    // Frames without a confident voiced frame after which the estimate is
    // learned anew (a pause may end the speaker's turn): what the tracker
    // keeps of a speaker is bounded by the speaker's last voiced stretch.
    int speaker_hold_frames = 50;
    // The contour over noise: a noisy frame's fine error is mostly the
    // noise's, different from frame to frame, while a voice's F0 changes
    // little in 10 ms. Once decided, a voiced frame's F0 is averaged
    // with those of up to contour_frames voiced frames of the path on
    // either side (each within a sixth of an octave per frame apart, on the
    // same contour), each of them weighing the frame's noise share /
    // contour_share (at most 1) against the frame's own 1: a frame without
    // noise keeps its F0. contour_frames 0 or contour_share 0: no averaging.
    int contour_frames = 2;
    float contour_share = 0.3f;
};

// One parameter of the table. Exactly one of real and whole is set: the
// field of tracker_parameters it names.
struct tracker_parameter {
    const char* name;                    // as the field is named
    float tracker_parameters::*real;     // null for a whole number
    int tracker_parameters::*whole;      // null for a real number
    double lowest, highest;              // the admitted range, both ends included
    const char* meaning;                 // one line
    bool user_option;                    // users tune it (the batch's options, the Python module)
};

// Every parameter, in the order the scoring tool prints them.
std::span<const tracker_parameter> tracker_parameter_table();

// The parameter of that name, or null.
const tracker_parameter* find_tracker_parameter(std::string_view name);

// The parameter's value in parameters; its default is its value in
// tracker_parameters{}.
double tracker_parameter_value(const tracker_parameter& parameter, const tracker_parameters& parameters);
double tracker_parameter_default(const tracker_parameter& parameter);

// The admitted range as users read it: "0 to 1".
std::string tracker_parameter_range(const tracker_parameter& parameter);

// Sets the parameter of that name to value and returns "", or leaves
// parameters as they were and returns why not: "takes 0 to 1" for a value
// outside the range (or not whole, for a whole number), "is no parameter of
// the tracked method" for an unknown name. The caller puts the name in
// front as its users spell it ("--voicing-threshold takes 0 to 1").
std::string set_tracker_parameter(tracker_parameters& parameters, std::string_view name, double value);
// The same for a value written as text, which must be a number and nothing
// else (a real number read to single precision, a whole number as written).
std::string set_tracker_parameter(tracker_parameters& parameters, std::string_view name, std::string_view text);
