// The fast kernel of the normalised autocorrelation: the raw lag products
// r[L] = sum_{k=0}^{n-1-L} x[k] * x[k+L] for L = 0..last_lag, many lags side
// by side.
//
// Each lag keeps its own single-precision running sum, adds its terms in
// ascending k and rounds the product and the sum after every term, exactly as
// dot_product does; the lags merely share the loop over k. A lag whose
// products run past the end of x adds products with zero there: adding a zero
// to a sum that started at +0 leaves it unchanged, so the results match one
// dot_product per lag bit for bit. Lags of n and beyond are 0.
#pragma once

// n at most 1280, last_lag at most 640; r holds last_lag + 1 values.
void lag_products(const float* x, int n, int last_lag, float* r);

// The baseline instruction set's version, whatever the machine offers (so
// that tests can hold every path against the reference).
void lag_products_baseline(const float* x, int n, int last_lag, float* r);

// Whether lag_products takes a wider path on this machine.
bool lag_products_widened();

// Keeps lag_products on the baseline path even where a wider one is there
// (benchmarks: the figure of a machine without it).
void keep_lag_products_baseline(bool on);

// The residual correlation of lags first_lag .. first_lag + count - 1, eight
// lags side by side: out[i] = sum_{j=0}^{M} h[j] * rho[L + j] +
// sum_{j=1}^{M} h[j] * rho[L - j] with L = first_lag + i, each of the two sums
// in ascending j, exactly as dot_product and reversed_dot_product add them.
// rho is indexed by lag and must be readable from first_lag - M to
// first_lag + count + 7 + M (the last group of eight runs on past count).
void residual_lag_sums(const float* h, int M, const float* rho, int first_lag, int count, float* out);
