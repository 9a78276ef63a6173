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
