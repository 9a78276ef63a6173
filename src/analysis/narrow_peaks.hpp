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
// narrow_curvature within a lag): a voice's peaks are wide, and the
// parabola fits them.
#pragma once

#include <cstdint>

#include "analysis/correlation.hpp"

// Lags either side of the interpolated one that weigh.
constexpr int band_limited_taps = 8;

// The offsets searched from a sampled peak: -0.5 to 0.5 in this many steps.
constexpr int band_limited_steps = 16;

// The window-weighted sinc of every searched offset's taps: weight[k][t]
// weighs the sample at the peak's lag + t - band_limited_taps for the offset
// -0.5 + k / band_limited_steps.
struct band_limited_weights {
    float weight[band_limited_steps + 1][2 * band_limited_taps + 1];
};

void fill_band_limited_weights(band_limited_weights& out);

struct band_limited_top {
    float offset;   // from the sampled peak's lag, -0.5 to 0.5
    float value;
};

// The top near the sampled peak S[at] (S holds lags at - band_limited_taps to
// at + band_limited_taps): the highest of the searched offsets, then the
// parabola through it and its two neighbours.
band_limited_top band_limited_peak(const band_limited_weights& weights, const float* S, int at);

// A sampled peak of S is narrow when S[L - 1] - 2 S[L] + S[L + 1] is below
// minus this.
constexpr float narrow_curvature = 0.4f;

// The narrow peaks of one frame's curve, curve = residual_weight residual +
// signal_weight S (residual null: S alone), found as the frame's peaks are
// ranked. S and the weights are read at the first narrow peak.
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
    bool read = false;
    band_limited_weights weights;
    // S at whole lags L = -band_limited_taps .. max_lag at [L +
    // band_limited_taps]: 1 at lag 0, even about it (an autocorrelation).
    float signal[3 * lag_capacity + 2 * band_limited_taps + 1];
    // Of the peak at lag min_lag + i, at [i], set for every peak ranked:
    bool narrow[lag_capacity];
    float top[lag_capacity], offset[lag_capacity];
    float signal_top[lag_capacity];   // S's own top
};

// Whether the frame's peaks can be placed so (its signal curve is known at
// every lag from 1 to the range's top), and if so narrow set up for it.
// narrow's correlations set, the rest set here.
bool start_narrow_peaks(const float* residual, float residual_weight, float signal_weight, narrow_peaks& narrow);

// The value the sampled peak at curve index i ranks by: C[i], or where the
// peak is narrow the curve's top by S's band-limited top (narrow.top[i],
// at narrow.offset[i]), the residual part by its parabola at that offset.
float ranked_peak_value(narrow_peaks& narrow, const float* C, int i);
