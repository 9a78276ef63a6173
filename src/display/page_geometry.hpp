// The fixed geometry of a page, in dots from the top-left corner, y downward,
// and the driver numbers that choose its layout.
#pragma once

#include "condition/analysis_condition.hpp"

constexpr int page_left = 34;          // left edge of both boxes
constexpr int page_width = page_slot_dots;  // dots of frame slots across a page
constexpr int wave_top = 18;
constexpr int wave_bottom = 98;
constexpr int wave_centre_y = 58;      // the waveform's zero line
constexpr int wave_half_height = 40;
constexpr int pitch_top = 100;
constexpr int pitch_bottom = 180;
constexpr int pitch_baseline_y = 178;  // min_pitch, and unvoiced frames
constexpr int pitch_range = 79;        // dots from min_pitch up to max_pitch
constexpr int axis_y = 192;            // the time axis

constexpr int driver_vga = 9;     // 640 x 480; also lowers the pitch-scale labels
constexpr int driver_pc98 = 12;   // 640 x 400: prompt and banner at y = 383
