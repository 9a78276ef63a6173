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

constexpr int max_window_length = 1280;
constexpr int norm_autocorr_capacity = 640;

extern float analysis_window[max_window_length];
extern float ww[max_window_length];             // position L - 1: normaliser of lag L
extern float windowed_signal[max_window_length];
extern float norm_autocorr[norm_autocorr_capacity];  // position L - 1: lag L
extern float frame_energy;

// sum_{i=0}^{n-1} a[i] * b[i]; 0 when n <= 0 (nothing is read).
float dot_product(const float* a, const float* b, int n);

// sum_{i=0}^{n-1} a[i] * b[n-1-i]; 0 when n <= 0 (nothing is read).
float reversed_dot_product(const float* a, const float* b, int n);

// r[j] = sum_{k=0}^{n-1-j} x[k] * x[k+j], for j = 0..n-1 (lag 0 included).
void autocorrelation(const float* x, int n, float* r);

// windowed_signal[i] = analysis_window[i] * sample[i]. The first call builds
// analysis_window and ww for its window_length; later calls reuse them.
// Stops the program with "** Error!  ww0 <= 0.0 **" if the window has no
// energy (cannot happen: every window value is at least 0.08).
void apply_analysis_window(const std::int16_t* analysis_buffer, int window_length);

// norm_autocorr(L) = sum_k x[k] x[k+L] / frame_energy for L = 1..n_lags, 0 at
// lags of window_length and beyond (empty sums) and for a frame without
// energy (|E| < 1e-30). Computes many lags side by side; bit-identical to the
// reference below.
void normalised_autocorrelation(const float* windowed_signal, int window_length, int n_lags);

// The same, one dot_product per lag: the plain form the fast one must match.
void normalised_autocorrelation_reference(const float* windowed_signal, int window_length, int n_lags);

// Clears the window's first-use flag and zeroes the tables (tests only).
void reset_correlation_tables();
