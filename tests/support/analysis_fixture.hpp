// Conditions and estimators for the analysis tests, made as a run makes them.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/pitch_estimator.hpp"
#include "condition/analysis_condition.hpp"

// The conditions of a test, lengths in samples; the rest at their defaults.
inline analysis_condition_record conditions(int sample_freq, int min_pitch, int max_pitch, int window_length,
                                            int lpc_order, int frame_length = 100) {
    analysis_condition_record c;
    c.sample_freq = static_cast<std::int16_t>(sample_freq);
    c.min_pitch = static_cast<std::int16_t>(min_pitch);
    c.max_pitch = static_cast<std::int16_t>(max_pitch);
    c.frame_length = static_cast<std::int16_t>(frame_length);
    c.window_length = static_cast<std::int16_t>(window_length);
    c.lpc_order = static_cast<std::int16_t>(lpc_order);
    return c;
}

// An estimator made from the conditions (on the heap: it holds some 30 KB).
inline std::unique_ptr<pitch_estimator> estimator_for(const analysis_condition_record& c) {
    auto estimator = std::make_unique<pitch_estimator>();
    start_pitch_estimator(*estimator, c);
    return estimator;
}
