// The plain forms the analysis kernels are compared against: one
// dot_product (and one reversed_dot_product) per lag, the sums as the
// definitions write them. Every instruction-set path of a kernel, its
// scalar form included, must give these bits.
#pragma once

#include <cstdlib>

#include "analysis/correlation.hpp"
#include "analysis/pitch_search.hpp"

// norm_autocorr(L) = sum_k x[k] x[k+L] / E for L = 1..n_lags, 0 for a frame
// without energy; returns E.
inline float normalised_autocorrelation_reference(const float* signal, int window_length, int n_lags,
                                                  float* norm_autocorr) {
    const int N = window_length;
    const float E = dot_product(signal, signal, N);
    for (int L = 1; L <= n_lags; ++L)
        norm_autocorr[L - 1] = has_energy(E) ? dot_product(signal, signal + L, N - L) / E : 0.0f;
    return E;
}

// residual_corr(L) = sum_{j=0}^{M} h(j) rho(L + j) + sum_{j=1}^{M} h(j)
// rho(L - j) for L = min_lag..max_lag into scratch.residual_corr, rho(0)
// read as 1 and rho(-L) as rho(L).
inline void residual_correlation_reference(int M, int min_lag, int max_lag, const float* h,
                                           const float* norm_autocorr, pitch_search_scratch& scratch) {
    float* rho = scratch.rho_view + rho_origin;   // lag 0 at rho[0]
    rho[0] = 1.0f;
    for (int L = 1; L <= max_lag + M; ++L) rho[L] = norm_autocorr[L - 1];
    for (int L = 1; L <= rho_origin; ++L) rho[-L] = rho[L];
    for (int L = min_lag; L <= max_lag; ++L) {
        const float ahead = dot_product(h, rho + L, M + 1);
        const float behind = reversed_dot_product(h + 1, rho + L - M, M);
        scratch.residual_corr[L - 1] = ahead + behind;
    }
}
