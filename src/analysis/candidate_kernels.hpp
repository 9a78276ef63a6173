// The kernels of the pitch candidates (pitch_candidates.hpp), each on every
// instruction-set path of simd_path.hpp and each path giving the same bits:
//
//   blend        the curve whose peaks are the candidates, many lags at once;
//   peak marks   one bit per lag where the curve has a local maximum;
//   refinement   the kept peaks' parabolas, lags, F0s, log2 lags and
//                strengths with harmonic consistency, eight peaks side by
//                side on AVX2 (also the AVX-512 path's: eight peaks fill
//                32 bytes).
//
// The blend and the marks are one body each on the lane types of
// simd_lanes.hpp; the refinement's wide form is written by hand
// (candidate_kernels_avx2.cpp), and its scalar form is the plain one.
#pragma once

#include <cstdint>

#include "analysis/correlation.hpp"
#include "analysis/peak_refinement.hpp"
#include "analysis/simd_path.hpp"

// The widest group of lags the marks read past the range.
constexpr int widest_mark_group = 16;

// The curve's lags: curve[i] = v residual[i] + w S[i], S[i] = signal[i]
// gain[i] (or v residual[i] alone when signal is null), i = 0..lags - 1.
inline void blend_curve_on(kernel_path path, const float* residual, const float* signal, const float* gain,
                           float v, float w, int lags, float* curve);

// Sets bit i % 64 of marks[i / 64] where lag min_lag + i is an interior
// local maximum of C at or above floor, and clears every other bit: the one
// peak rule, C[i] >= floor, C[i] >= C[i - 1] and C[i] > C[i + 1] (a flat
// top counts at its last lag), neither end of the range. Returns the number
// of words. C[-1] to C[lags + widest_mark_group] are read; only C[0] to
// C[lags - 1] decide a mark.
inline int mark_peaks_on(kernel_path path, const float* C, int lags, float floor, std::uint64_t* marks);

// ---- The refinement of the kept peaks -------------------------------------

// The numbers both forms of the refinement share: namespace
// peak_refinement in peak_refinement.hpp.


// What the refinement reads of a frame. signal and gain are null without the
// signal curve; log2_lag may be null (then std::log2).
struct kept_peaks_in {
    const float* C;          // the curve, lag min_lag + i at C[i]
    const float* signal;     // norm_autocorr(L), lag L at [L - min_lag]
    const float* gain;       // 1 / ww(L)^2, the same
    const float* log2_lag;   // log2(L), the same
    int min_lag, lags;
    float signal_lag;        // how far the reported lag moves to the signal curve's parabola, 0 to 1
    float harmonic_weight;
    int harmonic_multiples;
    float sample_freq;
};

// The kept peaks' values, by the order the selection left them.
struct kept_peaks_out {
    float lag[max_voiced_candidates];        // reported
    float f0[max_voiced_candidates];
    float minus_log2_lag[max_voiced_candidates];   // of the path's lag (the blend's parabola)
    float strength[max_voiced_candidates];
};

// The peaks at index[0..count) (count at most max_voiced_candidates), on
// path: the side-by-side form where the path and the frame admit it
// (refines_side_by_side), else the scalar one.
inline void refine_kept_peaks_on(kernel_path path, const kept_peaks_in& in, const int* index, int count,
                                 kept_peaks_out& out);

// Whether the side-by-side form refines the frame's peaks on path: AVX2 or
// AVX-512, the signal curve present, two multiples, the table of log2 lags
// with its series valid, and room to read two lags past the range in the
// estimator's arrays (which hold lag_capacity lags).
inline bool refines_side_by_side(kernel_path path, const kept_peaks_in& in, int count);

// The scalar form and the side-by-side one (index holds eight peaks, those
// past count any kept peak's; x86-64 only).
void refine_kept_peaks_scalar(const kept_peaks_in& in, const int* index, int count, kept_peaks_out& out);
void refine_kept_peaks_avx2(const kept_peaks_in& in, const int* index, kept_peaks_out& out);

// The paths' own forms of the blend and the marks (candidate_kernels_*.cpp).
void blend_curve_baseline(const float* residual, const float* signal, const float* gain, float v, float w, int lags,
                          float* curve);
void blend_curve_avx2(const float* residual, const float* signal, const float* gain, float v, float w, int lags,
                      float* curve);
void blend_curve_avx512(const float* residual, const float* signal, const float* gain, float v, float w, int lags,
                        float* curve);
void mark_peaks_baseline(const float* C, int lags, float floor, std::uint64_t* marks);
void mark_peaks_avx2(const float* C, int lags, float floor, std::uint64_t* marks);
void mark_peaks_avx512(const float* C, int lags, float floor, std::uint64_t* marks);
void blend_curve_scalar(const float* residual, const float* signal, const float* gain, float v, float w, int lags,
                        float* curve);
void mark_peaks_scalar(const float* C, int lags, float floor, std::uint64_t* marks);

// ---- The choice of a path's form (inline: called for every frame) ----------

inline bool refines_side_by_side(kernel_path path, const kept_peaks_in& in, int count) {
    const kernel_path runs = runnable_kernel_path(path);
    return (runs == kernel_path::avx2 || runs == kernel_path::avx512) && in.signal &&
           in.harmonic_multiples == peak_refinement::side_by_side_multiples && in.log2_lag &&
           in.min_lag >= peak_refinement::series_lowest_lag && count > 0 &&
           in.min_lag + in.lags < lag_capacity && in.lags + 1 < lag_capacity;
}

inline void refine_kept_peaks_on(kernel_path path, const kept_peaks_in& in, const int* index, int count,
                          kept_peaks_out& out) {
#if defined(__x86_64__)
    if (refines_side_by_side(path, in, count)) {
        int lanes[max_voiced_candidates];
        for (int k = 0; k < max_voiced_candidates; ++k) lanes[k] = index[k < count ? k : 0];
        refine_kept_peaks_avx2(in, lanes, out);
        return;
    }
#endif
    refine_kept_peaks_scalar(in, index, count, out);
}

inline void blend_curve_on(kernel_path path, const float* residual, const float* signal, const float* gain, float v,
                    float w, int lags, float* curve) {
    switch (runnable_kernel_path(path)) {
        case kernel_path::scalar: return blend_curve_scalar(residual, signal, gain, v, w, lags, curve);
#if defined(__x86_64__)
        case kernel_path::avx512: return blend_curve_avx512(residual, signal, gain, v, w, lags, curve);
        case kernel_path::avx2: return blend_curve_avx2(residual, signal, gain, v, w, lags, curve);
#endif
        default: return blend_curve_baseline(residual, signal, gain, v, w, lags, curve);
    }
}

inline int mark_peaks_on(kernel_path path, const float* C, int lags, float floor, std::uint64_t* marks) {
    switch (runnable_kernel_path(path)) {
        case kernel_path::scalar: mark_peaks_scalar(C, lags, floor, marks); break;
#if defined(__x86_64__)
        case kernel_path::avx512: mark_peaks_avx512(C, lags, floor, marks); break;
        case kernel_path::avx2: mark_peaks_avx2(C, lags, floor, marks); break;
#endif
        default: mark_peaks_baseline(C, lags, floor, marks); break;
    }
    // Neither end of the range is an interior maximum, nor is anything past it.
    marks[0] &= ~std::uint64_t{1};
    const int last = lags - 1;
    marks[last / 64] &= (std::uint64_t{1} << (last % 64)) - 1;
    return (lags + 63) / 64;
}
