// The candidates' blend and peak marks on AVX-512F: 64-byte vectors.
#include "analysis/candidate_kernels.hpp"

#if defined(__x86_64__)
// Everything below on this path, the one body's instantiations included (the
// pragma for GCC; clang takes each function's own target attribute).
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
#include <immintrin.h>

#include "analysis/candidate_kernel_bodies.hpp"

__attribute__((target("avx512f"))) void blend_curve_avx512(const float* residual, const float* signal,
                                                           const float* gain, float v, float w, int lags,
                                                           float* curve) {
    blend_body(residual, signal, gain, v, w, lags, curve);
}

namespace {

// A lane mask's bits: one per lane whose mask is set.
struct mask_bits {
#if defined(__clang__)
    // clang inlines no function of a wider target into the one body's
    // generic steps, so there (the fuzzing build) the bits go lane by lane.
    VELMARN_INLINE unsigned operator()(const int_lane16& mask) const {
        unsigned bits = 0;
        for (int k = 0; k < 16; ++k) bits |= (mask[k] != 0 ? 1u : 0u) << k;
        return bits;
    }
#else
    __attribute__((target("avx512f"))) VELMARN_INLINE unsigned operator()(const int_lane16& mask) const {
        const __m512i lanes = reinterpret_cast<__m512i>(mask);
        return _mm512_test_epi32_mask(lanes, lanes);
    }
#endif
};

}  // namespace

__attribute__((target("avx512f"))) void mark_peaks_avx512(const float* C, int lags, float floor,
                                                          std::uint64_t* marks) {
    mark_peaks_body<lane16>(C, lags, floor, marks, mask_bits{});
}
#if !defined(__clang__)
#pragma GCC pop_options
#endif
#endif
