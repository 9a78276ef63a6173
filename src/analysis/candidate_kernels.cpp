// The candidates' kernels: their scalar forms (the refinement's plain form
// among them) and the choice of a path's form.
#include "analysis/candidate_kernels.hpp"

#include <cmath>

#include "analysis/candidate_kernel_bodies.hpp"

namespace {

}  // namespace

VELMARN_SCALAR_FORM void blend_curve_scalar(const float* residual, const float* signal, const float* gain, float v,
                                            float w, int lags, float* curve) {
    blend_body(residual, signal, gain, v, w, lags, curve);
}

VELMARN_SCALAR_FORM void mark_peaks_scalar(const float* C, int lags, float floor, std::uint64_t* marks) {
    mark_peaks_body<float>(C, lags, floor, marks, [](int mark) { return mark; });
}

namespace {

// sum / terms; a power of two as a multiplication by its reciprocal, which
// is exact and rounds alike.
inline float mean_of(float sum, int terms) {
    switch (terms) {
        case 1: return sum;
        case 2: return sum * peak_refinement::mean_of_two;
        case 4: return sum * 0.25f;
        default: return sum / static_cast<float>(terms);
    }
}

// log2 of the fractional lag min_lag + i + offset: from the run's table of
// whole lags, log2(L) + log2(1 + x) with x = offset / L by its series.
float log2_of_lag(const kept_peaks_in& in, int i, float offset) {
    using namespace peak_refinement;
    const float L = static_cast<float>(in.min_lag + i);
    if (!in.log2_lag || in.min_lag < series_lowest_lag) return std::log2(L + offset);
    const float x = offset / L;
    return in.log2_lag[i] + inverse_ln2 * x * (1.0f - x * (series_half - x * series_third));
}

// S(L) = norm_autocorr(L) / ww(L)^2 at [j].
inline float signal_curve(const kept_peaks_in& in, int j) { return in.signal[j] * in.gain[j]; }

// Harmonic consistency: strength moved harmonic_weight of the way to the
// mean of the signal curve at the path lag's multiples, each the highest of
// the three lags nearest to it (the rounding and a gliding period move it
// by a lag), as far as the range reaches.
float harmonic_strength(const kept_peaks_in& in, float path_lag, float strength) {
    float sum = 0.0f;
    int terms = 0;
    for (int m = 2; m <= in.harmonic_multiples + 1; ++m) {
        const int j = static_cast<int>(m * path_lag + peak_refinement::rounding) - in.min_lag;
        if (j + 1 >= in.lags) break;
        const float before = signal_curve(in, j - 1), at = signal_curve(in, j), after = signal_curve(in, j + 1);
        float best = at;
        best = before > best ? before : best;
        best = after > best ? after : best;
        sum += best;
        ++terms;
    }
    return terms > 0 ? strength + in.harmonic_weight * (mean_of(sum, terms) - strength) : strength;
}

}  // namespace

void refine_kept_peaks_scalar(const kept_peaks_in& in, const int* index, int count, kept_peaks_out& out) {
    for (int k = 0; k < count; ++k) {
        const int i = index[k];
        const float* C = in.C;
        const refined_peak refined = refine_peak(C[i - 1], C[i], C[i + 1]);
        const float whole = static_cast<float>(in.min_lag + i);
        const float path_lag = whole + refined.offset;
        // The path goes by the blend's lag (path_lag), the reported one
        // moves towards the signal curve's own parabola.
        float reported = refined.offset;
        if (in.signal_lag > 0.0f) {
            const float own = refine_peak(signal_curve(in, i - 1), signal_curve(in, i), signal_curve(in, i + 1)).offset;
            reported += in.signal_lag * (own - reported);
        }
        const float lag = whole + reported;
        out.lag[k] = lag;
        out.f0[k] = in.sample_freq / lag;
        out.minus_log2_lag[k] = -log2_of_lag(in, i, refined.offset);
        const float strength = in.signal ? harmonic_strength(in, path_lag, refined.value) : refined.value;
        out.strength[k] = strength < 1.0f ? strength : 1.0f;
    }
}
