#include "analysis/correlation.hpp"

#include <cmath>

#include "analysis/lag_products.hpp"
#include "base/program_exit.hpp"

namespace {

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
    // Every lag's sum side by side: term i of all lags, then term i + 1;
    // each lag still adds its terms in ascending order from 0, as
    // dot_product does, so the bits are the same and the adds of different
    // lags do not wait for one another.
    for (int j = 0; j < n; ++j) r[j] = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float xi = x[i];
        const float* lagged = x + i;
        for (int j = 0; j < n - i; ++j) {
            const float term = xi * lagged[j];
            r[j] = r[j] + term;
        }
    }
}

void build_analysis_window(int window_length, float* window) {
    const int N = window_length;
    const float s = static_cast<float>(6.283185308 / N);
    for (int i = 0; i < N; ++i) window[i] = static_cast<float>(0.54 + 0.46 * std::cos((i + 1) * s - 3.141592654));
}

void build_ww(const float* window, int window_length, float* ww) {
    const int N = window_length;
    autocorrelation(window, N, ww);
    const float R_w0 = ww[0];
    if (R_w0 <= 0.0f) fail("** Error!  ww0 <= 0.0 **");
    // In place, ascending: position i still holds R_w(i + 1) when it is read.
    for (int i = 0; i <= N - 2; ++i) ww[i] = static_cast<float>(std::sqrt(static_cast<double>(ww[i + 1] / R_w0)));
    // Lag N: the window shares no samples with itself shifted by its whole
    // length, so there is nothing to normalise by. A search reaching that lag
    // stops like one reaching beyond the window.
    ww[N - 1] = 0.0f;
}

void apply_analysis_window(const float* window, const std::int16_t* analysis_buffer, int window_length,
                           float* windowed) {
    for (int i = 0; i < window_length; ++i) windowed[i] = window[i] * static_cast<float>(analysis_buffer[i]);
}

float normalised_autocorrelation(const float* signal, int window_length, int n_lags, float* lag_sums,
                                 float* norm_autocorr) {
    lag_products(signal, window_length, n_lags, lag_sums);
    const float E = lag_sums[0];
    if (!has_energy(E)) {
        // A silent buffer: nothing to normalise by, every lag reads 0.
        for (int L = 1; L <= n_lags; ++L) norm_autocorr[L - 1] = 0.0f;
        return E;
    }
    for (int L = 1; L <= n_lags; ++L) norm_autocorr[L - 1] = lag_sums[L] / E;
    return E;
}

float normalised_autocorrelation_reference(const float* signal, int window_length, int n_lags,
                                           float* norm_autocorr) {
    const int N = window_length;
    const float E = dot_product(signal, signal, N);
    for (int L = 1; L <= n_lags; ++L)
        norm_autocorr[L - 1] = has_energy(E) ? dot_product(signal, signal + L, N - L) / E : 0.0f;
    return E;
}
