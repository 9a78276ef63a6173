#include "analysis/pitch_search.hpp"

#include <cstring>

#include "analysis/correlation.hpp"
#include "analysis/lag_products.hpp"
#include "condition/analysis_condition.hpp"
#include "run/program_exit.hpp"

std::int16_t min_lag = 0;
std::int16_t max_lag = 0;
std::int16_t n_lags = 0;
float inverse_filter_autocorr[max_lpc_order + 7];
float smoothed_inverse_autocorr[48];
float residual_corr[640];
float C_MAX = 0.0f;
std::int16_t peak_lag = 0;
std::int16_t voiced_lag = 0;

namespace {

constexpr float smoothing_kernel[5] = {0.25f, 0.75f, 1.0f, 0.75f, 0.25f};
constexpr double voicing_threshold = 0.8;
constexpr int lag_window_bandwidth = 200;

bool lag_range_set = false;
// The plain one-sum-per-lag forms of both correlations (tests, benchmarks).
bool reference_forms = false;

// rho(L) for L = -rho_origin..n_lags at position rho_origin + L, so that the
// second sum of the shortest lags can run below lag 1; the fast sums read up
// to 7 lags past the last (never stored).
constexpr int rho_origin = max_lpc_order + 2;
float rho_view[rho_origin + 1 + 640 + 8];

void build_rho_view(const float* norm_autocorr, int last_lag) {
    rho_view[rho_origin] = 1.0f;
    for (int L = 1; L <= last_lag; ++L) rho_view[rho_origin + L] = norm_autocorr[L - 1];
    for (int L = 1; L <= rho_origin; ++L) rho_view[rho_origin - L] = rho_view[rho_origin + L];
}

std::int16_t rounded_quotient(int numerator, int denominator) {
    return static_cast<std::int16_t>(static_cast<double>(numerator) / denominator + 0.5);
}

}  // namespace

void residual_correlation(int M, int min_lag, int max_lag, const float* h, const float* norm_autocorr) {
    if (reference_forms) {
        residual_correlation_reference(M, min_lag, max_lag, h, norm_autocorr);
        return;
    }
    build_rho_view(norm_autocorr, max_lag + M);
    const float* rho = rho_view + rho_origin;  // rho[L] is rho(L)
    if (max_lag >= min_lag) residual_lag_sums(h, M, rho, min_lag, max_lag - min_lag + 1, residual_corr + min_lag - 1);
}

void residual_correlation_reference(int M, int min_lag, int max_lag, const float* h, const float* norm_autocorr) {
    build_rho_view(norm_autocorr, max_lag + M);
    const float* rho = rho_view + rho_origin;  // rho[L] is rho(L)
    for (int L = min_lag; L <= max_lag; ++L) {
        const float ahead = dot_product(h, rho + L, M + 1);
        const float behind = reversed_dot_product(h + 1, rho + L - M, M);
        residual_corr[L - 1] = ahead + behind;
    }
}

std::int16_t pitch_search(int lpc_order, int min_lag, int max_lag, const float* predictor,
                          const float* norm_autocorr, const float* ww, float vvv) {
    const int p = lpc_order;
    const int M = p + 2;
    float* Ra = inverse_filter_autocorr + 2;  // Ra[m] is Ra(m), m = -2..p+4
    autocorrelation(predictor, p + 1, Ra);
    for (int m = p + 1; m <= p + 4; ++m) Ra[m] = 0.0f;
    Ra[-1] = Ra[1];
    Ra[-2] = Ra[2];
    for (int m = 0; m <= M; ++m) smoothed_inverse_autocorr[m] = dot_product(smoothing_kernel, Ra + m - 2, 5);

    residual_correlation(M, min_lag, max_lag, smoothed_inverse_autocorr, norm_autocorr);
    for (int L = min_lag; L <= max_lag; ++L) {
        if (ww[L - 1] <= 0.0f) fail("** Error!  ww[i] <= 0.0 **");
        residual_corr[L - 1] = residual_corr[L - 1] / ww[L - 1];
    }

    float best = 0.0f;
    std::int16_t lag = 0;
    for (int L = min_lag; L <= max_lag; ++L) {
        if (residual_corr[L - 1] >= best) {
            best = residual_corr[L - 1];
            lag = static_cast<std::int16_t>(L);
        }
    }
    if (vvv <= 0.0f) fail("** Error!  vvv <= 0.0 **");
    C_MAX = best / vvv;
    peak_lag = lag;
    return lag;
}

std::int16_t voicing_decision(float k1, float C_MAX, int peak_lag) {
    const float sum = k1 / 2 + C_MAX;
    voiced_lag = sum >= voicing_threshold ? static_cast<std::int16_t>(peak_lag) : 0;
    return voiced_lag;
}

std::int16_t estimate_pitch(const std::int16_t* analysis_buffer, int window_length, int sample_freq,
                            int min_pitch, int max_pitch) {
    const int lpc_order = analysis_condition.lpc_order;
    if (!lag_range_set) {
        lag_range_set = true;
        min_lag = rounded_quotient(sample_freq, max_pitch);
        max_lag = rounded_quotient(sample_freq, min_pitch);
        n_lags = static_cast<std::int16_t>(max_lag + lpc_order + 2);
    }
    apply_analysis_window(analysis_buffer, window_length);
    if (reference_forms)
        normalised_autocorrelation_reference(windowed_signal, window_length, n_lags);
    else
        normalised_autocorrelation(windowed_signal, window_length, n_lags);
    apply_lag_window(sample_freq, lag_window_bandwidth, norm_autocorr, lpc_order);
    const float error = levinson_durbin(lagged_autocorr, lpc_order);
    const std::int16_t lag = pitch_search(lpc_order, min_lag, max_lag, predictor, norm_autocorr, ww, error);
    const std::int16_t voiced = voicing_decision(reflection[0], C_MAX, lag);
    if (voiced == 0) return static_cast<std::int16_t>(min_pitch);
    return rounded_quotient(sample_freq, voiced);
}

void use_reference_autocorrelation(bool on) { reference_forms = on; }

void reset_estimator() {
    lag_range_set = false;
    min_lag = max_lag = n_lags = 0;
    reset_correlation_tables();
    reset_lag_window();
    std::memset(inverse_filter_autocorr, 0, sizeof inverse_filter_autocorr);
    std::memset(smoothed_inverse_autocorr, 0, sizeof smoothed_inverse_autocorr);
    std::memset(residual_corr, 0, sizeof residual_corr);
    C_MAX = 0.0f;
    peak_lag = voiced_lag = 0;
}
