#include "analysis/pitch_search.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/lag_products.hpp"
#include "analysis/simd_lanes.hpp"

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

// r[i] = r[i] / ww[i] for positions first..end - 1; false when a ww there is
// not positive (then r is not to be used). Each quotient is rounded alike
// however many lanes run at once, so the wider paths differ only in speed.
inline bool divide_all_by_ww(float* r, const float* ww, int first, int end) {
    int not_positive = 0;
    for (int i = first; i < end; ++i) {
        not_positive |= ww[i] <= 0.0f ? 1 : 0;
        r[i] = r[i] / ww[i];
    }
    return not_positive == 0;
}

VELMARN_SCALAR_FORM bool divide_by_ww_scalar(float* r, const float* ww, int first, int end) {
    return divide_all_by_ww(r, ww, first, end);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool divide_by_ww_avx2(float* r, const float* ww, int first, int end) {
    return divide_all_by_ww(r, ww, first, end);
}
__attribute__((target("avx512f"))) bool divide_by_ww_avx512(float* r, const float* ww, int first, int end) {
    return divide_all_by_ww(r, ww, first, end);
}
#endif

bool divide_by_ww(kernel_path path, float* r, const float* ww, int first, int end) {
    switch (runnable_kernel_path(path)) {
        case kernel_path::scalar: return divide_by_ww_scalar(r, ww, first, end);
#if defined(__x86_64__)
        case kernel_path::avx512: return divide_by_ww_avx512(r, ww, first, end);
        case kernel_path::avx2: return divide_by_ww_avx2(r, ww, first, end);
#endif
        default: break;
    }
    return divide_all_by_ww(r, ww, first, end);
}

// The peak of r over positions first..end - 1, ties to the later position:
// the largest value not below 0 (NaN never qualifies), then the last
// position holding a value equal to it, whose own bits (a -0 stays -0) give
// C_MAX = peak / vvv. Lag 0 and C_MAX 0 when no value qualifies. The same
// answer as one pass keeping the running best with >=: the last position
// of the largest value is the last one that is not below the best before it.
// Four lanes at a time on every path but the scalar form.
pitch_peak peak_of(kernel_path path, const float* r, int first, int end, float vvv) {
    float largest = 0.0f;
    int i = first;
    int at = end - 1;
#if defined(__SSE2__)
    const bool lanes_run = path != kernel_path::scalar;
    if (lanes_run) {
        __m128 lanes = _mm_setzero_ps();
        // max(a, b) is a > b ? a : b: a NaN in r never replaces the lane's value.
        for (; i + 4 <= end; i += 4) lanes = _mm_max_ps(_mm_loadu_ps(r + i), lanes);
        alignas(16) float lane[4];
        _mm_store_ps(lane, lanes);
        for (float value : lane) largest = value > largest ? value : largest;
    }
#else
    (void)path;
#endif
    for (; i < end; ++i) largest = r[i] > largest ? r[i] : largest;
#if defined(__SSE2__)
    // Down from the top, four at a time; the highest lane that matches.
    const __m128 wanted = _mm_set1_ps(largest);
    for (; lanes_run && at - 3 >= first; at -= 4) {
        const int matches = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(r + at - 3), wanted));
        if (matches != 0) {
            at = at - 3 + (31 - __builtin_clz(static_cast<unsigned>(matches)));
            return {r[at] / vvv, static_cast<std::int16_t>(at + 1)};
        }
    }
#endif
    for (; at >= first; --at)
        if (r[at] == largest) return {r[at] / vvv, static_cast<std::int16_t>(at + 1)};
    return {0.0f / vvv, 0};
}

}  // namespace

void residual_correlation(int M, int min_lag, int max_lag, const float* h, const float* norm_autocorr,
                          pitch_search_scratch& scratch) {
    residual_correlation_on(widest_kernel_path(), M, min_lag, max_lag, h, norm_autocorr, scratch);
}

void residual_correlation_on(kernel_path path, int M, int min_lag, int max_lag, const float* h,
                             const float* norm_autocorr, pitch_search_scratch& scratch) {
    const float* rho = build_rho_view(norm_autocorr, max_lag + M, scratch.rho_view);
    if (max_lag >= min_lag)
        residual_lag_sums_on(path, h, M, rho, min_lag, max_lag - min_lag + 1, scratch.residual_corr + min_lag - 1);
}

pitch_peak pitch_search(int lpc_order, int min_lag, int max_lag, const float* predictor, const float* norm_autocorr,
                        const float* ww, float vvv, kernel_path path, pitch_search_scratch& scratch) {
    const int p = lpc_order;
    const int M = p + 2;
    float* Ra = scratch.inverse_filter_autocorr + 2;  // Ra[m] is Ra(m), m = -2..p+4
    autocorrelation(predictor, p + 1, Ra);
    for (int m = p + 1; m <= p + 4; ++m) Ra[m] = 0.0f;
    Ra[-1] = Ra[1];
    Ra[-2] = Ra[2];
    // h(m) = sum_k kernel(k) Ra(m - 2 + k), k ascending: the five terms of
    // every m side by side, each sum in its own order.
    float* h = scratch.smoothed_inverse_autocorr;
    for (int m = 0; m <= M; ++m) h[m] = 0.0f;
    for (int k = 0; k < 5; ++k) {
        const float weight = smoothing_kernel[k];
        const float* from = Ra + k - 2;
        for (int m = 0; m <= M; ++m) {
            const float term = weight * from[m];
            h[m] = h[m] + term;
        }
    }

    residual_correlation_on(path, M, min_lag, max_lag, h, norm_autocorr, scratch);
    const int first = min_lag - 1, end = max_lag;  // positions of the range
    if (!divide_by_ww(path, scratch.residual_corr, ww, first, end)) return {0.0f, 0, false};
    return peak_of(path, scratch.residual_corr, first, end, vvv);
}

std::int16_t voicing_decision(float k1, float C_MAX, int peak_lag) {
    const float sum = k1 / 2 + C_MAX;
    return sum >= voicing_threshold ? static_cast<std::int16_t>(peak_lag) : 0;
}
