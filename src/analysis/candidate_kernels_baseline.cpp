// The candidates' blend and peak marks on the baseline path: 16-byte
// vectors (SSE2 on x86-64, NEON on ARM).
#include "analysis/candidate_kernels.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/candidate_kernel_bodies.hpp"

void blend_curve_baseline(const float* residual, const float* signal, const float* gain, float v, float w, int lags,
                          float* curve) {
    blend_body(residual, signal, gain, v, w, lags, curve);
}

void mark_peaks_baseline(const float* C, int lags, float floor, std::uint64_t* marks) {
    mark_peaks_body<lane4>(C, lags, floor, marks, [](const int_lane4& mask) {
#if defined(__SSE2__)
        return _mm_movemask_ps(reinterpret_cast<__m128>(mask));
#else
        int bits = 0;
        for (int j = 0; j < 4; ++j) bits |= (mask[j] & 1) << j;
        return bits;
#endif
    });
}
