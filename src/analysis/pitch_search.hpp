// The per-frame pitch estimator and its last two stages.
//
// estimate_pitch runs, on the last window_length samples read:
//   1. the raised-cosine analysis window, and its normaliser ww (built once);
//   2. the normalised autocorrelation rho(L), lags 1..n_lags;
//   3. the binomial lag window on lags 1..p (built once);
//   4. Levinson-Durbin: the inverse filter a[0..p], k1 and vvv;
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
#pragma once

#include <cstdint>

#include "analysis/linear_prediction.hpp"

extern std::int16_t min_lag;   // sample_freq / max_pitch, rounded
extern std::int16_t max_lag;   // sample_freq / min_pitch, rounded
extern std::int16_t n_lags;    // max_lag + lpc_order + 2: the longest lag read
extern float inverse_filter_autocorr[max_lpc_order + 7];    // position m + 2: Ra(m), m = -2..p+4
extern float smoothed_inverse_autocorr[48];                 // h(m), m = 0..M
extern float residual_corr[640];                            // position L - 1: lag L
// Peak of the normalised residual correlation divided by vvv, left by the
// last analysed frame; the run clears it for quiet frames.
extern float C_MAX;
extern std::int16_t peak_lag;    // 0 when no lag qualifies
extern std::int16_t voiced_lag;  // peak_lag when voiced, else 0

// Analyses one frame (the last window_length samples of the speech read so
// far) and returns its pitch in Hz: sample_freq / voiced lag, rounded, or
// min_pitch when the frame is not voiced. Leaves C_MAX and k1 (reflection[0])
// in their storage. Reads lpc_order from analysis_condition. The first call
// fixes the lag range (and the tables of the earlier stages) for the run.
std::int16_t estimate_pitch(const std::int16_t* analysis_buffer, int window_length,
                            int sample_freq, int min_pitch, int max_pitch);

// Sets C_MAX and returns peak_lag. Stops the program with
// "** Error!  ww[i] <= 0.0 **" when a lag of the range has no normaliser (at
// window_length and beyond) and with "** Error!  vvv <= 0.0 **".
std::int16_t pitch_search(int lpc_order, int min_lag, int max_lag, const float* predictor,
                          const float* norm_autocorr, const float* ww, float vvv);

// residual_corr(L) = sum_{j=0}^{M} h(j) rho(L + j) + sum_{j=1}^{M} h(j) rho(L - j),
// two sums with j ascending, for L = min_lag..max_lag. rho(0) reads 1 and
// rho(-L) reads rho(L): an autocorrelation is even. Eight lags side by side;
// bit-identical to the reference below.
void residual_correlation(int M, int min_lag, int max_lag, const float* smoothed_inverse_autocorr,
                          const float* norm_autocorr);

// The same, one dot_product and one reversed_dot_product per lag.
void residual_correlation_reference(int M, int min_lag, int max_lag, const float* smoothed_inverse_autocorr,
                                    const float* norm_autocorr);

// peak_lag when k1 / 2 + C_MAX >= 0.8 (in single precision), else 0.
std::int16_t voicing_decision(float k1, float C_MAX, int peak_lag);

// Makes estimate_pitch use the plain one-dot-product-per-lag forms of the
// normalised autocorrelation and the residual correlation (benchmarks and
// tests; the results are the same bit for bit).
void use_reference_autocorrelation(bool on);

// Clears every first-use flag of the estimator and its tables (tests only).
void reset_estimator();
