// The last two stages of the estimator: the residual correlation with its
// peak search, and the voicing decision.
#pragma once

#include <cstdint>

#include "analysis/correlation.hpp"
#include "analysis/simd_path.hpp"
#include "condition/analysis_condition.hpp"

constexpr int smoothed_capacity = max_lpc_order + 3;  // h(m), m = 0..M, M = p + 2

// rho(L) for L = -rho_origin..n_lags at position rho_origin + L, so that the
// second sum of the shortest lags can run below lag 1; the many-lag sums
// read past the last lag (never stored), hence the margin.
constexpr int rho_origin = max_lpc_order + 2;
constexpr int rho_view_size = rho_origin + 1 + lag_capacity + 64;

struct pitch_search_scratch {
    float inverse_filter_autocorr[max_lpc_order + 7];  // position m + 2: Ra(m), m = -2..p+4
    float smoothed_inverse_autocorr[smoothed_capacity];
    float rho_view[rho_view_size];
    float residual_corr[lag_capacity];  // position L - 1: lag L
};

struct pitch_peak {
    float C_MAX = 0.0f;         // peak / vvv
    std::int16_t peak_lag = 0;  // 0 when no lag qualifies
    bool normalised = true;     // false: a lag of the range has no normaliser, and there is no peak
};

// Residual correlation from the predictor a[0..p] and rho, divided by ww,
// and its peak over min_lag..max_lag, on the instruction-set path given;
// vvv is positive. No peak (normalised false) when a lag of the range has
// no normaliser (ww <= 0).
pitch_peak pitch_search(int lpc_order, int min_lag, int max_lag, const float* predictor, const float* norm_autocorr,
                        const float* ww, float vvv, kernel_path path, pitch_search_scratch& scratch);

// residual_corr(L) = sum_{j=0}^{M} h(j) rho(L + j) + sum_{j=1}^{M} h(j) rho(L - j),
// two sums with j ascending, for L = min_lag..max_lag, into
// scratch.residual_corr. rho(0) reads 1 and rho(-L) reads rho(L): an
// autocorrelation is even. Many lags side by side, on the path given or the
// widest; every path gives the bits of one dot_product and one
// reversed_dot_product per lag.
void residual_correlation(int M, int min_lag, int max_lag, const float* smoothed_inverse_autocorr,
                          const float* norm_autocorr, pitch_search_scratch& scratch);
void residual_correlation_on(kernel_path path, int M, int min_lag, int max_lag, const float* smoothed_inverse_autocorr,
                             const float* norm_autocorr, pitch_search_scratch& scratch);

// peak_lag when k1 / 2 + C_MAX >= 0.8 (in single precision), else 0.
std::int16_t voicing_decision(float k1, float C_MAX, int peak_lag);
