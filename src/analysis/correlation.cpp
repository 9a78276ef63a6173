#include "analysis/correlation.hpp"

#include <cmath>

#include "analysis/lag_products.hpp"

#include "analysis/simd_lanes.hpp"

bool has_energy(float E) { return std::fabs(static_cast<double>(E)) >= 1e-30; }

namespace {

// One product a sample, each rounded once: the same bits however many lanes
// the compiler runs at a time, so the wider paths differ only in speed.
inline void window_samples(const float* window, const std::int16_t* samples, int n, float* windowed) {
    for (int i = 0; i < n; ++i) windowed[i] = window[i] * static_cast<float>(samples[i]);
}

inline void divide_all(const float* sums, float E, int n, float* quotients) {
    for (int i = 0; i < n; ++i) quotients[i] = sums[i] / E;
}

VELMARN_SCALAR_FORM void window_samples_scalar(const float* window, const std::int16_t* samples, int n,
                                               float* windowed) {
    window_samples(window, samples, n, windowed);
}
VELMARN_SCALAR_FORM void divide_all_scalar(const float* sums, float E, int n, float* quotients) {
    divide_all(sums, E, n, quotients);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void window_samples_avx2(const float* window, const std::int16_t* samples, int n,
                                                          float* windowed) {
    window_samples(window, samples, n, windowed);
}
__attribute__((target("avx512f"))) void window_samples_avx512(const float* window, const std::int16_t* samples, int n,
                                                              float* windowed) {
    window_samples(window, samples, n, windowed);
}
__attribute__((target("avx2"))) void divide_all_avx2(const float* sums, float E, int n, float* quotients) {
    divide_all(sums, E, n, quotients);
}
__attribute__((target("avx512f"))) void divide_all_avx512(const float* sums, float E, int n, float* quotients) {
    divide_all(sums, E, n, quotients);
}
#endif

// quotients[i] = sums[i] / E, i = 0..n - 1, on path.
void divide_by_energy(kernel_path path, const float* sums, float E, int n, float* quotients) {
    switch (runnable_kernel_path(path)) {
        case kernel_path::scalar: return divide_all_scalar(sums, E, n, quotients);
#if defined(__x86_64__)
        case kernel_path::avx512: return divide_all_avx512(sums, E, n, quotients);
        case kernel_path::avx2: return divide_all_avx2(sums, E, n, quotients);
#endif
        default: break;
    }
    divide_all(sums, E, n, quotients);
}

}  // namespace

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

bool build_ww(const float* window, int window_length, float* ww) {
    const int N = window_length;
    autocorrelation(window, N, ww);
    const float R_w0 = ww[0];
    if (R_w0 <= 0.0f) return false;
    // In place, ascending: position i still holds R_w(i + 1) when it is read.
    for (int i = 0; i <= N - 2; ++i) ww[i] = static_cast<float>(std::sqrt(static_cast<double>(ww[i + 1] / R_w0)));
    // Lag N: the window shares no samples with itself shifted by its whole
    // length, so there is nothing to normalise by. A search reaching that lag
    // stops like one reaching beyond the window.
    ww[N - 1] = 0.0f;
    return true;
}

void apply_analysis_window(const float* window, const std::int16_t* analysis_buffer, int window_length,
                           float* windowed) {
    apply_analysis_window_on(widest_kernel_path(), window, analysis_buffer, window_length, windowed);
}

void apply_analysis_window_on(kernel_path path, const float* window, const std::int16_t* analysis_buffer,
                              int window_length, float* windowed) {
    switch (runnable_kernel_path(path)) {
        case kernel_path::scalar: return window_samples_scalar(window, analysis_buffer, window_length, windowed);
#if defined(__x86_64__)
        case kernel_path::avx512: return window_samples_avx512(window, analysis_buffer, window_length, windowed);
        case kernel_path::avx2: return window_samples_avx2(window, analysis_buffer, window_length, windowed);
#endif
        default: break;
    }
    window_samples(window, analysis_buffer, window_length, windowed);
}

float normalised_autocorrelation(const float* signal, int window_length, int n_lags, float* lag_sums,
                                 float* norm_autocorr) {
    return normalised_autocorrelation_on(widest_kernel_path(), signal, window_length, n_lags, lag_sums, norm_autocorr);
}

float normalised_autocorrelation_on(kernel_path path, const float* signal, int window_length, int n_lags,
                                    float* lag_sums, float* norm_autocorr) {
    lag_products_on(path, signal, window_length, n_lags, lag_sums);
    const float E = lag_sums[0];
    if (!has_energy(E)) {
        // A silent buffer: nothing to normalise by, every lag reads 0.
        for (int L = 1; L <= n_lags; ++L) norm_autocorr[L - 1] = 0.0f;
        return E;
    }
    divide_by_energy(path, lag_sums + 1, E, n_lags, norm_autocorr);
    return E;
}
