// Dot products, the analysis window with its normaliser ww, and the
// normalised autocorrelation of a windowed frame.
//
// The window is a raised cosine shifted by one position (its last value is
// the minimum 0.08). Its own autocorrelation, taken once, gives ww: ww(L) =
// sqrt(R_w(L) / R_w(0)), the factor by which windowing shrinks lag L of a
// stationary signal's correlation, so the pitch search can undo it.
//
// Lag arrays start at lag 1: position L - 1 holds lag L. Lag 0 is not stored:
// after normalisation it is 1 by definition.
//
// Every sum here keeps a single-precision running sum that starts at 0, adds
// its terms in ascending index order and rounds after every term; every
// product is rounded to single precision before it is added. The printed
// digits of every frame depend on that order.
#pragma once

#include <cstdint>

#include "analysis/simd_path.hpp"
#include "condition/analysis_condition.hpp"

// The most lags a normalised autocorrelation holds (the longest admitted
// range reads 416).
constexpr int lag_capacity = 640;

// sum_{i=0}^{n-1} a[i] * b[i]; 0 when n <= 0 (nothing is read). Here, so
// that the short sums of the estimator are compiled in place.
inline float dot_product(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float term = a[i] * b[i];
        sum = sum + term;
    }
    return sum;
}

// sum_{i=0}^{n-1} a[i] * b[n-1-i]; 0 when n <= 0 (nothing is read).
inline float reversed_dot_product(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float term = a[i] * b[n - 1 - i];
        sum = sum + term;
    }
    return sum;
}

// r[j] = sum_{k=0}^{n-1-j} x[k] * x[k+j], for j = 0..n-1 (lag 0 included).
void autocorrelation(const float* x, int n, float* r);

// window[i] = 0.54 + 0.46 cos((i + 1) 2 pi / N - pi), i = 0..N-1.
void build_analysis_window(int window_length, float* window);

// ww[L - 1] = sqrt(R_w(L) / R_w(0)) for L = 1..N-1, and 0 at lag N, where
// the window no longer overlaps itself. False, with ww not to be used, when
// the window has no energy (R_w(0) <= 0; cannot happen: every window value
// is at least 0.08).
[[nodiscard]] bool build_ww(const float* window, int window_length, float* ww);

// windowed[i] = window[i] * sample[i]; on the path given, or the widest.
void apply_analysis_window(const float* window, const std::int16_t* analysis_buffer, int window_length,
                           float* windowed);
void apply_analysis_window_on(kernel_path path, const float* window, const std::int16_t* analysis_buffer,
                              int window_length, float* windowed);

// Whether a frame energy E is one to normalise by: |E| >= 1e-30.
bool has_energy(float E);

// norm_autocorr(L) = sum_k x[k] x[k+L] / E for L = 1..n_lags, 0 at lags of
// window_length and beyond (empty sums) and for a frame without energy
// (|E| < 1e-30); returns the frame energy E. Computes many lags side by side
// in lag_sums (n_lags + 1 values), on the path given or the widest; every
// path gives the bits of one dot_product per lag.
float normalised_autocorrelation(const float* windowed, int window_length, int n_lags, float* lag_sums,
                                 float* norm_autocorr);
float normalised_autocorrelation_on(kernel_path path, const float* windowed, int window_length, int n_lags,
                                    float* lag_sums, float* norm_autocorr);
