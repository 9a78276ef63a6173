// The fast kernels of the two correlations, many lags side by side.
//
// Each lag keeps its own single-precision running sum, adds its terms in
// ascending index order and rounds the product and the sum after every term,
// exactly as dot_product does; the lags merely share the loop. The build has
// -ffp-contract=off and every product and sum is written as two operations,
// so no multiply-add is fused.
//
// Every path of simd_path.hpp gives the same bits; the scalar form is the
// baseline's body at one lane. The functions without a path argument take
// the widest. Nothing here keeps state between calls: the scratch lives on
// the stack.
#pragma once

#include "analysis/simd_path.hpp"

// The raw lag products r[L] = sum_{k=0}^{n-1-L} x[k] * x[k+L] for L =
// 0..last_lag. A lag whose products run past the end of x adds products with
// zero there: adding a zero to a sum that started at +0 leaves it unchanged,
// so the results match one dot_product per lag bit for bit. Lags of n and
// beyond are 0. n at most 1280, last_lag at most 640; r holds last_lag + 1
// values and nothing past them is written.
void lag_products(const float* x, int n, int last_lag, float* r);
void lag_products_on(kernel_path path, const float* x, int n, int last_lag, float* r);

// The residual correlation of lags first_lag .. first_lag + count - 1:
// out[i] = sum_{j=0}^{M} h[j] * rho[L + j] + sum_{j=1}^{M} h[j] * rho[L - j]
// with L = first_lag + i, each of the two sums in ascending j, exactly as
// dot_product and reversed_dot_product add them. rho is indexed by lag and
// must be readable from first_lag - M to first_lag + count + 7 + M (the
// kernels read no further than first_lag + count - 1 + M; the wider bound
// leaves room for a path that runs a group on past count). M at most 16.
void residual_lag_sums(const float* h, int M, const float* rho, int first_lag, int count, float* out);
void residual_lag_sums_on(kernel_path path, const float* h, int M, const float* rho, int first_lag, int count,
                          float* out);
