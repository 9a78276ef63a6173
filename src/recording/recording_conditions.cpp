#include "batch/batch_conditions.hpp"

#include <cmath>

int analysis_rate(const batch_options& options, int file_rate) {
    if (options.conditions) return options.conditions->sample_freq;
    if (options.rate != 0) return options.rate;
    if (file_rate >= lowest_analysis_rate && file_rate <= highest_analysis_rate) return file_rate;
    return default_resample_rate;
}

int default_lpc_order(int rate) {
    int order = (rate + 500) / 1000 + 2;
    return order < 14 ? order : 14;
}

int length_in_samples(float milliseconds, int rate) {
    return static_cast<int>(rate * static_cast<double>(milliseconds) / 1000.0 + 0.5);
}

bool gate_needs_loudest_frame(const batch_options& options) {
    return !options.conditions && options.gate.relative;
}

int gate_level(const gate_setting& gate, int loudest) {
    if (!gate.relative) return gate.level;
    return static_cast<int>(loudest * std::pow(10.0, -gate.decibels_below_loudest / 20.0) + 0.5);
}

namespace {

std::string length_refusal(const char* option, float milliseconds, int samples, int rate, int low, int high) {
    char text[200];
    std::snprintf(text, sizeof text, "%s %g gives %d samples at %d Hz; it must give %d to %d", option,
                  static_cast<double>(milliseconds), samples, rate, low, high);
    return text;
}

}  // namespace

std::string recording_conditions(const batch_options& options, int rate, int ampl_thres,
                                 analysis_condition_record& condition) {
    if (options.conditions) {
        condition = *options.conditions;
        return "";
    }
    condition = analysis_condition_record{};
    condition.sample_freq = static_cast<std::int16_t>(rate);
    condition.min_pitch = static_cast<std::int16_t>(options.min_pitch);
    condition.max_pitch = static_cast<std::int16_t>(options.max_pitch);
    int frame_length = length_in_samples(options.frame_ms, rate);
    if (frame_length < 10 || frame_length > 640)
        return length_refusal("--frame-ms", options.frame_ms, frame_length, rate, 10, 640);
    int window_length = length_in_samples(options.window_ms, rate);
    if (window_length < 80 || window_length > 1280)
        return length_refusal("--window-ms", options.window_ms, window_length, rate, 80, 1280);
    condition.frame_length = static_cast<std::int16_t>(frame_length);
    condition.window_length = static_cast<std::int16_t>(window_length);
    condition.lpc_order = static_cast<std::int16_t>(options.order >= 0 ? options.order : default_lpc_order(rate));
    condition.ampl_thres = static_cast<std::int16_t>(ampl_thres);
    return estimator_refusal(condition);
}

std::string estimator_refusal(const analysis_condition_record& condition) {
    // The longest lag searched, rounded as the estimator rounds it; a lag at
    // the window's length or beyond has no window normaliser.
    int max_lag = static_cast<int>(static_cast<double>(condition.sample_freq) / condition.min_pitch + 0.5);
    if (max_lag < condition.window_length) return "";
    char text[240];
    std::snprintf(text, sizeof text,
                  "a window of %d samples is too short for pitches down to %d Hz at %d Hz (the longest lag, "
                  "%d samples, must be shorter than the window): lengthen the window or raise the lowest pitch",
                  condition.window_length, condition.min_pitch, condition.sample_freq, max_lag);
    return text;
}
