// The top of a narrow peak of the signal curve S between whole lags, by
// band-limited interpolation. A sound of a few harmonics reaching towards
// the Nyquist frequency (a pulse train above about 900 Hz at 16000 Hz) has
// peaks of S little wider than a lag: a sampled peak half a lag from its
// top reads 0.7 where the top is 1, and a parabola through three lags
// reaches 0.8, so the period's multiples that fall near whole lags outrank
// it. S is the autocorrelation of a band-limited signal and band-limited
// itself: between whole lags it is the sum of its samples, each weighing
// sinc(x) by a Hann window of band_limited_taps lags either side (x the
// distance in lags).
//
// Only narrow peaks are so placed (the signal curve falls on both sides by
// narrow_curvature within a lag), with a top of at least least_top, in a
// frame whose highest sampled peak is such a one (a steady sound's
// multiple near a whole lag): a voice's peaks are mostly wide, and the
// parabola fits them.
#pragma once

// Lags either side of the interpolated one that weigh.
constexpr int band_limited_taps = 8;

// The offsets searched from a sampled peak: -0.5 to 0.5 in this many steps.
constexpr int band_limited_steps = 16;

// The window-weighted sinc of every searched offset's taps: weight[k][t]
// weighs the sample at the peak's lag + t - band_limited_taps for the offset
// -0.5 + k / band_limited_steps. One table, made once.
struct band_limited_weights {
    float weight[band_limited_steps + 1][2 * band_limited_taps + 1];
};

const band_limited_weights& band_limited_table();

struct band_limited_top {
    float offset;   // from the sampled peak's lag, -0.5 to 0.5
    float value;
};

// The top near the sampled peak S[at] (S holds lags at - band_limited_taps to
// at + band_limited_taps), searched from the offset near (the parabola's):
// the searched offsets a step either side of it, on while they rise, then
// the parabola through the highest and its two neighbours.
band_limited_top band_limited_peak(const float* S, int at, float near);

// A sampled peak of S is narrow when S[L - 1] - 2 S[L] + S[L + 1] is below
// minus this.
constexpr float narrow_curvature = 0.4f;

// The most a narrow peak's band-limited top lies above the parabola's through
// its three lags (a peak half a lag from its top: 0.8 against 1): a peak
// whose parabola stays further below least_top is not interpolated.
constexpr float narrow_top_reach = 0.3f;

// How one frame's peaks are ranked and placed where narrow: its curve is
// residual_weight residual + signal_weight S (residual null: S alone).
struct narrow_peaks {
    // The frame's correlations as pitch_candidates.hpp's frame_observation
    // holds them: norm_autocorr and 1 / ww^2, lag L at [L - min_lag], and
    // the gains below the range, lag L at [L - 1].
    const float* norm_autocorr = nullptr;
    const float* inverse_ww_squared = nullptr;
    const float* short_lag_gain = nullptr;
    int min_lag = 0, max_lag = 0;
    // A narrow peak whose band-limited top in S is below this keeps its
    // sampled value: over noise the interpolation is no finer than the
    // parabola, and only a steady periodic sound has peaks so narrow.
    float least_top = 0.0f;
    const float* residual = nullptr;   // residual_corr / ww, lag L at [L - min_lag]
    float residual_weight = 0.0f, signal_weight = 1.0f;
    bool applied = false;   // the frame's peaks were ranked so (pitch_candidates.cpp)
};

// Whether the frame's peaks can be placed so (its signal curve is known at
// every lag from 1 to the range's top), and if so narrow set up for it.
// narrow's correlations set, the rest set here.
bool start_narrow_peaks(const float* residual, float residual_weight, float signal_weight, narrow_peaks& narrow);

// Whether the sampled peak at curve index i is a steady sound's narrow
// one: S at least least_top there and falling as a narrow peak's does.
inline bool narrow_at(const narrow_peaks& narrow, int i) {
    const float* signal = narrow.norm_autocorr;
    const float* gain = narrow.inverse_ww_squared;
    const float at = signal[i] * gain[i];
    return at >= narrow.least_top && signal[i - 1] * gain[i - 1] - 2.0f * at + signal[i + 1] * gain[i + 1] < -narrow_curvature;
}

// The sampled peak at curve index i where it is narrow (narrow false
// otherwise): the curve's top by S's band-limited top, the residual part
// by its parabola at the same offset, and S's own top.
struct narrow_top {
    bool narrow;
    float value, signal_value, offset;
};
narrow_top narrow_peak_top(const narrow_peaks& narrow, int i);

// The value the sampled peak at curve index i ranks by: C[i], or where the
// peak is narrow its top.
inline float ranked_peak_value(const narrow_peaks& narrow, const float* C, int i) {
    // The parabola through three lags of S (each at most 1 in size) lies at
    // most 0.25 above the middle one: most peaks need no more than this.
    if (narrow.norm_autocorr[i] * narrow.inverse_ww_squared[i] < narrow.least_top - narrow_top_reach - 0.25f) return C[i];
    const narrow_top top = narrow_peak_top(narrow, i);
    return top.narrow ? top.value : C[i];
}
