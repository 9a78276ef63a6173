// Lag window and Levinson-Durbin recursion.
//
// The short lags of the normalised autocorrelation are multiplied by a
// binomial lag window (built once: it widens every formant to about 100 Hz
// half-bandwidth, so a sharp harmonic does not pull the predictor), and the
// Levinson-Durbin recursion turns them into the inverse filter A(z) =
// a[0] + a[1] z^-1 + ... + a[p] z^-p, a[0] = 1, the reflection coefficients
// k(1)..k(p) and vvv, the prediction error relative to a frame energy of 1.
// At step m the recursion sets a[m] = -k(m), so k1 is positive when
// neighbouring samples are alike.
#pragma once

#include <cstdint>

constexpr int max_lpc_order = 14;

extern float lag_window[max_lpc_order];        // position L - 1: lag L
extern float lagged_autocorr[max_lpc_order];   // position L - 1: lag L
extern float predictor[max_lpc_order + 2];     // a[0]..a[p]
// Reflection coefficients k(1)..k(p) at positions 0..p-1; position 0 is k1.
extern float reflection[max_lpc_order];
extern float vvv;
extern std::int16_t binomial_order;  // d of the lag window

// lagged_autocorr(L) = norm_autocorr(L) * lag_window(L), L = 1..lpc_order.
// The first call builds lag_window from sample_freq and half the bandwidth
// (in Hz); later calls reuse it.
void apply_lag_window(int sample_freq, int lag_window_bandwidth, const float* norm_autocorr, int lpc_order);

// Fills predictor and reflection (positions from lpc_order upward read 0) and
// returns vvv.
float levinson_durbin(const float* lagged_autocorr, int lpc_order);

// Updates a from order m - 1 to order m with reflection coefficient k.
void levinson_step(int m, float k, float* a);

// Clears the lag window's first-use flag (tests only).
void reset_lag_window();
