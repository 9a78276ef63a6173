#include "analysis/pitch_candidates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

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

}  // namespace

void extract_candidates(const frame_observation& observation, const tracker_parameters& parameters,
                        int sample_freq, frame_candidates& out) {
    out.voiced_count = 0;
    out.level = observation.centre_level > 0 ? observation.centre_level : observation.Ampl;
    out.noise_share = observation.noise_share;
    const int lags = observation.max_lag - observation.min_lag + 1;
    if (!observation.analysed || !observation.residual_corr || lags < 3 || lags > 640 || !(observation.vvv > 0.0f)) {
        out.unvoiced_strength = 1.0f;
        out.unvoiced_cost = -1.0f;
        return;
    }
    // The curve whose peaks are the candidates: the blend of C and S.
    // S is kept for the harmonic consistency below.
    float curve[640], S[640];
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
            for (int i = 0; i < lags; ++i) curve[i] = S[i] = signal[i] * gain[i];
        } else {
            for (int i = 0; i < lags; ++i) {
                const float s = signal[i] * gain[i];
                S[i] = s;
                curve[i] = v * residual[i] + w * s;
            }
        }
    } else {
        if (has_signal)
            for (int i = 0; i < lags; ++i) S[i] = signal[i] * gain[i];
        const float v = 1.0f / observation.vvv;
        for (int i = 0; i < lags; ++i) curve[i] = v * residual[i];
    }
    const float* C = curve;
    // Interior local maxima only: a rise at the end of the range is the
    // flank of a peak outside it. The highest sampled peaks are kept, then
    // refined and put in order of refined strength.
    // Peaks are marked without branches, many lags side by side (a noisy
    // curve has a peak every few lags, which no branch predictor foresees),
    // then gathered eight marks at a time, and only then ranked.
    const float floor = parameters.peak_floor;
    alignas(8) std::uint8_t marks[640 + 8];
    marks[0] = 0;
    std::memset(marks + lags - 1, 0, 9);   // the last lag and the tail of the last word
    for (int i = 1; i + 1 < lags; ++i)
        marks[i] = static_cast<std::uint8_t>((C[i] >= floor) & (C[i] >= C[i - 1]) & (C[i] > C[i + 1]));
    std::uint64_t peaks[320];   // rank keys; local maxima are at least two lags apart
    int peak_count = 0;
    for (int first = 0; first < lags; first += 8) {
        std::uint64_t word;
        std::memcpy(&word, marks + first, sizeof word);
        for (; word; word &= word - 1) {
            const int i = first + std::countr_zero(word) / 8;
            peaks[peak_count++] = rank_key(C[i], i);
        }
    }
    if (peak_count > max_voiced_candidates) {
        std::nth_element(peaks, peaks + max_voiced_candidates - 1, peaks + peak_count, std::greater<>());
        peak_count = max_voiced_candidates;
    }
    // Highest first, so that peaks of equal refined strength keep that order.
    std::sort(peaks, peaks + peak_count, std::greater<>());
    for (int k = 0; k < peak_count; ++k) {
        const int i = index_of(peaks[k]);
        const refined_peak refined = refine_peak(C[i - 1], C[i], C[i + 1]);
        pitch_candidate candidate;
        candidate.lag = static_cast<float>(observation.min_lag + i) + refined.offset;
        candidate.f0 = static_cast<float>(sample_freq) / candidate.lag;
        candidate.log2_f0 = -log2_of_lag(observation, i, refined.offset);   // log2(sample_freq) added below
        // Harmonic consistency: the signal curve at the candidate's
        // multiples, each the highest of the three lags nearest to it (the
        // rounding and a gliding period move it by a lag).
        float strength = refined.value;
        if (parameters.harmonic_weight > 0.0f && has_signal) {
            float sum = 0.0f;
            int terms = 0;
            const float lag = candidate.lag;
            for (int m = 2; m <= parameters.harmonic_multiples + 1; ++m) {
                const int j = static_cast<int>(m * lag + 0.5f) - observation.min_lag;
                if (j + 1 >= lags) break;
                float best = S[j];
                best = S[j - 1] > best ? S[j - 1] : best;
                best = S[j + 1] > best ? S[j + 1] : best;
                sum += best;
                ++terms;
            }
            if (terms > 0) strength += parameters.harmonic_weight * (sum / static_cast<float>(terms) - strength);
        }
        candidate.strength = strength < 1.0f ? strength : 1.0f;
        int position = k;
        while (position > 0 && out.voiced[position - 1].strength < candidate.strength) {
            out.voiced[position] = out.voiced[position - 1];
            --position;
        }
        out.voiced[position] = candidate;
    }
    out.voiced_count = peak_count;
    // The lag cost counts from the strongest peak, so that it moves the
    // choice between peaks and not the voicing decision.
    if (out.voiced_count > 0) {
        const float log2_sample_freq = std::log2(static_cast<float>(sample_freq));
        const float strongest = out.voiced[0].log2_f0;
        for (int k = 0; k < out.voiced_count; ++k) {
            pitch_candidate& candidate = out.voiced[k];
            const float octaves_longer = strongest - candidate.log2_f0;
            candidate.cost = parameters.lag_cost_per_octave * octaves_longer - candidate.strength;
            candidate.log2_f0 += log2_sample_freq;
        }
    }
    float unvoiced = parameters.voicing_threshold + parameters.k1_weight * (1.0f - observation.k1) * 0.5f;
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
