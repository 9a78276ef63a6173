#include "analysis/lag_products.hpp"

#include <cstring>

namespace {

constexpr int max_length = 1280;
constexpr int max_lanes = 16;

typedef float lane4 __attribute__((vector_size(16)));
typedef float lane8 __attribute__((vector_size(32)));
typedef float lane16 __attribute__((vector_size(64)));

template <typename lane>
constexpr int lanes_of = static_cast<int>(sizeof(lane) / sizeof(float));

#define VELMARN_INLINE inline __attribute__((always_inline))

// An unaligned load (by reference: a wide vector returned by value would
// change the calling convention of the generic code).
template <typename lane>
VELMARN_INLINE void load(lane& v, const float* at) {
    std::memcpy(&v, at, sizeof v);
}

// ---- Lag products -------------------------------------------------------
//
// A group of lags first..first + vectors * W - 1 (W lanes a vector) keeps
// one running sum per lag: vector v holds lags first + W v + j in its lanes.
// The loop is skewed: at step t the group loads y[t..t+W-1] (y = x +
// first) once, and vector v adds x[t - W v] times it, its term k = t - W v.
// So every vector still adds its terms in ascending k, one vector load
// serves all of them, and the other operand is a broadcast of one value.
// Vector v starts at t = W v (its first term) and all end together at t =
// c - 1, c = n - first, the last term of its first lane; its other lanes
// read the zeros past the end of x there. Nothing runs before a vector's
// first term or past the group's last lag vector.

template <typename lane, int active>
VELMARN_INLINE void lag_steps(lane* acc, const float* x, const float* y, int t0, int t1) {
    constexpr int W = lanes_of<lane>;
    for (int t = t0; t < t1; ++t) {
        lane yt;
        load(yt, y + t);
        for (int v = 0; v < active; ++v) {
            const lane product = x[t - W * v] * yt;
            acc[v] = acc[v] + product;
        }
    }
}

// Steps W (active - 1) .. W active - 1 with the first `active` vectors
// running, then the next stage; the last stage runs to c.
template <typename lane, int vectors, int active>
VELMARN_INLINE void lag_stage(lane* acc, const float* x, const float* y, int c) {
    constexpr int W = lanes_of<lane>;
    const int t0 = W * (active - 1);
    if (t0 >= c) return;
    if constexpr (active == vectors) {
        lag_steps<lane, active>(acc, x, y, t0, c);
    } else {
        lag_steps<lane, active>(acc, x, y, t0, W * active < c ? W * active : c);
        lag_stage<lane, vectors, active + 1>(acc, x, y, c);
    }
}

template <typename lane, int vectors>
VELMARN_INLINE void lag_group(const float* x, const float* y, int c, float* sums) {
    lane acc[vectors];
    for (int v = 0; v < vectors; ++v) acc[v] = lane{};
    lag_stage<lane, vectors, 1>(acc, x, y, c);
    std::memcpy(sums, acc, sizeof acc);
}

template <typename lane, int vectors, int most>
VELMARN_INLINE void lag_group_of(int wanted, const float* x, const float* y, int c, float* sums) {
    if (wanted == vectors)
        lag_group<lane, vectors>(x, y, c, sums);
    else if constexpr (vectors < most)
        lag_group_of<lane, vectors + 1, most>(wanted, x, y, c, sums);
}

template <typename lane, int most_vectors>
VELMARN_INLINE void lag_products_with(const float* x, int n, int last_lag, float* r) {
    constexpr int W = lanes_of<lane>;
    constexpr int group = most_vectors * W;
    // x followed by zeros, so that the last lanes of a vector read past the
    // end of the signal.
    alignas(64) float padded[max_length + max_lanes];
    std::memcpy(padded, x, static_cast<std::size_t>(n) * sizeof(float));
    std::memset(padded + n, 0, max_lanes * sizeof(float));
    for (int first = 0; first <= last_lag; first += group) {
        const int lags = last_lag - first + 1 < group ? last_lag - first + 1 : group;
        if (first >= n) {
            // Past the window: every sum is empty.
            for (int j = 0; j < lags; ++j) r[first + j] = 0.0f;
            continue;
        }
        alignas(64) float sums[group];
        lag_group_of<lane, 1, most_vectors>((lags + W - 1) / W, padded, padded + first, n - first, sums);
        std::memcpy(r + first, sums, static_cast<std::size_t>(lags) * sizeof(float));
    }
}

// ---- Residual correlation -------------------------------------------------
//
// Vectors of W consecutive lags, up to `most` vectors at once, each with two
// running sums (ahead and behind) that add their terms in ascending j. The
// vectors stand at W q, the last one moved back to end at count - 1: it
// repeats some lags of its neighbour, with the same bits, and nothing is read
// or written past the last lag.

template <typename lane, int vectors>
VELMARN_INLINE void residual_group(const float* h, int M, const float* at, const int* offsets, float* out) {
    lane ahead[vectors], behind[vectors];
    const float* base[vectors];
    for (int v = 0; v < vectors; ++v) {
        base[v] = at + offsets[v];
        lane y;
        load(y, base[v]);
        const lane product = h[0] * y;
        ahead[v] = lane{} + product;
        behind[v] = lane{};
    }
    for (int j = 1; j <= M; ++j) {
        const float hj = h[j];
        for (int v = 0; v < vectors; ++v) {
            lane y;
            load(y, base[v] + j);
            const lane product = hj * y;
            ahead[v] = ahead[v] + product;
        }
        for (int v = 0; v < vectors; ++v) {
            lane y;
            load(y, base[v] - j);
            const lane product = hj * y;
            behind[v] = behind[v] + product;
        }
    }
    for (int v = 0; v < vectors; ++v) {
        const lane sum = ahead[v] + behind[v];
        std::memcpy(out + offsets[v], &sum, sizeof sum);
    }
}

template <typename lane, int vectors, int most>
VELMARN_INLINE void residual_group_of(int wanted, const float* h, int M, const float* at, const int* offsets,
                                      float* out) {
    if (wanted == vectors)
        residual_group<lane, vectors>(h, M, at, offsets, out);
    else if constexpr (vectors < most)
        residual_group_of<lane, vectors + 1, most>(wanted, h, M, at, offsets, out);
}

VELMARN_INLINE void residual_one_lag(const float* h, int M, const float* at, float* out) {
    float ahead = 0.0f, behind = 0.0f;
    for (int j = 0; j <= M; ++j) {
        const float product = h[j] * at[j];
        ahead = ahead + product;
    }
    for (int j = 1; j <= M; ++j) {
        const float product = h[j] * at[-j];
        behind = behind + product;
    }
    *out = ahead + behind;
}

template <typename lane, int most_vectors>
VELMARN_INLINE void residual_with(const float* h, int M, const float* rho, int first_lag, int count, float* out) {
    constexpr int W = lanes_of<lane>;
    const float* at = rho + first_lag;
    if (count < W) {
        for (int i = 0; i < count; ++i) residual_one_lag(h, M, at + i, out + i);
        return;
    }
    const int total = (count + W - 1) / W;
    for (int q = 0; q < total; q += most_vectors) {
        const int vectors = total - q < most_vectors ? total - q : most_vectors;
        int offsets[most_vectors];
        for (int v = 0; v < vectors; ++v) {
            const int offset = W * (q + v);
            offsets[v] = offset + W <= count ? offset : count - W;
        }
        residual_group_of<lane, 1, most_vectors>(vectors, h, M, at, offsets, out);
    }
}

// ---- The paths ------------------------------------------------------------

void lag_products_baseline(const float* x, int n, int last_lag, float* r) {
    lag_products_with<lane4, 8>(x, n, last_lag, r);
}

void residual_baseline(const float* h, int M, const float* rho, int first_lag, int count, float* out) {
    residual_with<lane4, 4>(h, M, rho, first_lag, count, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMARN_X86_PATHS 1

__attribute__((target("avx2"))) void lag_products_avx2(const float* x, int n, int last_lag, float* r) {
    lag_products_with<lane8, 8>(x, n, last_lag, r);
}

__attribute__((target("avx2"))) void residual_avx2(const float* h, int M, const float* rho, int first_lag,
                                                   int count, float* out) {
    residual_with<lane8, 4>(h, M, rho, first_lag, count, out);
}

// Sixteen vectors a group (32 registers): one load of y serves sixteen
// multiplies, 256 lags at once.
__attribute__((target("avx512f"))) void lag_products_avx512(const float* x, int n, int last_lag, float* r) {
    lag_products_with<lane16, 16>(x, n, last_lag, r);
}

__attribute__((target("avx512f"))) void residual_avx512(const float* h, int M, const float* rho, int first_lag,
                                                        int count, float* out) {
    residual_with<lane16, 4>(h, M, rho, first_lag, count, out);
}

kernel_path detected_path() {
    // The processor's flags as the run-time library reads them, which
    // includes whether the operating system saves the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return kernel_path::avx512;
    if (__builtin_cpu_supports("avx2")) return kernel_path::avx2;
    return kernel_path::baseline;
}
#else
kernel_path detected_path() { return kernel_path::baseline; }
#endif

// A path the machine lacks runs as the widest one it has.
kernel_path runnable(kernel_path path) { return kernel_path_available(path) ? path : widest_kernel_path(); }

}  // namespace

kernel_path widest_kernel_path() {
    static const kernel_path widest = detected_path();
    return widest;
}

bool kernel_path_available(kernel_path path) {
    return static_cast<int>(path) <= static_cast<int>(widest_kernel_path());
}

const char* kernel_path_name(kernel_path path) {
    switch (path) {
        case kernel_path::avx2: return "avx2";
        case kernel_path::avx512: return "avx512";
        default: return "baseline";
    }
}

void lag_products_on(kernel_path path, const float* x, int n, int last_lag, float* r) {
    switch (runnable(path)) {
#ifdef VELMARN_X86_PATHS
        case kernel_path::avx512: lag_products_avx512(x, n, last_lag, r); return;
        case kernel_path::avx2: lag_products_avx2(x, n, last_lag, r); return;
#endif
        default: lag_products_baseline(x, n, last_lag, r); return;
    }
}

void residual_lag_sums_on(kernel_path path, const float* h, int M, const float* rho, int first_lag, int count,
                          float* out) {
    switch (runnable(path)) {
#ifdef VELMARN_X86_PATHS
        case kernel_path::avx512: residual_avx512(h, M, rho, first_lag, count, out); return;
        case kernel_path::avx2: residual_avx2(h, M, rho, first_lag, count, out); return;
#endif
        default: residual_baseline(h, M, rho, first_lag, count, out); return;
    }
}

void lag_products(const float* x, int n, int last_lag, float* r) {
    lag_products_on(widest_kernel_path(), x, n, last_lag, r);
}

void residual_lag_sums(const float* h, int M, const float* rho, int first_lag, int count, float* out) {
    residual_lag_sums_on(widest_kernel_path(), h, M, rho, first_lag, count, out);
}
