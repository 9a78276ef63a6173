// What the pictures, the summaries and the TextGrid read of a recording's
// rows: each reported frame's F0, voicing and level, in frame order, with the
// conditions that give the frames' times (table_numbers.hpp's frame_time).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "condition/analysis_condition.hpp"

struct contour_frame {
    float f0 = 0.0f;          // Hz when voiced
    std::int32_t level = 0;   // Ampl, RMS on the 16-bit scale
    bool voiced = false;
};

struct recording_contour {
    analysis_condition_record condition;
    std::vector<contour_frame> frames;  // reported frame i at index i
    double duration_seconds = 0;        // of the analysed signal
};

// The units of the tables and pictures, in single precision:
// semitones re 100 Hz, and dB re full scale (NaN for a level of 0).
inline float semitones_re_100_hz(float f0) { return 12.0f * std::log2(f0 / 100.0f); }
inline float level_decibels(std::int32_t level) {
    if (level <= 0) return std::numeric_limits<float>::quiet_NaN();
    return 20.0f * std::log10(static_cast<float>(level) / 32768.0f);
}
