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
// one running sum per lag: vector v holds lags first + W v + j in its lanes
// and adds its terms x[k] * y[k + W v] (y = x + first) in ascending k. Its
// first lane needs the terms k < c - W v, c = n - first; its other lanes
// read the zeros past the end of x there, adding products with zero.
//
// Two loop orders give the same sums. The skewed loop (AVX2, AVX-512) loads
// y[t..t+W-1] once at step t, and vector v adds x[t - W v] times it, its
// term k = t - W v: one vector load serves every vector, and the other
// operand is a broadcast from memory, which these instruction sets do as a
// plain load. Vector v starts at t = W v (its first term) and all end
// together at t = c - 1. The straight loop (the baseline: SSE2 and NEON
// broadcast only with a shuffle) takes one x[k] into every lane and adds it
// times y[k + W v..] to every vector, dropping each vector after its last
// term. Neither runs a vector before its first term, after its last, or past
// the group's last lag vector.

// Where the loads of y come from: x itself up to the step whose load would
// reach past the end of x, then a short copy of x's last values followed by
// zeros (so the signal is never copied whole). Step t loads W values from
// base + t + offset.
struct y_source {
    const float* x;      // offset first
    const float* tail;   // offset first - tail_origin
    int first, tail_origin, split;  // steps from split on read the tail
};

template <typename lane, int active>
VELMARN_INLINE void lag_steps(lane* acc, const float* x, const float* base, int offset, int t0, int t1) {
    constexpr int W = lanes_of<lane>;
    for (int t = t0; t < t1; ++t) {
        lane yt;
        load(yt, base + (t + offset));
        for (int v = 0; v < active; ++v) {
            const lane product = x[t - W * v] * yt;
            acc[v] = acc[v] + product;
        }
    }
}

template <typename lane, int active>
VELMARN_INLINE void lag_steps_from(lane* acc, const float* x, const y_source& y, int t0, int t1) {
    const int split = y.split < t0 ? t0 : y.split > t1 ? t1 : y.split;
    if (split > t0) lag_steps<lane, active>(acc, x, y.x, y.first, t0, split);
    if (t1 > split) lag_steps<lane, active>(acc, x, y.tail, y.first - y.tail_origin, split, t1);
}

// Steps W (active - 1) .. W active - 1 with the first `active` vectors
// running, then the next stage; the last stage runs to c.
template <typename lane, int vectors, int active>
VELMARN_INLINE void lag_stage(lane* acc, const float* x, const y_source& y, int c) {
    constexpr int W = lanes_of<lane>;
    const int t0 = W * (active - 1);
    if (t0 >= c) return;
    if constexpr (active == vectors) {
        lag_steps_from<lane, active>(acc, x, y, t0, c);
    } else {
        lag_steps_from<lane, active>(acc, x, y, t0, W * active < c ? W * active : c);
        lag_stage<lane, vectors, active + 1>(acc, x, y, c);
    }
}

template <typename lane, int active>
VELMARN_INLINE void straight_steps(lane* acc, const float* x, const float* y, int k0, int k1) {
    constexpr int W = lanes_of<lane>;
    for (int k = k0; k < k1; ++k) {
        const float xk = x[k];
        for (int v = 0; v < active; ++v) {
            lane yk;
            load(yk, y + k + W * v);
            const lane product = xk * yk;
            acc[v] = acc[v] + product;
        }
    }
}

// Terms c - W active .. c - W (active - 1) - 1 (from 0 while all vectors
// run) with the first `active` vectors, then the next stage with one fewer.
template <typename lane, int vectors, int active>
VELMARN_INLINE void straight_stage(lane* acc, const float* x, const float* y, int c) {
    constexpr int W = lanes_of<lane>;
    const int from = active == vectors ? 0 : (c - W * active > 0 ? c - W * active : 0);
    const int to = c - W * (active - 1) > 0 ? c - W * (active - 1) : 0;
    if (to > from) straight_steps<lane, active>(acc, x, y, from, to);
    if constexpr (active > 1) straight_stage<lane, vectors, active - 1>(acc, x, y, c);
}

template <typename lane, int vectors>
VELMARN_INLINE void skewed_group(const float* x, const y_source& y, int c, float* sums) {
    lane acc[vectors];
    for (int v = 0; v < vectors; ++v) acc[v] = lane{};
    lag_stage<lane, vectors, 1>(acc, x, y, c);
    std::memcpy(sums, acc, sizeof acc);
}

template <typename lane, int vectors>
VELMARN_INLINE void straight_group(const float* x, const float* y, int c, float* sums) {
    lane acc[vectors];
    for (int v = 0; v < vectors; ++v) acc[v] = lane{};
    straight_stage<lane, vectors, vectors>(acc, x, y, c);
    std::memcpy(sums, acc, sizeof acc);
}

template <typename lane, int vectors, int most>
VELMARN_INLINE void skewed_group_of(int wanted, const float* x, const y_source& y, int c, float* sums) {
    if (wanted == vectors)
        skewed_group<lane, vectors>(x, y, c, sums);
    else if constexpr (vectors < most)
        skewed_group_of<lane, vectors + 1, most>(wanted, x, y, c, sums);
}

template <typename lane, int vectors, int most>
VELMARN_INLINE void straight_group_of(int wanted, const float* x, const float* y, int c, float* sums) {
    if (wanted == vectors)
        straight_group<lane, vectors>(x, y, c, sums);
    else if constexpr (vectors < most)
        straight_group_of<lane, vectors + 1, most>(wanted, x, y, c, sums);
}

template <typename lane, bool skewed, int most_vectors>
VELMARN_INLINE void lag_products_with(const float* x, int n, int last_lag, float* r) {
    constexpr int W = lanes_of<lane>;
    constexpr int group = most_vectors * W;
    // The straight loop reads x followed by zeros; the skewed one reads x
    // itself and, near its end, its last W values followed by zeros.
    alignas(64) float padded[skewed ? 1 : max_length + max_lanes];
    alignas(64) float tail[3 * max_lanes] = {};
    const int tail_origin = n > W ? n - W : 0;
    if constexpr (skewed)
        std::memcpy(tail, x + tail_origin, static_cast<std::size_t>(n - tail_origin) * sizeof(float));
    else {
        std::memcpy(padded, x, static_cast<std::size_t>(n) * sizeof(float));
        std::memset(padded + n, 0, max_lanes * sizeof(float));
    }
    for (int first = 0; first <= last_lag; first += group) {
        const int lags = last_lag - first + 1 < group ? last_lag - first + 1 : group;
        if (first >= n) {
            // Past the window: every sum is empty.
            for (int j = 0; j < lags; ++j) r[first + j] = 0.0f;
            continue;
        }
        alignas(64) float sums[group];
        const int c = n - first;
        if constexpr (skewed) {
            // A load at step t reads x[first + t .. first + t + W - 1].
            const y_source y{x, tail, first, tail_origin, n - W + 1 - first};
            skewed_group_of<lane, 1, most_vectors>((lags + W - 1) / W, x, y, c, sums);
        } else {
            straight_group_of<lane, 1, most_vectors>((lags + W - 1) / W, padded, padded + first, c, sums);
        }
        std::memcpy(r + first, sums, static_cast<std::size_t>(lags) * sizeof(float));
    }
}

// ---- Residual correlation -------------------------------------------------
//
// Vectors of W consecutive lags, each with two running sums (ahead and
// behind) that add their terms in ascending j. The vectors stand at W q;
// when count is not a multiple of W, the last one stands at count - W
// instead: it repeats some lags of its neighbour, with the same bits, and
// nothing is read or written past the last lag. They run in groups of equal
// size (up to `most`), so that every group has enough sums in flight to hide
// the latency of the adds.

// `vectors` vectors of lags: vector v at at[W v ..] into out[W v ..], except
// that with shifted_last the last one is at at[last ..] into out[last ..].
template <typename lane, int vectors, bool shifted_last>
VELMARN_INLINE void residual_group(const float* h, int M, const float* at, float* out, int last) {
    constexpr int W = lanes_of<lane>;
    auto offset = [last](int v) { return shifted_last && v == vectors - 1 ? last : W * v; };
    lane ahead[vectors], behind[vectors];
    for (int v = 0; v < vectors; ++v) {
        lane y;
        load(y, at + offset(v));
        const lane product = h[0] * y;
        ahead[v] = lane{} + product;
        behind[v] = lane{};
    }
    for (int j = 1; j <= M; ++j) {
        const float hj = h[j];
        for (int v = 0; v < vectors; ++v) {
            lane y;
            load(y, at + offset(v) + j);
            const lane product = hj * y;
            ahead[v] = ahead[v] + product;
        }
        for (int v = 0; v < vectors; ++v) {
            lane y;
            load(y, at + offset(v) - j);
            const lane product = hj * y;
            behind[v] = behind[v] + product;
        }
    }
    for (int v = 0; v < vectors; ++v) {
        const lane sum = ahead[v] + behind[v];
        std::memcpy(out + offset(v), &sum, sizeof sum);
    }
}

template <typename lane, int vectors, int most>
VELMARN_INLINE void residual_group_of(int wanted, bool shifted_last, const float* h, int M, const float* at,
                                      float* out, int last) {
    if (wanted == vectors) {
        if (shifted_last)
            residual_group<lane, vectors, true>(h, M, at, out, last);
        else
            residual_group<lane, vectors, false>(h, M, at, out, last);
    } else if constexpr (vectors < most) {
        residual_group_of<lane, vectors + 1, most>(wanted, shifted_last, h, M, at, out, last);
    }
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
    const int groups = (total + most_vectors - 1) / most_vectors;
    for (int g = 0, q = 0; g < groups; ++g) {
        // Groups of nearly equal size: the first total % groups one larger.
        const int vectors = total / groups + (g < total % groups ? 1 : 0);
        const bool last_group = g == groups - 1;
        const bool shifted_last = last_group && count % W != 0;
        // The shifted vector's place relative to this group's start.
        const int last = count - W - W * q;
        residual_group_of<lane, 1, most_vectors>(vectors, shifted_last, h, M, at + W * q, out + W * q, last);
        q += vectors;
    }
}

// ---- The paths ------------------------------------------------------------

void lag_products_baseline(const float* x, int n, int last_lag, float* r) {
    lag_products_with<lane4, false, 8>(x, n, last_lag, r);
}

void residual_baseline(const float* h, int M, const float* rho, int first_lag, int count, float* out) {
    residual_with<lane4, 4>(h, M, rho, first_lag, count, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMARN_X86_PATHS 1

__attribute__((target("avx2"))) void lag_products_avx2(const float* x, int n, int last_lag, float* r) {
    lag_products_with<lane8, true, 8>(x, n, last_lag, r);
}

__attribute__((target("avx2"))) void residual_avx2(const float* h, int M, const float* rho, int first_lag,
                                                   int count, float* out) {
    residual_with<lane8, 4>(h, M, rho, first_lag, count, out);
}

// Sixteen vectors a group (32 registers): one load of y serves sixteen
// multiplies, 256 lags at once.
__attribute__((target("avx512f"))) void lag_products_avx512(const float* x, int n, int last_lag, float* r) {
    lag_products_with<lane16, true, 16>(x, n, last_lag, r);
}

__attribute__((target("avx512f"))) void residual_avx512(const float* h, int M, const float* rho, int first_lag,
                                                        int count, float* out) {
    residual_with<lane16, 8>(h, M, rho, first_lag, count, out);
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
