#include "analysis/lag_products.hpp"

#include <cstring>

namespace {

constexpr int max_length = 1280;

// Eight lags per vector; GCC splits it into two registers where vectors are
// four wide. No FMA: the build has -ffp-contract=off, and a product and a sum
// are written as two operations.
typedef float lane8 __attribute__((vector_size(32)));
constexpr int lanes = 8;
constexpr int max_group = 8 * lanes;

// x followed by zeros far enough that every lag of a group can read past
// the end of the signal.
alignas(64) float padded[max_length + max_group + lanes];

// One group of vectors * lanes lags, first_lag upward: several independent
// sums in flight hide the latency of the adds.
template <int vectors>
inline __attribute__((always_inline)) void lag_group(int n, int first_lag, float* sums) {
    lane8 acc[vectors];
    for (int v = 0; v < vectors; ++v) acc[v] = lane8{};
    const float* shifted = padded + first_lag;
    const int count = n - first_lag;
    for (int k = 0; k < count; ++k) {
        const float s = padded[k];
        const lane8 xk = {s, s, s, s, s, s, s, s};
        for (int v = 0; v < vectors; ++v) {
            lane8 y;
            std::memcpy(&y, shifted + k + v * lanes, sizeof y);
            const lane8 product = xk * y;
            acc[v] = acc[v] + product;
        }
    }
    std::memcpy(sums, acc, sizeof acc);
}

template <int vectors>
inline __attribute__((always_inline)) void lag_products_with(const float* x, int n, int last_lag, float* r) {
    constexpr int group = vectors * lanes;
    std::memcpy(padded, x, static_cast<std::size_t>(n) * sizeof(float));
    std::memset(padded + n, 0, (max_group + lanes) * sizeof(float));
    for (int first_lag = 0; first_lag <= last_lag; first_lag += group) {
        float sums[group];
        const int lags = last_lag - first_lag + 1 < group ? last_lag - first_lag + 1 : group;
        if (first_lag >= n) {
            // Past the window: every sum is empty.
            for (int j = 0; j < lags; ++j) r[first_lag + j] = 0.0f;
            continue;
        }
        lag_group<vectors>(n, first_lag, sums);
        for (int j = 0; j < lags; ++j) r[first_lag + j] = sums[j];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMARN_AVX2_PATH 1
__attribute__((target("avx2"))) void lag_products_avx2(const float* x, int n, int last_lag, float* r) {
    lag_products_with<8>(x, n, last_lag, r);
}
#endif

}  // namespace

void lag_products_baseline(const float* x, int n, int last_lag, float* r) {
    lag_products_with<4>(x, n, last_lag, r);
}

bool lag_products_widened() {
#ifdef VELMARN_AVX2_PATH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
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
