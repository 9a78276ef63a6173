// Narrow peaks of the signal curve at their band-limited tops
// (narrow_peaks.hpp).
#include "analysis/narrow_peaks.hpp"

#include <cmath>

#include "analysis/peak_refinement.hpp"

namespace {

// Row k holds the weights for a point -0.5 + k / band_limited_steps lags from a whole lag. Each
// weight is a sinc under a raised cosine that falls to zero band_limited_taps lags away; x == 0
// takes the limit 1 instead of dividing zero by zero.
band_limited_weights make_band_limited_weights() {
    constexpr float pi = 3.14159265358979f;
    band_limited_weights out;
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
    return out;
}

// S between whole lags at the searched offset k from lag at.
float band_limited_value(const band_limited_weights& table, const float* S, int at, int k) {
    float sum = 0.0f;
    for (int t = 0; t <= 2 * band_limited_taps; ++t) sum += table.weight[k][t] * S[at + t - band_limited_taps];
    return sum;
}

}  // namespace

// Built on the first call and shared by every later one; the language runs this initialisation
// once even when first calls overlap.
const band_limited_weights& band_limited_table() {
    static const band_limited_weights table = make_band_limited_weights();
    return table;
}

band_limited_top band_limited_peak(const float* S, int at, float near) {
    const band_limited_weights& table = band_limited_table();
    float value[band_limited_steps + 1];
    // Rounds near to the closest searched offset and starts one below it, so the first three
    // values straddle the guess: with 8 steps, near = 0 gives 4.5, cut to 4, and the trio 3, 4, 5.
    // The clamp keeps the trio inside the table.
    int from = static_cast<int>((near + 0.5f) * static_cast<float>(band_limited_steps) + 0.5f) - 1;
    from = from < 0 ? 0 : from > band_limited_steps - 2 ? band_limited_steps - 2 : from;
    int to = from + 2;
    int best = from;
    for (int k = from; k <= to; ++k) {
        value[k] = band_limited_value(table, S, at, k);
        if (value[k] > value[best]) best = k;
    }
    // On while the searched offsets still rise at either end.
    while (best == from && from > 0) {
        --from;
        value[from] = band_limited_value(table, S, at, from);
        if (value[from] > value[best]) best = from;
    }
    // Both climbs stop at the first offset that does not rise, so best ends with filled neighbours
    // on both sides unless it lies at an end of the table.
    while (best == to && to < band_limited_steps) {
        ++to;
        value[to] = band_limited_value(table, S, at, to);
        if (value[to] > value[best]) best = to;
    }
    constexpr float step = 1.0f / static_cast<float>(band_limited_steps);
    const float at_best = -0.5f + static_cast<float>(best) * step;
    // An end offset has only one neighbour, so no parabola can be fitted and the sampled value
    // stands.
    if (best == 0 || best == band_limited_steps) return {at_best, value[best]};
    const refined_peak refined = refine_peak(value[best - 1], value[best], value[best + 1]);
    return {at_best + refined.offset * step, refined.value};
}

// On false, narrow is left unchanged. The residual pointer is kept, not its values, so the array
// must outlive the use of narrow; null makes narrow_peak_top score the signal alone.
bool start_narrow_peaks(const float* residual, float residual_weight, float signal_weight, narrow_peaks& narrow) {
    if (!narrow.norm_autocorr || !narrow.inverse_ww_squared || !narrow.short_lag_gain || narrow.min_lag < 1 ||
        narrow.max_lag < narrow.min_lag)
        return false;
    narrow.residual = residual;
    narrow.residual_weight = residual_weight;
    narrow.signal_weight = signal_weight;
    return true;
}

namespace {

// S at the lags at - band_limited_taps to at + band_limited_taps into
// window: 1 at lag 0, even about it (an autocorrelation).
void read_signal_window(const narrow_peaks& narrow, int at, float* window) {
    // Lags 1 to min_lag - 1 must lie directly before norm_autocorr in the same storage.
    const float* below = narrow.norm_autocorr - narrow.min_lag;   // lag L at [L]
    for (int t = 0; t <= 2 * band_limited_taps; ++t) {
        int L = at + t - band_limited_taps;
        L = L < 0 ? -L : L;
        // Lag 0 has to be caught first: it would index short_lag_gain at -1.
        if (L == 0) window[t] = 1.0f;
        else if (L < narrow.min_lag) window[t] = below[L] * narrow.short_lag_gain[L - 1];
        else window[t] = narrow.norm_autocorr[L - narrow.min_lag] * narrow.inverse_ww_squared[L - narrow.min_lag];
    }
}

}  // namespace

// Tests run from cheap to costly, so the interpolation is spent only on sharp, high candidates.
// Positions i - 1 and i + 1 must be readable in every curve.
narrow_top narrow_peak_top(const narrow_peaks& narrow, int i) {
    const int L = narrow.min_lag + i;
    const float* signal = narrow.norm_autocorr;
    const float* gain = narrow.inverse_ww_squared;
    const float before = signal[i - 1] * gain[i - 1], at = signal[i] * gain[i], after = signal[i + 1] * gain[i + 1];
    narrow_top out{false, 0.0f, 0.0f, 0.0f};
    // The negated comparison also turns away NaN. Only the upper lag needs a bound, as the window
    // mirrors lags below zero.
    if (!(before - 2.0f * at + after < -narrow_curvature) || L + band_limited_taps > narrow.max_lag) return out;
    const refined_peak parabola = refine_peak(before, at, after);
    // The parabola is only an estimate, so it gets a margin of narrow_top_reach; the interpolated
    // top must then meet least_top itself.
    if (parabola.value < narrow.least_top - narrow_top_reach) return out;
    float window[2 * band_limited_taps + 1];
    read_signal_window(narrow, L, window);
    const band_limited_top top = band_limited_peak(window + band_limited_taps, 0, parabola.offset);
    if (top.value < narrow.least_top) return out;
    float value = narrow.signal_weight * top.value;
    if (narrow.residual) {
        const float r_before = narrow.residual[i - 1], r_at = narrow.residual[i], r_after = narrow.residual[i + 1];
        const float o = top.offset;
        // The parabola through the three residual values, read at the signal's top: 1, 2, 1 at o =
        // 0.5 gives 2 + 0 - 0.25 = 1.75.
        const float residual = r_at + 0.5f * (r_after - r_before) * o + 0.5f * (r_before - 2.0f * r_at + r_after) * o * o;
        value += narrow.residual_weight * residual;
    }
    return {true, value, top.value, top.offset};
}
