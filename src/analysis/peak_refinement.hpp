// A candidate's peak refined to a fractional lag: the parabola through a
// sampled peak and its two neighbours, and the numbers every form of the
// refinement (scalar and in lanes, candidate_kernels.hpp) shares. Lags in
// samples.
#pragma once

// The most voiced candidates a frame keeps: its strongest sampled peaks.
constexpr int max_voiced_candidates = 8;

// The numbers the forms of the peak refinement share (the scalar one here
// and in candidate_kernels.cpp, the AVX2 lanes in candidate_kernels_avx2.cpp).
namespace peak_refinement {
// log2_of_lag's series of log2(1 + x), x = offset / L: x (1 - x (1/2 - x/3))
// / ln 2, within 4e-7 octave while |x| <= 1/32, that is from lag 16.
constexpr float inverse_ln2 = 1.4426950408889634f;
constexpr float series_half = 0.5f;
constexpr float series_third = 1.0f / 3.0f;
constexpr int series_lowest_lag = 16;
// The multiples of a lag the side-by-side form reads (harmonic_multiples).
constexpr int side_by_side_multiples = 2;
// The parabola through three lags: offset = parabola_half (before - after) /
// curvature within +-offset_limit, top = peak - parabola_quarter (before -
// after) offset.
constexpr float parabola_half = 0.5f;
constexpr float parabola_quarter = 0.25f;
constexpr float offset_limit = 0.5f;
// A multiple's nearest whole lag, and the mean of two multiples.
constexpr float rounding = 0.5f;
constexpr float mean_of_two = 0.5f;
}  // namespace peak_refinement

// Fractional offset (-0.5..0.5) and top of the parabola through
// (-1, before), (0, peak), (1, after), peak the largest of the three.
struct refined_peak {
    float offset;
    float value;
};
inline refined_peak refine_peak(float before, float peak, float after) {
    using namespace peak_refinement;
    const float curvature = before - 2.0f * peak + after;
    if (!(curvature < 0.0f)) return {0.0f, peak};  // flat top: keep the sampled lag
    float offset = parabola_half * (before - after) / curvature;
    if (offset > offset_limit) offset = offset_limit;
    if (offset < -offset_limit) offset = -offset_limit;
    return {offset, peak - parabola_quarter * (before - after) * offset};
}
