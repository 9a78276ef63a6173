// Narrow peaks of the signal curve at their band-limited tops
// (narrow_peaks.hpp).
#include "analysis/narrow_peaks.hpp"

#include <cmath>

#include "analysis/peak_refinement.hpp"

void fill_band_limited_weights(band_limited_weights& out) {
    constexpr float pi = 3.14159265358979f;
    for (int k = 0; k <= band_limited_steps; ++k) {
        const float offset = -0.5f + static_cast<float>(k) / static_cast<float>(band_limited_steps);
        for (int t = 0; t <= 2 * band_limited_taps; ++t) {
            const float x = offset - static_cast<float>(t - band_limited_taps);
            const float sinc = x == 0.0f ? 1.0f : std::sin(pi * x) / (pi * x);
            const float window = std::fabs(x) < static_cast<float>(band_limited_taps)
                                     ? 0.5f + 0.5f * std::cos(pi * x / static_cast<float>(band_limited_taps))
                                     : 0.0f;
            out.weight[k][t] = sinc * window;
        }
    }
}

band_limited_top band_limited_peak(const band_limited_weights& weights, const float* S, int at) {
    float value[band_limited_steps + 1];
    int best = 0;
    for (int k = 0; k <= band_limited_steps; ++k) {
        float sum = 0.0f;
        for (int t = 0; t <= 2 * band_limited_taps; ++t) sum += weights.weight[k][t] * S[at + t - band_limited_taps];
        value[k] = sum;
        if (sum > value[best]) best = k;
    }
    constexpr float step = 1.0f / static_cast<float>(band_limited_steps);
    const float at_best = -0.5f + static_cast<float>(best) * step;
    if (best == 0 || best == band_limited_steps) return {at_best, value[best]};
    const refined_peak refined = refine_peak(value[best - 1], value[best], value[best + 1]);
    return {at_best + refined.offset * step, refined.value};
}

bool start_narrow_peaks(const float* residual, float residual_weight, float signal_weight, narrow_peaks& narrow) {
    if (!narrow.norm_autocorr || !narrow.inverse_ww_squared || !narrow.short_lag_gain || narrow.min_lag < 1 ||
        narrow.max_lag + band_limited_taps + 1 > 3 * lag_capacity)
        return false;
    narrow.residual = residual;
    narrow.residual_weight = residual_weight;
    narrow.signal_weight = signal_weight;
    narrow.read = false;
    return true;
}

namespace {

// S at every lag of the frame, and the weights, into narrow.
void read_signal_curve(narrow_peaks& narrow) {
    const int min_lag = narrow.min_lag, max_lag = narrow.max_lag;
    fill_band_limited_weights(narrow.weights);
    float* const S = narrow.signal + band_limited_taps;   // lag L at S[L]
    S[0] = 1.0f;
    const float* below = narrow.norm_autocorr - min_lag;   // lag L at [L]
    for (int L = 1; L < min_lag; ++L) S[L] = below[L] * narrow.short_lag_gain[L - 1];
    for (int L = min_lag; L <= max_lag; ++L)
        S[L] = narrow.norm_autocorr[L - min_lag] * narrow.inverse_ww_squared[L - min_lag];
    for (int L = 1; L <= band_limited_taps; ++L) S[-L] = S[L];
    narrow.read = true;
}

}  // namespace

float ranked_peak_value(narrow_peaks& narrow, const float* C, int i) {
    const int L = narrow.min_lag + i;
    const float* signal = narrow.norm_autocorr;
    const float* gain = narrow.inverse_ww_squared;
    const float before = signal[i - 1] * gain[i - 1], at = signal[i] * gain[i], after = signal[i + 1] * gain[i + 1];
    narrow.narrow[i] = before - 2.0f * at + after < -narrow_curvature && L + band_limited_taps <= narrow.max_lag;
    if (!narrow.narrow[i]) return C[i];
    if (!narrow.read) read_signal_curve(narrow);
    const band_limited_top top = band_limited_peak(narrow.weights, narrow.signal + band_limited_taps, L);
    if (top.value < narrow.least_top) {
        narrow.narrow[i] = false;
        return C[i];
    }
    float value = narrow.signal_weight * top.value;
    if (narrow.residual) {
        const float r_before = narrow.residual[i - 1], r_at = narrow.residual[i], r_after = narrow.residual[i + 1];
        const float o = top.offset;
        const float residual = r_at + 0.5f * (r_after - r_before) * o + 0.5f * (r_before - 2.0f * r_at + r_after) * o * o;
        value += narrow.residual_weight * residual;
    }
    narrow.top[i] = value;
    narrow.signal_top[i] = top.value;
    narrow.offset[i] = top.offset;
    return value;
}
