// The refinement of the kept peaks on AVX2, written by hand: eight peaks
// side by side, each lane computing as refine_kept_peaks_scalar computes
// one peak (the parabola's flat tops and limits by selects, the table of
// log2 lags and its series, two multiples in harmonic consistency). Also
// the candidates' blend and peak marks on AVX2, from their one body.
#include "analysis/candidate_kernels.hpp"

#if defined(__x86_64__)
// Everything below on this path, the one body's instantiations included (the
// pragma for GCC; clang takes each function's own target attribute).
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include <immintrin.h>

#include "analysis/candidate_kernel_bodies.hpp"

namespace {

// refine_peak in eight lanes, each as one peak alone: the flat tops and the
// limits of the offset by selects instead of branches.
struct refined_lanes {
    __m256 offset, value;
};
__attribute__((target("avx2"))) inline refined_lanes refine_lanes(__m256 before, __m256 peak, __m256 after) {
    const __m256 curvature = _mm256_add_ps(_mm256_sub_ps(before, _mm256_mul_ps(_mm256_set1_ps(2.0f), peak)), after);
    const __m256 rise = _mm256_sub_ps(before, after);
    __m256 offset = _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(peak_refinement::parabola_half), rise), curvature);
    const __m256 half = _mm256_set1_ps(peak_refinement::offset_limit),
                 minus_half = _mm256_set1_ps(-peak_refinement::offset_limit);
    offset = _mm256_blendv_ps(offset, half, _mm256_cmp_ps(offset, half, _CMP_GT_OQ));
    offset = _mm256_blendv_ps(offset, minus_half, _mm256_cmp_ps(offset, minus_half, _CMP_LT_OQ));
    const __m256 value = _mm256_sub_ps(peak, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(peak_refinement::parabola_quarter), rise), offset));
    const __m256 bent = _mm256_cmp_ps(curvature, _mm256_setzero_ps(), _CMP_LT_OQ);
    return {_mm256_and_ps(offset, bent), _mm256_blendv_ps(peak, value, bent)};
}

// Eight windows of three values, row k of them in lanes 0 to 2 of rows[k],
// turned into three registers of eight lanes: before (lane k: rows[k][0]),
// at and after.
struct window_lanes {
    __m256 before, at, after;
};
__attribute__((target("avx2"))) inline window_lanes lanes_of_rows(const __m128* rows) {
    const __m256 a0 = _mm256_insertf128_ps(_mm256_castps128_ps256(rows[0]), rows[4], 1);
    const __m256 a1 = _mm256_insertf128_ps(_mm256_castps128_ps256(rows[1]), rows[5], 1);
    const __m256 a2 = _mm256_insertf128_ps(_mm256_castps128_ps256(rows[2]), rows[6], 1);
    const __m256 a3 = _mm256_insertf128_ps(_mm256_castps128_ps256(rows[3]), rows[7], 1);
    const __m256 t0 = _mm256_unpacklo_ps(a0, a1), t1 = _mm256_unpackhi_ps(a0, a1);
    const __m256 t2 = _mm256_unpacklo_ps(a2, a3), t3 = _mm256_unpackhi_ps(a2, a3);
    return {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0))};
}

// The signal curve S = signal * gain at the three lags from first[k] - 1
// in lane k (each product as one lag alone computes it; a fourth is read
// and not used).
__attribute__((target("avx2"))) inline window_lanes signal_windows(const float* signal, const float* gain,
                                                                   const int* first) {
    __m128 rows[max_voiced_candidates];
    for (int k = 0; k < max_voiced_candidates; ++k)
        rows[k] = _mm_mul_ps(_mm_loadu_ps(signal + first[k] - 1), _mm_loadu_ps(gain + first[k] - 1));
    return lanes_of_rows(rows);
}

// A lane mask's bits: one per lane whose mask is set.
struct mask_bits {
#if defined(__clang__)
    // clang inlines no function of a wider target into the one body's
    // generic steps, so there (the fuzzing build) the bits go lane by lane.
    VELMARN_INLINE unsigned operator()(const int_lane8& mask) const {
        unsigned bits = 0;
        for (int k = 0; k < 8; ++k) bits |= (mask[k] != 0 ? 1u : 0u) << k;
        return bits;
    }
#else
    __attribute__((target("avx2"))) VELMARN_INLINE unsigned operator()(const int_lane8& mask) const {
        return static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
    }
#endif
};

}  // namespace

__attribute__((target("avx2"))) void blend_curve_avx2(const float* residual, const float* signal, const float* gain,
                                                      float v, float w, int lags, float* curve) {
    blend_body(residual, signal, gain, v, w, lags, curve);
}

__attribute__((target("avx2"))) void mark_peaks_avx2(const float* C, int lags, float floor, std::uint64_t* marks) {
    mark_peaks_body<lane8>(C, lags, floor, marks, mask_bits{});
}

// The kept peaks' refinement, lag, F0, log2 of the lag and strength as the
// loop of extract_candidates finds them, for the peaks at index[0..count)
// side by side, each lane as that loop computes one peak (two multiples in
// harmonic consistency, the table of log2 of whole lags). index holds eight
// lags, those past count any peak's. Each array is read from one lag before
// to two lags after a lag it is read at.
__attribute__((target("avx2"))) void refine_kept_peaks_avx2(const kept_peaks_in& in, const int* index,
                                                            kept_peaks_out& out) {
    using namespace peak_refinement;
    const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
    __m128 rows[max_voiced_candidates];
    for (int k = 0; k < max_voiced_candidates; ++k) rows[k] = _mm_loadu_ps(in.C + index[k] - 1);
    const window_lanes curve = lanes_of_rows(rows);
    const refined_lanes refined = refine_lanes(curve.before, curve.at, curve.after);
    const __m256 whole = _mm256_cvtepi32_ps(_mm256_add_epi32(i, _mm256_set1_epi32(in.min_lag)));
    const __m256 path_lag = _mm256_add_ps(whole, refined.offset);
    __m256 reported = refined.offset;
    if (in.signal_lag > 0.0f) {
        const window_lanes own = signal_windows(in.signal, in.gain, index);
        reported = _mm256_add_ps(reported, _mm256_mul_ps(_mm256_set1_ps(in.signal_lag),
                                                         _mm256_sub_ps(refine_lanes(own.before, own.at, own.after).offset, reported)));
    }
    const __m256 reported_lag = _mm256_add_ps(whole, reported);
    _mm256_storeu_ps(out.lag, reported_lag);
    _mm256_storeu_ps(out.f0, _mm256_div_ps(_mm256_set1_ps(in.sample_freq), reported_lag));
    // log2_of_lag's series.
    const __m256 x = _mm256_div_ps(refined.offset, whole);
    const __m256 series = _mm256_mul_ps(
        _mm256_mul_ps(_mm256_set1_ps(inverse_ln2), x),
        _mm256_sub_ps(_mm256_set1_ps(1.0f),
                      _mm256_mul_ps(x, _mm256_sub_ps(_mm256_set1_ps(series_half), _mm256_mul_ps(x, _mm256_set1_ps(series_third))))));
    const __m256 table = _mm256_setr_ps(in.log2_lag[index[0]], in.log2_lag[index[1]], in.log2_lag[index[2]],
                                        in.log2_lag[index[3]], in.log2_lag[index[4]], in.log2_lag[index[5]],
                                        in.log2_lag[index[6]], in.log2_lag[index[7]]);
    _mm256_storeu_ps(out.minus_log2_lag, _mm256_xor_ps(_mm256_add_ps(table, series), _mm256_set1_ps(-0.0f)));
    // Harmonic consistency at twice and three times the lag, as far as the
    // range reaches (a lane out of it reads its own peak's lags instead).
    const __m256 zero = _mm256_setzero_ps();
    __m256 sum = zero, first_reaches = zero, both_reach = zero;
    __m256i reaches = _mm256_set1_epi32(-1);
    for (int m = 2; m <= 1 + side_by_side_multiples; ++m) {
        const __m256i j = _mm256_sub_epi32(
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(static_cast<float>(m)), path_lag), _mm256_set1_ps(rounding))),
            _mm256_set1_epi32(in.min_lag));
        reaches = _mm256_and_si256(reaches, _mm256_cmpgt_epi32(_mm256_set1_epi32(in.lags), _mm256_add_epi32(j, _mm256_set1_epi32(1))));
        alignas(32) int at[max_voiced_candidates];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_blendv_epi8(i, j, reaches));
        const window_lanes multiple = signal_windows(in.signal, in.gain, at);
        __m256 best = multiple.at;
        best = _mm256_blendv_ps(best, multiple.before, _mm256_cmp_ps(multiple.before, best, _CMP_GT_OQ));
        best = _mm256_blendv_ps(best, multiple.after, _mm256_cmp_ps(multiple.after, best, _CMP_GT_OQ));
        const __m256 in_range = _mm256_castsi256_ps(reaches);
        sum = _mm256_blendv_ps(sum, _mm256_add_ps(sum, best), in_range);
        if (m == 2) first_reaches = in_range; else both_reach = in_range;
    }
    const __m256 mean = _mm256_blendv_ps(sum, _mm256_mul_ps(sum, _mm256_set1_ps(mean_of_two)), both_reach);
    __m256 s = refined.value;
    s = _mm256_blendv_ps(s, _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(in.harmonic_weight), _mm256_sub_ps(mean, s))),
                         first_reaches);
    const __m256 one = _mm256_set1_ps(1.0f);
    _mm256_storeu_ps(out.strength, _mm256_blendv_ps(one, s, _mm256_cmp_ps(s, one, _CMP_LT_OQ)));
}
#if !defined(__clang__)
#pragma GCC pop_options
#endif
#endif
