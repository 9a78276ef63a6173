// The per-frame pitch estimator: estimate_pitch and its last two stages.
// (The estimator helper fills in the full story of the stages here.)
#pragma once

#include <cstdint>

// Peak of the normalised residual correlation divided by vvv, left by the
// last analysed frame; the run clears it for quiet frames.
extern float C_MAX;

// Analyses one frame (the last window_length samples of the speech read so
// far) and returns its pitch in Hz: sample_freq / voiced lag, rounded, or
// min_pitch when the frame is not voiced. Leaves C_MAX and k1 (reflection[0])
// in their storage. Reads lpc_order from analysis_condition.
std::int16_t estimate_pitch(const std::int16_t* analysis_buffer, int window_length,
                            int sample_freq, int min_pitch, int max_pitch);
