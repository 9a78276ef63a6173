#include "analysis/lag_products.hpp"

#include <cstring>

namespace {

constexpr int max_length = 1280;

// Four lags per vector on the baseline (SSE2, NEON), eight where AVX2 is
// there. No FMA: the build has -ffp-contract=off, and a product and a sum are
// written as two operations.
typedef float lane4 __attribute__((vector_size(16)));
typedef float lane8 __attribute__((vector_size(32)));

// Eight vectors in flight, independent running sums, hide the latency of
// the adds: a group is 32 lags on the baseline, 64 with AVX2.
constexpr int vectors = 8;
constexpr int max_group = vectors * 8;

// x followed by zeros far enough that every lag of a group can read past
// the end of the signal.
alignas(64) thread_local float padded[max_length + max_group];

bool baseline_only = false;

template <typename lane>
constexpr int lanes_of = static_cast<int>(sizeof(lane) / sizeof(float));

// One group of lags, first_lag upward; lag first_lag + j ends up in sums[j].
template <typename lane>
inline __attribute__((always_inline)) void lag_group(int n, int first_lag, float* sums) {
    constexpr int lanes = lanes_of<lane>;
    lane acc[vectors];
    for (int v = 0; v < vectors; ++v) acc[v] = lane{};
    const float* shifted = padded + first_lag;
    const int count = n - first_lag;
    for (int k = 0; k < count; ++k) {
        const float xk = padded[k];  // taken into every lane
        for (int v = 0; v < vectors; ++v) {
            lane y;
            std::memcpy(&y, shifted + k + v * lanes, sizeof y);
            const lane product = xk * y;
            acc[v] = acc[v] + product;
        }
    }
    std::memcpy(sums, acc, sizeof acc);
}

template <typename lane>
inline __attribute__((always_inline)) void lag_products_with(const float* x, int n, int last_lag, float* r) {
    constexpr int group = vectors * lanes_of<lane>;
    std::memcpy(padded, x, static_cast<std::size_t>(n) * sizeof(float));
    std::memset(padded + n, 0, max_group * sizeof(float));
    for (int first_lag = 0; first_lag <= last_lag; first_lag += group) {
        const int lags = last_lag - first_lag + 1 < group ? last_lag - first_lag + 1 : group;
        if (first_lag >= n) {
            // Past the window: every sum is empty.
            for (int j = 0; j < lags; ++j) r[first_lag + j] = 0.0f;
            continue;
        }
        float sums[group];
        lag_group<lane>(n, first_lag, sums);
        for (int j = 0; j < lags; ++j) r[first_lag + j] = sums[j];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMARN_AVX2_PATH 1
__attribute__((target("avx2"))) void lag_products_avx2(const float* x, int n, int last_lag, float* r) {
    lag_products_with<lane8>(x, n, last_lag, r);
}
#endif

}  // namespace

void lag_products_baseline(const float* x, int n, int last_lag, float* r) {
    lag_products_with<lane4>(x, n, last_lag, r);
}

void keep_lag_products_baseline(bool on) { baseline_only = on; }

bool lag_products_widened() {
#ifdef VELMARN_AVX2_PATH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !baseline_only;
#else
    return false;
#endif
}

void residual_lag_sums(const float* h, int M, const float* rho, int first_lag, int count, float* out) {
    for (int i = 0; i < count; i += 8) {
        const float* at = rho + first_lag + i;  // at[0..7]: lags L..L+7
        lane4 ahead[2] = {}, behind[2] = {};
        for (int j = 0; j <= M; ++j) {
            for (int v = 0; v < 2; ++v) {
                lane4 y;
                std::memcpy(&y, at + j + 4 * v, sizeof y);
                const lane4 product = h[j] * y;
                ahead[v] = ahead[v] + product;
            }
        }
        for (int j = 1; j <= M; ++j) {
            for (int v = 0; v < 2; ++v) {
                lane4 y;
                std::memcpy(&y, at - j + 4 * v, sizeof y);
                const lane4 product = h[j] * y;
                behind[v] = behind[v] + product;
            }
        }
        float sums[8];
        for (int v = 0; v < 2; ++v) {
            const lane4 sum = ahead[v] + behind[v];
            std::memcpy(sums + 4 * v, &sum, sizeof sum);
        }
        const int lags = count - i < 8 ? count - i : 8;
        for (int l = 0; l < lags; ++l) out[i + l] = sums[l];
    }
}

void lag_products(const float* x, int n, int last_lag, float* r) {
#ifdef VELMARN_AVX2_PATH
    if (lag_products_widened()) {
        lag_products_avx2(x, n, last_lag, r);
        return;
    }
#endif
    lag_products_baseline(x, n, last_lag, r);
}
