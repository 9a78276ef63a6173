// The pitch range of the tracked method: any range inside 30 to 2000 Hz,
// its window and its lags derived from it. The classic method keeps the
// classic program's 80 to 500 Hz (condition/analysis_condition.hpp).
//
// The window covers at least three periods of the lowest pitch, so that the
// longest lag searched still has two periods' overlap to correlate over;
// a longer window given stays. The estimator's arrays hold lag_capacity
// lags and window_capacity samples: at 16000 Hz every admitted range fits
// (the longest lag 533 samples, the window 1280 at most, 2.4 periods of
// 30 Hz); at higher rates a low floor may not, and the conditions are
// refused (tracked_range_refusal) or, where the rate is the program's
// choice, the recording analysed at 16000 Hz (tracked_range_fits).
#pragma once

#include <string>

#include "condition/analysis_condition.hpp"

constexpr int tracked_lowest_pitch = 30, tracked_highest_pitch = 2000;

// The window, in samples, for pitches down to min_pitch at sample_freq Hz:
// window_length, or three periods of min_pitch (rounded up) when longer,
// at most window_capacity.
int tracked_window_length(int sample_freq, int min_pitch, int window_length);

// Whether the estimator's arrays hold the lags of pitches down to min_pitch
// at sample_freq Hz with a prediction of lpc_order.
bool tracked_range_fits(int sample_freq, int min_pitch, int lpc_order);

// Why the tracked method cannot analyse the conditions (the lags overflow
// the estimator's arrays, or the longest lag reaches the window), or "".
std::string tracked_range_refusal(const analysis_condition_record& condition);
