// The per-frame pitch estimator.
//
// estimate_pitch runs, on the last window_length samples read:
//   1. the raised-cosine analysis window, and its normaliser ww;
//   2. the normalised autocorrelation rho(L), lags 1..n_lags;
//   3. the binomial lag window on lags 1..p;
//   4. Levinson-Durbin: the inverse filter a[0..p], k1 and vvv; when the
//      final vvv is not positive (a rounding artefact of band-limited
//      speech), the frame is analysed as at order m - 1 instead, m being the
//      first order whose error was not positive;
//   5. the inverse filter's autocorrelation Ra(m);
//   6. smoothing of Ra by the kernel 0.25 0.75 1 0.75 0.25, giving h(m);
//   7. the residual correlation sum_j h(j) rho(L + j) over j = -M..M: the
//      autocorrelation of the smoothed prediction residual at lag L, without
//      filtering the signal; divided by ww(L) to undo the window;
//   8. the peak over min_lag..max_lag (ties to the longer lag), C_MAX = peak / vvv;
//   9. voicing: k1 / 2 + C_MAX >= 0.8.
//
// Glossary: sample_freq in Hz; lags in samples; p = lpc_order, M = p + 2;
// ww the window normaliser; vvv the prediction error relative to a frame
// energy of 1; k1 = reflection[0].
//
// A pitch_estimator is made once from the conditions (the tables of steps 1,
// 3 and the lag range) and holds the scratch of one frame; it is owned by one
// run or one thread, and any number can live side by side.
#pragma once

#include <cstdint>

#include "analysis/correlation.hpp"
#include "analysis/pitch_search.hpp"
#include "condition/analysis_condition.hpp"

// What stops the estimator: a window without energy (when it is built) or a
// lag of the range without a normaliser (at the first analysed frame of
// conditions whose range reaches the window); the front end says which.
enum class estimator_fault { none, window_without_energy, lag_without_normaliser };

struct frame_estimate {
    std::int16_t Pitch = 0;     // sample_freq / voiced lag, rounded; min_pitch when unvoiced
    float C_MAX = 0.0f;         // peak of the normalised residual correlation / vvv
    float k1 = 0.0f;            // first reflection coefficient
    std::int16_t peak_lag = 0;  // 0 when no lag qualifies
    float vvv = 0.0f;           // final prediction error, always positive
    int order = 0;              // the prediction order the frame was analysed at
    estimator_fault fault = estimator_fault::none;  // else the frame has no estimate
};

struct pitch_estimator {
    // Conditions
    int sample_freq = 0;
    int min_pitch = 0;
    int max_pitch = 0;
    int window_length = 0;
    int lpc_order = 0;
    std::int16_t min_lag = 0;  // sample_freq / max_pitch, rounded
    std::int16_t max_lag = 0;  // sample_freq / min_pitch, rounded
    std::int16_t n_lags = 0;   // max_lag + lpc_order + 2: the longest lag read
    // The instruction-set path of the estimator's kernels: the widest the
    // machine runs (start_pitch_estimator), or another set after the start;
    // every path gives the same bits.
    kernel_path path = kernel_path::baseline;

    // Tables
    float analysis_window[window_capacity];
    float ww[window_capacity];  // position L - 1: normaliser of lag L
    float lag_window[max_lpc_order];

    // One frame's scratch
    float windowed_signal[window_capacity];
    float lag_sums[lag_capacity + 1];
    float norm_autocorr[lag_capacity];  // position L - 1: lag L
    float frame_energy;
    float lagged_autocorr[max_lpc_order];
    float predictor[max_lpc_order + 2];  // a[0]..a[p]
    float reflection[max_lpc_order];     // k(1)..k(p); position 0 is k1
    pitch_search_scratch search;         // after a frame: search.residual_corr[L - 1] is
                                         // residual_corr(L) / ww(L), L = min_lag..max_lag

    // Frames analysed at a lower order than lpc_order so far.
    std::int64_t lowered_order_frames;
};

// Builds the tables for the conditions' sample_freq, pitch range,
// window_length and lpc_order; window_without_energy when ww cannot be built.
estimator_fault start_pitch_estimator(pitch_estimator& estimator, const analysis_condition_record& condition);

// Analyses one frame, the last window_length samples of the speech read so
// far. The fault lag_without_normaliser when a lag of the range has no
// normaliser (at window_length and beyond).
frame_estimate estimate_pitch(pitch_estimator& estimator, const std::int16_t* analysis_buffer);

// The lags of the conditions' pitch range: sample_freq / max_pitch to
// sample_freq / min_pitch, each rounded half up.
struct lag_range {
    std::int16_t min_lag, max_lag;
};
lag_range lag_range_of(const analysis_condition_record& condition);

// Whether the pitch range reaches lags of window_length or more, where ww has
// no value: the first analysed frame of such conditions has no estimate.
bool lag_range_reaches_window(const analysis_condition_record& condition);
