/*
 * Turns the settings and a recording's rate into the condition record an analysis runs with, and
 * refuses settings that cannot work. finish_settings comes first, once the options are read: it
 * checks the pitch range, then either loads the condition file into settings.conditions or checks
 * the lengths. For a recording, analysis_rate picks the rate, gate_level gives the absolute gate,
 * and recording_conditions takes both and fills the record. Once settings.conditions is set, its
 * values win over the other settings. Refusals travel back as text, and an empty text means
 * admitted.
 */
#include "recording/recording_conditions.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/pitch_estimator.hpp"
#include "analysis/tracked_range.hpp"
#include "base/cancellation.hpp"

namespace {

// Any method name but the classic one takes the tracked branches below.
bool tracked(const recording_settings& settings) { return settings.method != classic_method_name; }

}  // namespace

int analysis_rate(const recording_settings& settings, int file_rate) {
    if (settings.conditions) return settings.conditions->sample_freq;
    if (settings.rate != 0) return settings.rate;
    if (file_rate < lowest_sample_freq || file_rate > highest_sample_freq) return default_resample_rate;
    // A low floor at a high rate: lags beyond the analysis's arrays.
    const int order = settings.order >= 0 ? settings.order : default_lpc_order(file_rate);
    // This fallback applies to the recording's own rate alone: a rate given in the settings has
    // already been returned, and recording_conditions refuses it rather than changing it.
    if (tracked(settings) && !tracked_range_fits(file_rate, settings.min_pitch, order)) return default_resample_rate;
    return file_rate;
}

int default_lpc_order(int rate) {
    // Integer division after adding 500 rounds to the nearest kHz: 22050 Hz gives 22550 / 1000 =
    // 22, plus 2 is 24, which the cap brings down to 14.
    int order = (rate + 500) / 1000 + 2;
    return order < 14 ? order : 14;
}

int length_in_samples(float milliseconds, int rate) {
    // Adding 0.5 before the truncating cast rounds to the nearest sample: 25.6 ms at 8000 Hz is
    // 204.8, so 205.
    return static_cast<int>(rate * static_cast<double>(milliseconds) / 1000.0 + 0.5);
}

// A condition file brings its own threshold, so a relative gate beside it needs no first pass.
bool gate_needs_loudest_frame(const recording_settings& settings) {
    return !settings.conditions && settings.gate.relative;
}

int gate_level(const gate_setting& gate, int loudest) {
    if (!gate.relative) return gate.level;
    // Decibels of amplitude, hence the division by 20: a loudest level of 10000 with 40 dB below
    // it gives 10000 * 0.01 = 100.
    return static_cast<int>(loudest * std::pow(10.0, -gate.decibels_below_loudest / 20.0) + 0.5);
}

namespace {

std::string length_refusal(const std::string& option, float milliseconds, int samples, int rate, int low, int high) {
    char text[200];
    std::snprintf(text, sizeof text, "%s %g gives %d samples at %d Hz; it must give %d to %d", option.c_str(),
                  static_cast<double>(milliseconds), samples, rate, low, high);
    return text;
}

// A length that gives no admitted number of samples at any analysis rate
// (the number grows with the rate), refused before any work; else "".
std::string length_at_no_rate(const std::string& option, float milliseconds, int low, int high) {
    const int fewest = length_in_samples(milliseconds, lowest_sample_freq);
    const int most = length_in_samples(milliseconds, highest_sample_freq);
    // Passes when the span fewest..most overlaps low..high. At 6400 to 32000 Hz, 1 ms spans 6 to
    // 32 samples. Passing means that some rate may fit, so recording_conditions still checks the
    // actual one.
    if (most >= low && fewest <= high) return "";
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s %g gives %d to %d samples at the analysis rates (%d to %d Hz); it must give %d to %d",
                  option.c_str(), static_cast<double>(milliseconds), fewest, most, lowest_sample_freq,
                  highest_sample_freq, low, high);
    return text;
}

// Reads and checks the condition file at once: a bad file refuses the
// settings before any work, with the reader's own message.
std::string read_condition_file(recording_settings& s) {
    const std::string& path = s.conditions_file;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return path + ": cannot open: " + std::strerror(errno);
    struct stat status {};
    // fopen can succeed on a directory opened for reading, with only the later reads failing; this
    // gives the same message as a failed open.
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return path + ": cannot open: " + std::strerror(EISDIR);
    }
    analysis_condition_record record;
    // Read before the batch takes its interrupts: nothing cancels it.
    const cancellation_token not_cancelled;
    condition_outcome outcome = parse_analysis_condition(file, record, not_cancelled);
    std::fclose(file);
    if (outcome.fault != condition_fault::none) return path + ": " + condition_fault_message(outcome);
    std::string refusal = estimator_refusal(record);
    if (!refusal.empty()) return path + ": " + refusal;
    // Stored only after both checks, because recording_conditions hands this record on without
    // checking it again.
    s.conditions = record;
    return "";
}

}  // namespace

// Use condition only when the returned text is empty: a refused length leaves it partly filled.
// With a condition file, rate and ampl_thres are ignored.
std::string recording_conditions(const recording_settings& settings, int rate, int ampl_thres,
                                 analysis_condition_record& condition) {
    if (settings.conditions) {
        condition = *settings.conditions;
        return "";
    }
    condition = analysis_condition_record{};
    // The record holds 16-bit values and the casts report no overflow, so the caller must pass a
    // rate of at most 32767.
    condition.sample_freq = static_cast<std::int16_t>(rate);
    condition.min_pitch = static_cast<std::int16_t>(settings.min_pitch);
    condition.max_pitch = static_cast<std::int16_t>(settings.max_pitch);
    int frame_length = length_in_samples(settings.frame_ms, rate);
    // Checked as an int, before the cast to 16 bits, so an oversized length is refused instead of
    // wrapping into a plausible one.
    if (frame_length < shortest_frame || frame_length > frame_capacity)
        return length_refusal(setting_name("frame_ms", settings.names), settings.frame_ms, frame_length, rate,
                              shortest_frame, frame_capacity);
    int window_length = length_in_samples(settings.window_ms, rate);
    if (window_length < shortest_window || window_length > window_capacity)
        return length_refusal(setting_name("window_ms", settings.names), settings.window_ms, window_length, rate,
                              shortest_window, window_capacity);
    // Without an explicit window, the tracked method derives its own from the rate and the lowest
    // pitch. The range check above has seen the length in milliseconds, not this result.
    if (tracked(settings) && !settings.window_given)
        window_length = tracked_window_length(rate, settings.min_pitch, window_length);
    condition.frame_length = static_cast<std::int16_t>(frame_length);
    condition.window_length = static_cast<std::int16_t>(window_length);
    condition.lpc_order = static_cast<std::int16_t>(settings.order >= 0 ? settings.order : default_lpc_order(rate));
    condition.ampl_thres = static_cast<std::int16_t>(ampl_thres);
    return tracked(settings) ? tracked_range_refusal(condition) : estimator_refusal(condition);
}

// The longest lag is the period of the lowest pitch in samples: 60 Hz at 8000 Hz gives 133.3,
// rounded to 133, which the window must exceed.
std::string estimator_refusal(const analysis_condition_record& condition) {
    if (!lag_range_reaches_window(condition)) return "";
    // The longest lag searched, for the message.
    int max_lag = static_cast<int>(static_cast<double>(condition.sample_freq) / condition.min_pitch + 0.5);
    char text[240];
    std::snprintf(text, sizeof text,
                  "a window of %d samples is too short for pitches down to %d Hz at %d Hz (the longest lag, "
                  "%d samples, must be shorter than the window): lengthen the window or raise the lowest pitch",
                  condition.window_length, condition.min_pitch, condition.sample_freq, max_lag);
    return text;
}

namespace {

// The classic method searches the classic program's range, the tracked
// method any range inside 30 to 2000 Hz.
std::string pitch_refusal(const recording_settings& s, int pitch, const std::string& text, const char* keyword) {
    const std::string name = setting_name(keyword, s.names);
    if (!tracked(s)) {
        if (pitch >= lowest_pitch && pitch <= highest_pitch) return "";
        return name + " takes " + std::to_string(lowest_pitch) + " to " + std::to_string(highest_pitch) +
               " Hz, not " + quoted(text);
    }
    if (pitch >= tracked_lowest_pitch && pitch <= tracked_highest_pitch) return "";
    return name + " takes " + std::to_string(tracked_lowest_pitch) + " to " + std::to_string(tracked_highest_pitch) +
           " Hz (" + std::to_string(lowest_pitch) + " to " + std::to_string(highest_pitch) +
           " with the classic method), not " + quoted(text);
}

}  // namespace

std::string finish_settings(settings_reader& reader) {
    recording_settings& s = reader.settings;
    auto named = [&](const char* keyword) { return setting_name(keyword, s.names); };
    // Both limits are checked before they are compared, and a refusal of the lowest pitch is
    // reported first.
    for (std::string refusal : {pitch_refusal(s, s.min_pitch, reader.min_pitch_text, "min_pitch"),
                                pitch_refusal(s, s.max_pitch, reader.max_pitch_text, "max_pitch")})
        if (!refusal.empty()) return refusal;
    if (s.min_pitch >= s.max_pitch)
        return named("max_pitch") + " (" + std::to_string(s.max_pitch) + " Hz) must be above " + named("min_pitch") +
               " (" + std::to_string(s.min_pitch) + " Hz)";
    // Settings the file would override are refused rather than silently dropped. The length checks
    // below are skipped, since the file sets the lengths.
    if (!s.conditions_file.empty()) {
        if (!reader.condition_setting.empty())
            return named("conditions") + " sets every condition; " + reader.condition_setting +
                   " cannot be given with it";
        if (reader.rate_given)
            return named("conditions") + " sets the rate; " + named("analysis_rate") + " cannot be given with it";
        return read_condition_file(s);
    }
    if (s.rate == 0) {
        // The rate is each recording's: a length that fits none is refused now.
        std::string refusal = length_at_no_rate(named("frame_ms"), s.frame_ms, shortest_frame, frame_capacity);
        if (refusal.empty())
            refusal = length_at_no_rate(named("window_ms"), s.window_ms, shortest_window, window_capacity);
        if (!refusal.empty()) return refusal;
    }
    if (s.rate != 0) {
        // The rate is fixed: the lengths can be checked now.
        analysis_condition_record record;
        // Only the refusal is wanted: the record is discarded, and the gate is 0 because no
        // recording has been measured yet.
        return recording_conditions(s, s.rate, 0, record);
    }
    return "";
}
