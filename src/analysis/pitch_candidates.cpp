#include "analysis/pitch_candidates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "analysis/lag_products.hpp"

namespace {

// A peak's rank as one integer, larger first: its value's bits made to
// order as integers (sign and magnitude to two's complement order), then
// the shorter lag of equal values. Ranking by integers needs no branch on
// which of two peaks is higher.
std::uint64_t rank_key(float value, int index) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return (static_cast<std::uint64_t>(bits) << 32) | (0xffffffffu - static_cast<std::uint32_t>(index));
}

int index_of(std::uint64_t key) { return static_cast<int>(0xffffffffu - static_cast<std::uint32_t>(key)); }

// log2 of the fractional lag min_lag + i + offset: from the run's table of
// whole lags, log2(L) + log2(1 + x) with x = offset / L (|x| <= 1/32 for
// lags from 16) by its series to x^3, which is within 4e-7 octave.
float log2_of_lag(const frame_observation& observation, int i, float offset) {
    const float L = static_cast<float>(observation.min_lag + i);
    if (!observation.log2_lag || observation.min_lag < 16) return std::log2(L + offset);
    const float x = offset / L;
    constexpr float inverse_ln2 = 1.4426950408889634f;
    return observation.log2_lag[i] + inverse_ln2 * x * (1.0f - x * (0.5f - x * (1.0f / 3.0f)));
}

// A power of two below the noise share of a frame margin_db above the
// floor, 10^(-margin_db / 10) = 2^(-margin_db log2(10) / 10): a frame with a
// smaller share lies further above the floor than the margin.
// Built from its exponent bits, without a library call.
float floor_share_bound(float margin_db) {
    constexpr float octaves_per_db = 0.33219281f;   // log2(10) / 10
    const float octaves = margin_db * octaves_per_db;
    if (!(octaves < 100.0f)) return 0.0f;
    const int exponent = static_cast<int>(octaves) + 1;   // octaves >= 0: truncation is the floor
    return std::bit_cast<float>(static_cast<std::uint32_t>(127 - exponent) << 23);
}

// sum / terms; a power of two as a multiplication by its reciprocal, which
// is exact and rounds alike.
inline float mean_of(float sum, int terms) {
    switch (terms) {
        case 1: return sum;
        case 2: return sum * 0.5f;
        case 4: return sum * 0.25f;
        default: return sum / static_cast<float>(terms);
    }
}

// Room before the curve for the marks' lanes to read the lag before it.
constexpr int curve_origin = 4;

// The curve's lags: curve[i] = v residual[i] + w S[i], S[i] = signal[i]
// gain[i] (or v residual[i] alone without S). Each lag rounds alike however
// many lanes the compiler runs at a time, so the wider paths differ only in
// speed.
inline void blend(const float* residual, const float* signal, const float* gain, float v, float w, int lags,
                  float* curve) {
    if (signal)
        for (int i = 0; i < lags; ++i) curve[i] = v * residual[i] + w * (signal[i] * gain[i]);
    else
        for (int i = 0; i < lags; ++i) curve[i] = v * residual[i];
}

// Sets bit i % 64 of marks[i / 64] for lags i = 0..lags - 1 where lag
// min_lag + i is a local maximum of C at or above floor: C[i] >= C[i - 1]
// and C[i] > C[i + 1] (a flat top counts at its last lag). The lanes run in
// whole groups of `group` lags, reading C up to C[lags + group]; the marks
// from lag lags - 1 on are the caller's to clear. Each lane compares as one
// lag alone would. MARK_GROUP(at) gives the bits of the group at C + at.
#define VELMARN_MARK_ALL(group, MARK_GROUP)                                          \
    static_assert(64 % (group) == 0, "a group lies within one word");              \
    for (int first = 0, w = 0; first < lags; first += 64, ++w) {                   \
        std::uint64_t word = 0;                                                    \
        for (int i = first; i < first + 64 && i < lags; i += (group))              \
            word |= static_cast<std::uint64_t>(MARK_GROUP(C + i)) << (i - first); \
        marks[w] = word;                                                           \
    }

#if defined(__SSE2__)
void mark_peaks_sse2(const float* C, int lags, float floor, std::uint64_t* marks) {
    const __m128 level = _mm_set1_ps(floor);
#define VELMARN_MARK_SSE2(at)                                                                                 \
    _mm_movemask_ps(_mm_and_ps(_mm_and_ps(_mm_cmpge_ps(_mm_loadu_ps(at), level),                             \
                                          _mm_cmpge_ps(_mm_loadu_ps(at), _mm_loadu_ps((at) - 1))),            \
                               _mm_cmpgt_ps(_mm_loadu_ps(at), _mm_loadu_ps((at) + 1))))
    VELMARN_MARK_ALL(4, VELMARN_MARK_SSE2)
#undef VELMARN_MARK_SSE2
}
#else
void mark_peaks_scalar(const float* C, int lags, float floor, std::uint64_t* marks) {
#define VELMARN_MARK_ONE(at) (((at)[0] >= floor) & ((at)[0] >= (at)[-1]) & ((at)[0] > (at)[1]))
    VELMARN_MARK_ALL(1, VELMARN_MARK_ONE)
#undef VELMARN_MARK_ONE
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) void blend_avx2(const float* residual, const float* signal, const float* gain,
                                                float v, float w, int lags, float* curve) {
    blend(residual, signal, gain, v, w, lags, curve);
}
__attribute__((target("avx512f"))) void blend_avx512(const float* residual, const float* signal, const float* gain,
                                                     float v, float w, int lags, float* curve) {
    blend(residual, signal, gain, v, w, lags, curve);
}

__attribute__((target("avx2"))) void mark_peaks_avx2(const float* C, int lags, float floor, std::uint64_t* marks) {
    const __m256 level = _mm256_set1_ps(floor);
#define VELMARN_MARK_AVX2(at)                                                                            \
    _mm256_movemask_ps(_mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_loadu_ps(at), level, _CMP_GE_OQ), \
                                                   _mm256_cmp_ps(_mm256_loadu_ps(at),                     \
                                                                 _mm256_loadu_ps((at) - 1), _CMP_GE_OQ)), \
                                     _mm256_cmp_ps(_mm256_loadu_ps(at), _mm256_loadu_ps((at) + 1), _CMP_GT_OQ)))
    VELMARN_MARK_ALL(8, VELMARN_MARK_AVX2)
#undef VELMARN_MARK_AVX2
}
__attribute__((target("avx512f"))) void mark_peaks_avx512(const float* C, int lags, float floor,
                                                          std::uint64_t* marks) {
    const __m512 level = _mm512_set1_ps(floor);
#define VELMARN_MARK_AVX512(at)                                                                 \
    (_mm512_cmp_ps_mask(_mm512_loadu_ps(at), level, _CMP_GE_OQ) &                               \
     _mm512_cmp_ps_mask(_mm512_loadu_ps(at), _mm512_loadu_ps((at) - 1), _CMP_GE_OQ) &            \
     _mm512_cmp_ps_mask(_mm512_loadu_ps(at), _mm512_loadu_ps((at) + 1), _CMP_GT_OQ))
    VELMARN_MARK_ALL(16, VELMARN_MARK_AVX512)
#undef VELMARN_MARK_AVX512
}
#endif

void blend_curve(const float* residual, const float* signal, const float* gain, float v, float w, int lags,
                 float* curve) {
#if defined(__x86_64__)
    switch (widest_kernel_path()) {
        case kernel_path::avx512: return blend_avx512(residual, signal, gain, v, w, lags, curve);
        case kernel_path::avx2: return blend_avx2(residual, signal, gain, v, w, lags, curve);
        default: break;
    }
#endif
    blend(residual, signal, gain, v, w, lags, curve);
}

// The widest group of lags the marks read past the range.
constexpr int widest_group = 16;

// Sets bit i % 64 of marks[i / 64] where lag min_lag + i is an interior local
// maximum of C at or above floor, and clears every other bit; returns the
// number of words. C[-1] to C[lags + widest_group] are read; only C[0] to
// C[lags - 1] decide a mark.
int mark_peaks(const float* C, int lags, float floor, std::uint64_t* marks) {
#if defined(__x86_64__)
    switch (widest_kernel_path()) {
        case kernel_path::avx512: mark_peaks_avx512(C, lags, floor, marks); break;
        case kernel_path::avx2: mark_peaks_avx2(C, lags, floor, marks); break;
        default: mark_peaks_sse2(C, lags, floor, marks); break;
    }
#elif defined(__SSE2__)
    mark_peaks_sse2(C, lags, floor, marks);
#else
    mark_peaks_scalar(C, lags, floor, marks);
#endif
#undef VELMARN_MARK_ALL
    // Neither end of the range is an interior maximum, nor is anything past it.
    marks[0] &= ~std::uint64_t{1};
    const int last = lags - 1;
    marks[last / 64] &= (std::uint64_t{1} << (last % 64)) - 1;
    return (lags + 63) / 64;
}

#if defined(__x86_64__)
// refine_peak in eight lanes, each as one peak alone: the flat tops and the
// limits of the offset by selects instead of branches.
struct refined_lanes {
    __m256 offset, value;
};
__attribute__((target("avx2"))) inline refined_lanes refine_lanes(__m256 before, __m256 peak, __m256 after) {
    const __m256 curvature = _mm256_add_ps(_mm256_sub_ps(before, _mm256_mul_ps(_mm256_set1_ps(2.0f), peak)), after);
    const __m256 rise = _mm256_sub_ps(before, after);
    __m256 offset = _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), rise), curvature);
    const __m256 half = _mm256_set1_ps(0.5f), minus_half = _mm256_set1_ps(-0.5f);
    offset = _mm256_blendv_ps(offset, half, _mm256_cmp_ps(offset, half, _CMP_GT_OQ));
    offset = _mm256_blendv_ps(offset, minus_half, _mm256_cmp_ps(offset, minus_half, _CMP_LT_OQ));
    const __m256 value = _mm256_sub_ps(peak, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.25f), rise), offset));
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

// The kept peaks' refinement, lag, F0, log2 of the lag and strength as the
// loop of extract_candidates finds them, for the peaks at index[0..count)
// side by side, each lane as that loop computes one peak (two multiples in
// harmonic consistency, the table of log2 of whole lags). index holds eight
// lags, those past count any peak's. Each array is read from one lag before
// to two lags after a lag it is read at.
struct kept_peaks_in {
    const float* C;
    const float* signal;
    const float* gain;
    const float* log2_lag;
    int min_lag, lags;
    float signal_lag, harmonic_weight, sample_freq;
};
__attribute__((target("avx2"))) void kept_peaks_avx2(const kept_peaks_in& in, const int* index, float* lag,
                                                     float* f0, float* log2_lag, float* strength) {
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
    _mm256_storeu_ps(lag, reported_lag);
    _mm256_storeu_ps(f0, _mm256_div_ps(_mm256_set1_ps(in.sample_freq), reported_lag));
    // log2_of_lag's series.
    const __m256 x = _mm256_div_ps(refined.offset, whole);
    const __m256 series = _mm256_mul_ps(
        _mm256_mul_ps(_mm256_set1_ps(1.4426950408889634f), x),
        _mm256_sub_ps(_mm256_set1_ps(1.0f),
                      _mm256_mul_ps(x, _mm256_sub_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(x, _mm256_set1_ps(1.0f / 3.0f))))));
    const __m256 table = _mm256_setr_ps(in.log2_lag[index[0]], in.log2_lag[index[1]], in.log2_lag[index[2]],
                                        in.log2_lag[index[3]], in.log2_lag[index[4]], in.log2_lag[index[5]],
                                        in.log2_lag[index[6]], in.log2_lag[index[7]]);
    _mm256_storeu_ps(log2_lag, _mm256_xor_ps(_mm256_add_ps(table, series), _mm256_set1_ps(-0.0f)));
    // Harmonic consistency at twice and three times the lag, as far as the
    // range reaches (a lane out of it reads its own peak's lags instead).
    const __m256 zero = _mm256_setzero_ps();
    __m256 sum = zero, first_reaches = zero, both_reach = zero;
    __m256i reaches = _mm256_set1_epi32(-1);
    for (int m = 2; m <= 3; ++m) {
        const __m256i j = _mm256_sub_epi32(
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(static_cast<float>(m)), path_lag), _mm256_set1_ps(0.5f))),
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
    const __m256 mean = _mm256_blendv_ps(sum, _mm256_mul_ps(sum, _mm256_set1_ps(0.5f)), both_reach);
    __m256 s = refined.value;
    s = _mm256_blendv_ps(s, _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(in.harmonic_weight), _mm256_sub_ps(mean, s))),
                         first_reaches);
    const __m256 one = _mm256_set1_ps(1.0f);
    _mm256_storeu_ps(strength, _mm256_blendv_ps(one, s, _mm256_cmp_ps(s, one, _CMP_LT_OQ)));
}
#endif

}  // namespace

void extract_candidates(const frame_observation& observation, const tracker_parameters& parameters,
                        int sample_freq, frame_candidates& out) {
    extract_candidates_on(widest_kernel_path(), observation, parameters, sample_freq, out);
}

void extract_candidates_on(kernel_path path, const frame_observation& observation,
                           const tracker_parameters& parameters, int sample_freq, frame_candidates& out) {
    const bool wide = path != kernel_path::baseline && kernel_path_available(path);
    out.voiced_count = 0;
    out.level = observation.centre_level > 0 ? observation.centre_level : observation.Ampl;
    out.noise_share = observation.noise_share;
    const int lags = observation.max_lag - observation.min_lag + 1;
    if (!observation.analysed || !observation.residual_corr || lags < 3 || lags > 640 || !(observation.vvv > 0.0f)) {
        out.unvoiced_strength = 1.0f;
        out.unvoiced_cost = -1.0f;
        return;
    }
    // The curve whose peaks are the candidates: the blend of C and S, at
    // [curve_origin + i] for lag min_lag + i, with room for the lanes of
    // the peak marks to read one lag either side of the range.
    alignas(16) float curve_store[curve_origin + 640 + widest_group + 1];
    float* const curve = curve_store + curve_origin;
    const float* residual = observation.residual_corr;
    const float* signal = observation.norm_autocorr;
    const float* gain = observation.inverse_ww_squared;
    const bool has_signal = signal && gain;
    if (has_signal && parameters.signal_weight > 0.0f) {
        const float w = parameters.signal_weight, v = (1.0f - parameters.signal_weight) / observation.vvv;
        // A residual curve far above 1 (its top is C_MAX) is no correlation
        // but an ill-conditioned prediction (vvv near 0, as for a recording
        // with little in its top band): then the signal curve alone.
        if (observation.C_MAX > parameters.residual_limit) {
            for (int i = 0; i < lags; ++i) curve[i] = signal[i] * gain[i];
        } else {
            blend_curve(residual, signal, gain, v, w, lags, curve);
        }
    } else {
        blend_curve(residual, nullptr, nullptr, 1.0f / observation.vvv, 0.0f, lags, curve);
    }
    // Read by the marks' lanes, never marked.
    curve[-1] = 0.0f;
    for (int i = lags; i <= lags + widest_group; ++i) curve[i] = 0.0f;
    const float* C = curve;
    // Interior local maxima only: a rise at the end of the range is the
    // flank of a peak outside it. The highest sampled peaks are kept, then
    // refined and put in order of refined strength.
    // Peaks are marked without branches as one bit per lag, many lags side
    // by side (a noisy curve has a peak every few lags, which no branch
    // predictor foresees), then gathered a word at a time, and only then
    // ranked.
    std::uint64_t marks[640 / 64];
    const int words = mark_peaks(C, lags, parameters.peak_floor, marks);
    std::uint64_t peaks[320];   // rank keys; local maxima are at least two lags apart
    int peak_count = 0;
    for (int w = 0; w < words; ++w)
        for (std::uint64_t word = marks[w]; word; word &= word - 1) {
            const int i = 64 * w + std::countr_zero(word);
            peaks[peak_count++] = rank_key(C[i], i);
        }
    if (peak_count > max_voiced_candidates) {
        std::nth_element(peaks, peaks + max_voiced_candidates - 1, peaks + peak_count, std::greater<>());
        peak_count = max_voiced_candidates;
    }
    // The kept peaks' values, a number at a time in arrays of their own, in
    // the order the selection left them, and their order by refined
    // strength (whole candidates copied about as they are placed would be
    // read back wider than they were written, which waits for the stores).
    float found_lag[max_voiced_candidates], found_f0[max_voiced_candidates];
    float found_log2_lag[max_voiced_candidates], found_strength[max_voiced_candidates];
    int order[max_voiced_candidates];
    // How far a candidate's reported lag moves to the signal curve's own.
    float signal_lag = 0.0f;
    if (has_signal && observation.noise_share > 0.0f && parameters.signal_lag_share > 0.0f) {
        signal_lag = observation.noise_share / parameters.signal_lag_share;
        signal_lag = signal_lag > 1.0f ? 1.0f : signal_lag;
    }
    bool side_by_side = false;
#if !defined(__x86_64__)
    (void)wide;
#else
    // Eight peaks side by side, for the usual parameters.
    if (wide && has_signal && parameters.harmonic_weight > 0.0f &&
        parameters.harmonic_multiples == 2 && observation.log2_lag && observation.min_lag >= 16 && peak_count > 0 &&
        observation.max_lag + 1 < 640 && lags + 1 < 640) {
        int index[max_voiced_candidates];
        for (int k = 0; k < max_voiced_candidates; ++k) index[k] = index_of(peaks[k < peak_count ? k : 0]);
        const kept_peaks_in in{C, signal, gain, observation.log2_lag, observation.min_lag, lags,
                               signal_lag, parameters.harmonic_weight, static_cast<float>(sample_freq)};
        kept_peaks_avx2(in, index, found_lag, found_f0, found_log2_lag, found_strength);
        side_by_side = true;
    }
#endif
    for (int k = 0; k < peak_count && !side_by_side; ++k) {
        const int i = index_of(peaks[k]);
        const refined_peak refined = refine_peak(C[i - 1], C[i], C[i + 1]);
        const float path_lag = static_cast<float>(observation.min_lag + i) + refined.offset;
        // The path goes by the blend's lag (path_lag), the reported one
        // moves towards the signal curve's own parabola.
        float reported = refined.offset;
        if (signal_lag > 0.0f) {
            const float own = refine_peak(signal[i - 1] * gain[i - 1], signal[i] * gain[i], signal[i + 1] * gain[i + 1]).offset;
            reported += signal_lag * (own - reported);
        }
        const float lag = static_cast<float>(observation.min_lag + i) + reported;
        found_lag[k] = lag;
        found_f0[k] = static_cast<float>(sample_freq) / lag;
        found_log2_lag[k] = -log2_of_lag(observation, i, refined.offset);   // log2(sample_freq) added below
        // Harmonic consistency: the signal curve at the candidate's
        // multiples, each the highest of the three lags nearest to it (the
        // rounding and a gliding period move it by a lag).
        float strength = refined.value;
        if (parameters.harmonic_weight > 0.0f && has_signal) {
            float sum = 0.0f;
            int terms = 0;
            for (int m = 2; m <= parameters.harmonic_multiples + 1; ++m) {
                const int j = static_cast<int>(m * path_lag + 0.5f) - observation.min_lag;
                if (j + 1 >= lags) break;
                // S(L) = norm_autocorr(L) / ww(L)^2, read at the three lags only.
                const float before = signal[j - 1] * gain[j - 1], at = signal[j] * gain[j],
                            after = signal[j + 1] * gain[j + 1];
                float best = at;
                best = before > best ? before : best;
                best = after > best ? after : best;
                sum += best;
                ++terms;
            }
            if (terms > 0) strength += parameters.harmonic_weight * (mean_of(sum, terms) - strength);
        }
        found_strength[k] = strength < 1.0f ? strength : 1.0f;
    }
    for (int k = 0; k < peak_count; ++k) {
        const float kept = found_strength[k];
        // In order of refined strength, peaks of equal strength in the order
        // of their rank keys, highest first.
        const std::uint64_t key = peaks[k];
        int position = k;
        while (position > 0 && (found_strength[order[position - 1]] < kept ||
                                (found_strength[order[position - 1]] == kept && peaks[order[position - 1]] < key))) {
            order[position] = order[position - 1];
            --position;
        }
        order[position] = k;
    }
    out.voiced_count = peak_count;
    // The lag cost counts from the strongest peak, so that it moves the
    // choice between peaks and not the voicing decision.
    if (out.voiced_count > 0) {
        const float log2_sample_freq =
            observation.rate == sample_freq ? observation.log2_rate : std::log2(static_cast<float>(sample_freq));
        const float strongest = found_log2_lag[order[0]];
        for (int k = 0; k < out.voiced_count; ++k) {
            const int at = order[k];
            pitch_candidate& candidate = out.voiced[k];
            candidate.lag = found_lag[at];
            candidate.f0 = found_f0[at];
            candidate.strength = found_strength[at];
            const float octaves_longer = strongest - found_log2_lag[at];
            candidate.cost = parameters.lag_cost_per_octave * octaves_longer - candidate.strength;
            candidate.log2_f0 = found_log2_lag[at] + log2_sample_freq;
        }
    }
    float unvoiced = parameters.voicing_threshold;
    // Frames further above the floor than the margin (most of them) need
    // no logarithm: nearness would be below 0.
    if (parameters.floor_weight > 0.0f && observation.noise_share > 0.0f &&
        (parameters.floor_margin_db <= 0.0f || observation.noise_share >= floor_share_bound(parameters.floor_margin_db))) {
        const float over_floor_db = -10.0f * std::log10(observation.noise_share);
        const float nearness = 1.0f - over_floor_db / parameters.floor_margin_db;
        if (nearness > 0.0f) unvoiced += parameters.floor_weight * (nearness < 1.0f ? nearness : 1.0f);
    }
    out.unvoiced_strength = unvoiced;
    out.unvoiced_cost = -unvoiced;
}
