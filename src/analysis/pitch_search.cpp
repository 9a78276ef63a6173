#include "analysis/pitch_search.hpp"

#include "analysis/lag_products.hpp"
#include "base/program_exit.hpp"

namespace {

constexpr float smoothing_kernel[5] = {0.25f, 0.75f, 1.0f, 0.75f, 0.25f};
constexpr double voicing_threshold = 0.8;

// rho_view from norm_autocorr, lags -rho_origin..last_lag; returns the
// pointer to lag 0.
const float* build_rho_view(const float* norm_autocorr, int last_lag, float* rho_view) {
    rho_view[rho_origin] = 1.0f;
    for (int L = 1; L <= last_lag; ++L) rho_view[rho_origin + L] = norm_autocorr[L - 1];
    for (int L = 1; L <= rho_origin; ++L) rho_view[rho_origin - L] = rho_view[rho_origin + L];
    return rho_view + rho_origin;
}

}  // namespace

void residual_correlation(int M, int min_lag, int max_lag, const float* h, const float* norm_autocorr,
                          pitch_search_scratch& scratch) {
    const float* rho = build_rho_view(norm_autocorr, max_lag + M, scratch.rho_view);
    if (max_lag >= min_lag)
        residual_lag_sums(h, M, rho, min_lag, max_lag - min_lag + 1, scratch.residual_corr + min_lag - 1);
}

void residual_correlation_reference(int M, int min_lag, int max_lag, const float* h, const float* norm_autocorr,
                                    pitch_search_scratch& scratch) {
    const float* rho = build_rho_view(norm_autocorr, max_lag + M, scratch.rho_view);
    for (int L = min_lag; L <= max_lag; ++L) {
        const float ahead = dot_product(h, rho + L, M + 1);
        const float behind = reversed_dot_product(h + 1, rho + L - M, M);
        scratch.residual_corr[L - 1] = ahead + behind;
    }
}

pitch_peak pitch_search(int lpc_order, int min_lag, int max_lag, const float* predictor, const float* norm_autocorr,
                        const float* ww, float vvv, bool reference_forms, pitch_search_scratch& scratch) {
    const int p = lpc_order;
    const int M = p + 2;
    float* Ra = scratch.inverse_filter_autocorr + 2;  // Ra[m] is Ra(m), m = -2..p+4
    autocorrelation(predictor, p + 1, Ra);
    for (int m = p + 1; m <= p + 4; ++m) Ra[m] = 0.0f;
    Ra[-1] = Ra[1];
    Ra[-2] = Ra[2];
    float* h = scratch.smoothed_inverse_autocorr;
    for (int m = 0; m <= M; ++m) h[m] = dot_product(smoothing_kernel, Ra + m - 2, 5);

    if (reference_forms)
        residual_correlation_reference(M, min_lag, max_lag, h, norm_autocorr, scratch);
    else
        residual_correlation(M, min_lag, max_lag, h, norm_autocorr, scratch);
    float* residual_corr = scratch.residual_corr;
    // The check first, then the divisions on their own, which the compiler
    // runs several lanes at a time (each quotient is rounded alike either way).
    for (int L = min_lag; L <= max_lag; ++L)
        if (ww[L - 1] <= 0.0f) fail("** Error!  ww[i] <= 0.0 **");
    for (int L = min_lag; L <= max_lag; ++L) residual_corr[L - 1] = residual_corr[L - 1] / ww[L - 1];

    float best = 0.0f;
    std::int16_t lag = 0;
    for (int L = min_lag; L <= max_lag; ++L) {
        if (residual_corr[L - 1] >= best) {
            best = residual_corr[L - 1];
            lag = static_cast<std::int16_t>(L);
        }
    }
    return {best / vvv, lag};
}

std::int16_t voicing_decision(float k1, float C_MAX, int peak_lag) {
    const float sum = k1 / 2 + C_MAX;
    return sum >= voicing_threshold ? static_cast<std::int16_t>(peak_lag) : 0;
}
