/*
 * Derives the tracked method's analysis window from the lowest pitch, and tests whether the lags
 * of that pitch fit the estimator's fixed arrays and stay shorter than the window. The refusal
 * text puts both tests into words for the user.
 */
#include "analysis/tracked_range.hpp"

#include <cstdio>

#include "analysis/correlation.hpp"
#include "analysis/pitch_estimator.hpp"

namespace {

constexpr int window_periods = 3;

}  // namespace

int tracked_window_length(int sample_freq, int min_pitch, int window_length) {
    // Adding min_pitch - 1 before the integer division rounds up: at 16000 Hz and 70 Hz, 48069 /
    // 70 gives 686 samples, where plain division would give 685.
    const int periods = (window_periods * sample_freq + min_pitch - 1) / min_pitch;
    const int length = periods > window_length ? periods : window_length;
    return length < window_capacity ? length : window_capacity;
}

bool tracked_range_fits(int sample_freq, int min_pitch, int lpc_order) {
    analysis_condition_record condition;
    condition.sample_freq = static_cast<std::int16_t>(sample_freq);
    condition.min_pitch = static_cast<std::int16_t>(min_pitch);
    condition.max_pitch = static_cast<std::int16_t>(tracked_highest_pitch);
    // The longest lag read, and one more for the candidates' parabola.
    return lag_range_of(condition).max_lag + lpc_order + 3 < lag_capacity;
}

std::string tracked_range_refusal(const analysis_condition_record& condition) {
    char text[240];
    if (!tracked_range_fits(condition.sample_freq, condition.min_pitch, condition.lpc_order)) {
        std::snprintf(text, sizeof text,
                      "pitches down to %d Hz at %d Hz need lags beyond the %d the analysis holds: raise the lowest "
                      "pitch or analyse at a lower rate",
                      condition.min_pitch, condition.sample_freq, lag_capacity);
        return text;
    }
    // Asked only once the lags are known to fit, so that when both tests fail the message names
    // the array limit, which a longer window would not cure.
    if (!lag_range_reaches_window(condition)) return "";
    std::snprintf(text, sizeof text,
                  "a window of %d samples is too short for pitches down to %d Hz at %d Hz (the longest lag, "
                  "%d samples, must be shorter than the window): lengthen the window or raise the lowest pitch",
                  condition.window_length, condition.min_pitch, condition.sample_freq, lag_range_of(condition).max_lag);
    return text;
}
