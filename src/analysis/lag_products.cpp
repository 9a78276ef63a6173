#include "analysis/lag_products.hpp"

#include <cstring>
#include <utility>

#include "analysis/simd_lanes.hpp"

namespace {

constexpr int max_length = 1280;
constexpr int max_lanes = 16;

// ---- Lag products -------------------------------------------------------
//
// A group of lags first..first + vectors * W - 1 (W lanes a vector) keeps
// one running sum per lag: vector v holds lags first + W v + j in its lanes
// and adds its terms x[k] * y[k + W v] (y = x + first) in ascending k. Its
// first lane needs the terms k < c - W v, c = n - first; its other lanes
// read the zeros past the end of x there, adding products with zero.
//
// Two loop orders give the same sums. The straight loop (the baseline: SSE2
// and NEON broadcast only with a shuffle) takes one x[k] into every lane and
// adds it times y[k + W v..] to every vector, dropping each vector after its
// last term. The paired skew (AVX2, AVX-512, below) runs each vector at its
// own step, so that the loads of y and the broadcasts of x are shared.
// Neither runs a vector before its first term, after its last, or past the
// group's last lag vector.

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
VELMARN_INLINE void straight_group(const float* x, const float* y, int c, float* sums) {
    lane acc[vectors];
    for (int v = 0; v < vectors; ++v) acc[v] = lane{};
    straight_stage<lane, vectors, vectors>(acc, x, y, c);
    std::memcpy(sums, acc, sizeof acc);
}

template <typename lane, int vectors, int most>
VELMARN_INLINE void straight_group_of(int wanted, const float* x, const float* y, int c, float* sums) {
    if (wanted == vectors)
        straight_group<lane, vectors>(x, y, c, sums);
    else if constexpr (vectors < most)
        straight_group_of<lane, vectors + 1, most>(wanted, x, y, c, sums);
}

template <typename lane, int most_vectors>
VELMARN_INLINE void straight_lag_products(const float* x, int n, int last_lag, float* r) {
    constexpr int W = lanes_of<lane>;
    constexpr int group = most_vectors * W;
    // The straight loop reads x followed by zeros.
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
        straight_group_of<lane, 1, most_vectors>((lags + W - 1) / W, padded, padded + first, n - first, sums);
        std::memcpy(r + first, sums, static_cast<std::size_t>(lags) * sizeof(float));
    }
}

// ---- The paired skew (AVX2, AVX-512) --------------------------------------
//
// In a skewed loop vector v adds its term k = s - W v at step s, times the
// W values of y at s: one load of y serves every vector at a step, and each
// vector takes its x as a broadcast from memory (a plain load in these
// instruction sets). That is one load a vector product and one more a step,
// and two loads a cycle bound such a loop before the multiply and add units
// do. Pairing the vectors halves the broadcasts: vector 2m runs at step
// s = t, vector 2m + 1 at s = t + W, and at step t + W that vector takes
// the same x[t - 2 W m] as its partner at t. So iteration t loads y at t and
// at t + W, one x per pair, and does two vector products with each x. Every
// vector still adds its own terms in ascending k, one step after the other;
// only the pairs share the loop.
//
// Pair m runs from t = 2 W m; an odd vector's last step is t = c - 1 - W,
// an even one's t = c - 1. With an odd number of vectors the last one has no
// partner and runs alone, from t = 2 W pairs. So a group runs in stages of
// 2 W iterations, each with one pair more than the one before, up to all of
// them; the last stage runs on to c, its last W iterations without the odd
// vectors.
//
// The group's size is known only at run time: one loop a number of running
// pairs serves every group (the sums stay in registers, each pair's at a
// fixed place), and the stages pick the loop for their count.
//
// The loads of y come from x itself until the iteration whose load at t + W
// would reach past the end of x, then both from a copy of x's last 2 W
// values followed by zeros, so that the two loads of an iteration switch
// together.
struct paired_source {
    const float* x;     // offset first
    const float* tail;  // offset first - tail_origin
    int first, tail_origin, split;  // iterations from split on read the tail
};

// Iterations t0 .. t1 - 1 with pairs 0 .. running - 1, their odd vectors
// only with `odds`, and with `single` the lone vector even[running].
template <typename lane, int most, int running, bool single, bool odds>
VELMARN_INLINE void paired_steps(lane (&even)[most], lane (&odd)[most], const float* x, const paired_source& y,
                                 int t0, int t1) {
    constexpr int W = lanes_of<lane>;
    const int split = y.split < t0 ? t0 : y.split > t1 ? t1 : y.split;
    // In place up to split, then from the tail: one loop for both.
    for (int part = 0; part < 2; ++part) {
        const float* base = part == 0 ? y.x : y.tail;
        const int offset = part == 0 ? y.first : y.first - y.tail_origin;
        const int from = part == 0 ? t0 : split;
        const int to = part == 0 ? split : t1;
        for (int t = from; t < to; ++t) {
            lane y0, y1;
            load(y0, base + (t + offset));
            if constexpr (odds) load(y1, base + (t + offset + W));
            // Loaded once a step: a stage of few pairs would otherwise fold
            // the loads into every multiply.
            in_register(y0);
            if constexpr (odds) in_register(y1);
#pragma GCC unroll 16
            for (int m = 0; m < running; ++m) {
                // One load for both products of the pair.
                lane b;
                broadcast(b, x + (t - 2 * W * m));
                const lane p0 = b * y0;
                even[m] = even[m] + p0;
                if constexpr (odds) {
                    const lane p1 = b * y1;
                    odd[m] = odd[m] + p1;
                }
            }
            if constexpr (single) {
                const lane p = x[t - 2 * W * running] * y0;
                even[running] = even[running] + p;
            }
        }
    }
}

// The loop for `wanted` running pairs (0 only with the lone vector).
template <typename lane, int most, bool single, bool odds, int running = single ? 0 : 1>
VELMARN_INLINE void paired_steps_of(int wanted, lane (&even)[most], lane (&odd)[most], const float* x,
                                    const paired_source& y, int t0, int t1) {
    if (wanted == running)
        paired_steps<lane, most, running, single, odds>(even, odd, x, y, t0, t1);
    else if constexpr (running < (single ? most - 1 : most))
        paired_steps_of<lane, most, single, odds, running + 1>(wanted, even, odd, x, y, t0, t1);
}

template <typename lane, int most, bool single>
VELMARN_INLINE void paired_stretch(int running, lane (&even)[most], lane (&odd)[most], const float* x,
                                   const paired_source& y, int t0, int odd_end, int t1) {
    if (odd_end > t0) paired_steps_of<lane, most, single, true>(running, even, odd, x, y, t0, odd_end);
    if (t1 > odd_end) paired_steps_of<lane, most, single, false>(running, even, odd, x, y, odd_end, t1);
}

// One group of `vectors` vectors (at most 2 most) into r[0 .. lags - 1].
template <typename lane, int most>
VELMARN_INLINE void paired_group(const float* x, const paired_source& y, int c, int vectors, int lags, float* r) {
    constexpr int W = lanes_of<lane>;
    lane even[most], odd[most];
#pragma GCC unroll 16
    for (int m = 0; m < most; ++m) even[m] = odd[m] = lane{};
    const int pairs = vectors / 2;
    const bool single = vectors % 2 != 0;
    const int stages = pairs + (single ? 1 : 0);
    for (int stage = 1; stage <= stages; ++stage) {
        const int t0 = 2 * W * (stage - 1);
        if (t0 >= c) break;
        const int t1 = stage == stages || 2 * W * stage > c ? c : 2 * W * stage;
        const int odd_end = c - W < t0 ? t0 : c - W < t1 ? c - W : t1;
        if (single && stage > pairs)
            paired_stretch<lane, most, true>(pairs, even, odd, x, y, t0, odd_end, t1);
        else
            paired_stretch<lane, most, false>(stage < pairs ? stage : pairs, even, odd, x, y, t0, odd_end, t1);
    }
    // Vector 2 m from even[m], 2 m + 1 from odd[m], straight into r, whole
    // but the last, which goes through a copy and stops at the group's last
    // lag (one vector at a time, unrolled: an index known only at run time
    // would keep the sums in memory).
    lane last = lane{};
#pragma GCC unroll 32
    for (int v = 0; v < 2 * most; ++v) {
        if (v < vectors - 1)
            std::memcpy(r + W * v, v % 2 ? &odd[v / 2] : &even[v / 2], sizeof(lane));
        else if (v == vectors - 1)
            last = v % 2 ? odd[v / 2] : even[v / 2];
    }
    std::memcpy(r + W * (vectors - 1), &last, static_cast<std::size_t>(lags - W * (vectors - 1)) * sizeof(float));
}

template <typename lane, int most>
VELMARN_INLINE void paired_lag_products(const float* x, int n, int last_lag, float* r) {
    constexpr int W = lanes_of<lane>;
    alignas(64) float tail[3 * max_lanes] = {};
    const int tail_origin = n > 2 * W ? n - 2 * W : 0;
    std::memcpy(tail, x + tail_origin, static_cast<std::size_t>(n - tail_origin) * sizeof(float));
    const int total = (last_lag + W) / W;
    const int groups = (total + 2 * most - 1) / (2 * most);
    for (int g = 0, first = 0; g < groups; ++g) {
        // Groups of nearly equal size: the first total % groups one larger.
        const int vectors = total / groups + (g < total % groups ? 1 : 0);
        const int lags = last_lag - first + 1 < W * vectors ? last_lag - first + 1 : W * vectors;
        if (first >= n) {
            // Past the window: every sum is empty.
            for (int j = 0; j < lags; ++j) r[first + j] = 0.0f;
        } else {
            const paired_source y{x, tail, first, tail_origin, n - 2 * W + 1 - first};
            paired_group<lane, most>(x, y, n - first, vectors, lags, r + first);
        }
        first += W * vectors;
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

// The shared-load form (AVX-512, W / 2 <= M < W): vector v's ahead sum reads
// rho at W v + j and vector v + 1's behind sum at W (v + 1) - j', the same
// window when j + j' = W. So the sums run boundary by boundary: at boundary
// b, the ahead sum of vector b - 1 and the behind sum of vector b, from the
// windows W b - W .. W b - 1, each loaded once for both (M known when built,
// so that the compiler keeps each window in a register between its two
// uses). Each sum still adds its own terms in ascending j.
// Step j of a boundary. Window k is rho from base - W + k: term k of the
// ahead sum and term W - k of the behind one, loaded at its first use and
// held in a register for the second.
template <typename lane, int M, bool ahead_too, bool behind_too, int j>
VELMARN_INLINE void residual_step(const lane* hv, const float* base, lane* window, lane& ahead, lane& behind) {
    constexpr int W = lanes_of<lane>;
    if constexpr (ahead_too) {
        // Window j, unless the behind sum took it at step W - j < j.
        if constexpr (!(behind_too && W - j >= 1 && W - j <= M && W - j < j)) {
            load(window[j], base - W + j);
            in_register(window[j]);
        }
        const lane product = hv[j] * window[j];
        ahead = ahead + product;
    }
    if constexpr (behind_too && j > 0) {
        // Window W - j, unless the ahead sum took it at step W - j <= j.
        if constexpr (!(ahead_too && W - j <= M && W - j <= j)) {
            load(window[W - j], base - j);
            in_register(window[W - j]);
        }
        const lane product = hv[j] * window[W - j];
        behind = behind + product;
    }
}

template <typename lane, int M, bool ahead_too, bool behind_too, int... j>
VELMARN_INLINE void residual_steps(const lane* hv, const float* base, lane& ahead, lane& behind,
                                   std::integer_sequence<int, j...>) {
    lane window[lanes_of<lane>];
    ahead = lane{};
    behind = lane{};
    (residual_step<lane, M, ahead_too, behind_too, j>(hv, base, window, ahead, behind), ...);
}

// At boundary b (base = at + W b): the ahead sum of vector b - 1 and the
// behind sum of vector b.
template <typename lane, int M, bool ahead_too, bool behind_too>
VELMARN_INLINE void residual_boundary(const lane* hv, const float* base, lane& ahead, lane& behind) {
    residual_steps<lane, M, ahead_too, behind_too>(hv, base, ahead, behind, std::make_integer_sequence<int, M + 1>{});
}

// Both sums of the single vector at `at` (the shifted last one).
template <typename lane, int M>
VELMARN_INLINE void residual_lone_vector(const lane* hv, const float* at, float* out) {
    constexpr int W = lanes_of<lane>;
    lane ahead, behind, unused;
    residual_boundary<lane, M, true, false>(hv, at + W, ahead, unused);
    residual_boundary<lane, M, false, true>(hv, at, unused, behind);
    const lane sum = ahead + behind;
    std::memcpy(out, &sum, sizeof sum);
}

template <typename lane, int M>
VELMARN_INLINE void residual_shared(const float* h, const float* at, int count, float* out) {
    constexpr int W = lanes_of<lane>;
    const int whole = count / W;
    lane hv[M + 1];
    for (int j = 0; j <= M; ++j) broadcast(hv[j], h + j);
    // The shifted vector first, so that its chains of adds overlap the
    // boundaries' ones.
    if (count % W != 0) residual_lone_vector<lane, M>(hv, at + count - W, out + count - W);
    lane ahead, behind, carried;
    residual_boundary<lane, M, false, true>(hv, at, ahead, carried);
    for (int b = 1; b < whole; ++b) {
        residual_boundary<lane, M, true, true>(hv, at + W * b, ahead, behind);
        const lane sum = ahead + carried;
        std::memcpy(out + W * (b - 1), &sum, sizeof sum);
        carried = behind;
    }
    residual_boundary<lane, M, true, false>(hv, at + W * whole, ahead, behind);
    const lane sum = ahead + carried;
    std::memcpy(out + W * (whole - 1), &sum, sizeof sum);
}

// ---- The paths ------------------------------------------------------------

// The scalar form: the baseline's body at one lane.
VELMARN_SCALAR_FORM void lag_products_scalar(const float* x, int n, int last_lag, float* r) {
    straight_lag_products<float, 8>(x, n, last_lag, r);
}

VELMARN_SCALAR_FORM void residual_scalar(const float* h, int M, const float* rho, int first_lag, int count, float* out) {
    residual_with<float, 4>(h, M, rho, first_lag, count, out);
}

void lag_products_baseline(const float* x, int n, int last_lag, float* r) {
    straight_lag_products<lane4, 8>(x, n, last_lag, r);
}

void residual_baseline(const float* h, int M, const float* rho, int first_lag, int count, float* out) {
    residual_with<lane4, 4>(h, M, rho, first_lag, count, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VELMARN_X86_PATHS 1

// Up to 6 pairs (12 vectors) a group, as many as the 16 registers hold
// beside the two loads of y and the broadcast of x.
__attribute__((target("avx2"))) void lag_products_avx2(const float* x, int n, int last_lag, float* r) {
    paired_lag_products<lane8, 6>(x, n, last_lag, r);
}

__attribute__((target("avx2"))) void residual_avx2(const float* h, int M, const float* rho, int first_lag,
                                                   int count, float* out) {
    residual_with<lane8, 4>(h, M, rho, first_lag, count, out);
}

// Up to 14 pairs (28 vectors, 448 lags) a group: their sums, the two loads
// of y and the broadcast of x fill the 32 registers.
__attribute__((target("avx512f"))) void lag_products_avx512(const float* x, int n, int last_lag, float* r) {
    paired_lag_products<lane16, 14>(x, n, last_lag, r);
}

__attribute__((target("avx512f"))) void residual_avx512(const float* h, int M, const float* rho, int first_lag,
                                                        int count, float* out) {
    if (count >= 16) {
        const float* at = rho + first_lag;
        switch (M) {
            case 8: residual_shared<lane16, 8>(h, at, count, out); return;
            case 9: residual_shared<lane16, 9>(h, at, count, out); return;
            case 10: residual_shared<lane16, 10>(h, at, count, out); return;
            case 11: residual_shared<lane16, 11>(h, at, count, out); return;
            case 12: residual_shared<lane16, 12>(h, at, count, out); return;
            case 13: residual_shared<lane16, 13>(h, at, count, out); return;
            case 14: residual_shared<lane16, 14>(h, at, count, out); return;
            case 15: residual_shared<lane16, 15>(h, at, count, out); return;
            default: break;
        }
    }
    residual_with<lane16, 8>(h, M, rho, first_lag, count, out);
}

#endif

}  // namespace

void lag_products_on(kernel_path path, const float* x, int n, int last_lag, float* r) {
    switch (runnable_kernel_path(path)) {
        case kernel_path::scalar: lag_products_scalar(x, n, last_lag, r); return;
#ifdef VELMARN_X86_PATHS
        case kernel_path::avx512: lag_products_avx512(x, n, last_lag, r); return;
        case kernel_path::avx2: lag_products_avx2(x, n, last_lag, r); return;
#endif
        default: lag_products_baseline(x, n, last_lag, r); return;
    }
}

void residual_lag_sums_on(kernel_path path, const float* h, int M, const float* rho, int first_lag, int count,
                          float* out) {
    switch (runnable_kernel_path(path)) {
        case kernel_path::scalar: residual_scalar(h, M, rho, first_lag, count, out); return;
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
