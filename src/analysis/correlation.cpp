#include "analysis/correlation.hpp"

#include <cmath>
#include <cstring>

#include "analysis/lag_products.hpp"
#include "run/program_exit.hpp"

float analysis_window[max_window_length];
float ww[max_window_length];
float windowed_signal[max_window_length];
float norm_autocorr[norm_autocorr_capacity];
float frame_energy = 0.0f;

namespace {

bool window_built = false;

// Raw lag products of the fast path, lag 0 (the energy) included.
float lag_sums[norm_autocorr_capacity + 1];

void build_analysis_window(int window_length) {
    const int N = window_length;
    const float s = static_cast<float>(6.283185308 / N);
    for (int i = 0; i < N; ++i)
        analysis_window[i] = static_cast<float>(0.54 + 0.46 * std::cos((i + 1) * s - 3.141592654));
}

void build_ww(int window_length) {
    const int N = window_length;
    autocorrelation(analysis_window, N, ww);
    const float R_w0 = ww[0];
    if (R_w0 <= 0.0f) fail("** Error!  ww0 <= 0.0 **");
    // In place, ascending: position i still holds R_w(i + 1) when it is read.
    for (int i = 0; i <= N - 2; ++i) ww[i] = static_cast<float>(std::sqrt(static_cast<double>(ww[i + 1] / R_w0)));
    // Lag N: the window shares no samples with itself shifted by its whole
    // length, so there is nothing to normalise by. A search reaching that lag
    // stops like one reaching beyond the window.
    ww[N - 1] = 0.0f;
}

bool has_energy(float E) { return std::fabs(static_cast<double>(E)) >= 1e-30; }

}  // namespace

float dot_product(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float term = a[i] * b[i];
        sum = sum + term;
    }
    return sum;
}

float reversed_dot_product(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float term = a[i] * b[n - 1 - i];
        sum = sum + term;
    }
    return sum;
}

void autocorrelation(const float* x, int n, float* r) {
    for (int j = 0; j < n; ++j) r[j] = dot_product(x, x + j, n - j);
}

void apply_analysis_window(const std::int16_t* analysis_buffer, int window_length) {
    if (!window_built) {
        window_built = true;
        build_analysis_window(window_length);
        build_ww(window_length);
    }
    for (int i = 0; i < window_length; ++i)
        windowed_signal[i] = analysis_window[i] * static_cast<float>(analysis_buffer[i]);
}

void normalised_autocorrelation(const float* signal, int window_length, int n_lags) {
    lag_products(signal, window_length, n_lags, lag_sums);
    const float E = lag_sums[0];
    frame_energy = E;
    if (!has_energy(E)) {
        // A silent buffer: nothing to normalise by, every lag reads 0.
        for (int L = 1; L <= n_lags; ++L) norm_autocorr[L - 1] = 0.0f;
        return;
    }
    for (int L = 1; L <= n_lags; ++L) norm_autocorr[L - 1] = lag_sums[L] / E;
}

void normalised_autocorrelation_reference(const float* signal, int window_length, int n_lags) {
    const int N = window_length;
    const float E = dot_product(signal, signal, N);
    frame_energy = E;
    for (int L = 1; L <= n_lags; ++L)
        norm_autocorr[L - 1] = has_energy(E) ? dot_product(signal, signal + L, N - L) / E : 0.0f;
}

void reset_correlation_tables() {
    window_built = false;
    std::memset(analysis_window, 0, sizeof analysis_window);
    std::memset(ww, 0, sizeof ww);
    std::memset(windowed_signal, 0, sizeof windowed_signal);
    std::memset(norm_autocorr, 0, sizeof norm_autocorr);
    frame_energy = 0.0f;
}
