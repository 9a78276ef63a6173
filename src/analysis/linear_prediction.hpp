// Lag window and Levinson-Durbin recursion.
//
// The short lags of the normalised autocorrelation are multiplied by a
// binomial lag window (built once per run: it widens every formant to about
// 100 Hz half-bandwidth, so a sharp harmonic does not pull the predictor),
// and the Levinson-Durbin recursion turns them into the inverse filter A(z) =
// a[0] + a[1] z^-1 + ... + a[p] z^-p, a[0] = 1, the reflection coefficients
// k(1)..k(p) and vvv, the prediction error relative to a frame energy of 1.
// At step m the recursion sets a[m] = -k(m), so k1 is positive when
// neighbouring samples are alike.
#pragma once

#include <cstdint>

#include "condition/analysis_condition.hpp"

// The order d of the binomial window whose cos(x)^(2d) falls to 1/2 at
// x = (bandwidth / 2) pi / sample_freq.
std::int16_t binomial_order(int sample_freq, int lag_window_bandwidth);

// lag_window[L - 1] = prod_{k=1}^{L} (d - k + 1) / (d + k), L = 1..lpc_order,
// for the binomial order d of sample_freq and the bandwidth (Hz).
void build_lag_window(int sample_freq, int lag_window_bandwidth, int lpc_order, float* lag_window);

// lagged[L - 1] = norm_autocorr[L - 1] * lag_window[L - 1], L = 1..lpc_order.
void apply_lag_window(const float* lag_window, const float* norm_autocorr, int lpc_order, float* lagged);

// Fills predictor a[0..max_lpc_order+1] and reflection k(1)..k(max_lpc_order)
// (positions from lpc_order upward read 0) and returns vvv. When the error
// becomes zero or negative on the way (single-precision rounding on a
// band-limited spectrum can drive it there although in exact arithmetic it
// stays positive), first_spent_order, if given, gets the first order m at
// which it did; otherwise 0.
float levinson_durbin(const float* lagged_autocorr, int lpc_order, float* predictor, float* reflection,
                      int* first_spent_order = nullptr);

// Updates a from order m - 1 to order m with reflection coefficient k.
void levinson_step(int m, float k, float* a);
