// The one body of the blend and of the peak marks, on the lane types of
// simd_lanes.hpp, which every path's file instantiates at its own width
// (float for the scalar form). For candidate_kernels*.cpp only.
#pragma once

#include <cstdint>

#include "analysis/simd_lanes.hpp"

// curve[i] = v residual[i] + w (signal[i] gain[i]), or v residual[i]
// alone without signal. Each lag rounds alike however many lanes the
// compiler runs at a time.
VELMARN_INLINE void blend_body(const float* residual, const float* signal, const float* gain, float v, float w,
                               int lags, float* curve) {
    if (signal)
        for (int i = 0; i < lags; ++i) curve[i] = v * residual[i] + w * (signal[i] * gain[i]);
    else
        for (int i = 0; i < lags; ++i) curve[i] = v * residual[i];
}

// The peak rule of candidate_kernels.hpp for the lanes of one group of lags
// at C + i, as a lane mask (each lane compares as one lag alone would; a
// NaN is never a peak), turned into bits by bits_of. Lanes go by
// reference: the generic steps have no target of their own.
template <typename lane, typename to_bits>
VELMARN_INLINE std::uint64_t peak_bits(const float* at, const lane& level, to_bits bits_of) {
    lane c, before, after;
    load(c, at);
    load(before, at - 1);
    load(after, at + 1);
    return static_cast<std::uint64_t>(bits_of((c >= level) & (c >= before) & (c > after)));
}

// Sets bit i % 64 of marks[i / 64] for lags i = 0..lags - 1 by the peak
// rule, in whole groups of the lane's width (reading C up to C[lags +
// width]); the marks from lag lags - 1 on are the caller's to clear.
template <typename lane, typename to_bits>
VELMARN_INLINE void mark_peaks_body(const float* C, int lags, float floor, std::uint64_t* marks, to_bits bits_of) {
    constexpr int group = lanes_of<lane>;
    static_assert(64 % group == 0, "a group lies within one word");
    const lane level = floor - lane{};
    for (int first = 0, w = 0; first < lags; first += 64, ++w) {
        std::uint64_t word = 0;
        for (int i = first; i < first + 64 && i < lags; i += group)
            word |= peak_bits<lane>(C + i, level, bits_of) << (i - first);
        marks[w] = word;
    }
}
