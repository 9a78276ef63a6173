#include "analysis/pitch_candidates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

#include "analysis/candidate_kernels.hpp"
#include "analysis/narrow_peaks.hpp"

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

// The value a rank key was made of, exactly.
float value_of(std::uint64_t key) {
    std::uint32_t bits = static_cast<std::uint32_t>(key >> 32);
    bits = (bits & 0x80000000u) ? bits & 0x7fffffffu : ~bits;
    return std::bit_cast<float>(bits);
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

// Room before the curve for the marks' lanes to read the lag before it.
constexpr int curve_origin = 4;

// The curve whose peaks are the candidates, at curve[i] for lag min_lag + i
// (lags of them), with zeros where the marks' lanes read one lag either side
// of the range.
void build_curve(kernel_path path, const frame_observation& observation, const tracker_parameters& parameters,
                 int lags, float* curve) {
    const float* residual = observation.residual_corr;
    const float* signal = observation.norm_autocorr;
    const float* gain = observation.inverse_ww_squared;
    if (signal && gain && parameters.signal_weight > 0.0f) {
        const float w = parameters.signal_weight, v = (1.0f - parameters.signal_weight) / observation.vvv;
        // A residual curve far above 1 (its top is C_MAX) is no correlation
        // but an ill-conditioned prediction (vvv near 0, as for a recording
        // with little in its top band), and the residual of a frame the
        // prediction leaves almost nothing of (a sine, a few harmonics) is
        // the recording's own noise: then the signal curve alone.
        if (observation.C_MAX > parameters.residual_limit || observation.vvv < parameters.predictable_error) {
            for (int i = 0; i < lags; ++i) curve[i] = signal[i] * gain[i];
        } else {
            blend_curve_on(path, residual, signal, gain, v, w, lags, curve);
        }
    } else {
        blend_curve_on(path, residual, nullptr, nullptr, 1.0f / observation.vvv, 0.0f, lags, curve);
    }
    curve[-1] = 0.0f;
    for (int i = lags; i <= lags + widest_mark_group; ++i) curve[i] = 0.0f;
}

// The narrow peaks of the frame's curve as build_curve makes it: whether
// they can be placed by S's band-limited tops.
bool start_curve_peaks(const frame_observation& observation, const tracker_parameters& parameters,
                       narrow_peaks& narrow) {
    if (!(parameters.signal_weight > 0.0f)) return false;
    narrow.norm_autocorr = observation.norm_autocorr;
    narrow.inverse_ww_squared = observation.inverse_ww_squared;
    narrow.short_lag_gain = observation.short_lag_gain;
    narrow.min_lag = observation.min_lag;
    narrow.max_lag = observation.max_lag;
    narrow.least_top = parameters.steady_signal;
    if (observation.C_MAX > parameters.residual_limit || observation.vvv < parameters.predictable_error)
        return start_narrow_peaks(nullptr, 0.0f, 1.0f, narrow);
    return start_narrow_peaks(observation.residual_corr, (1.0f - parameters.signal_weight) / observation.vvv,
                              parameters.signal_weight, narrow);
}

// The peaks (rank keys, in lag order) but those at a multiple of a shorter
// one's lag (within the sampling's half a lag for each period, and one
// more) and no higher but by 0.02: a frame the prediction leaves almost
// nothing of (a sine, a few harmonics) correlates as well at every multiple
// of its period as at the period, and its multiples would crowd the period
// out of the candidates; so would those of any short period over a wide
// range of lags, when there are more peaks than candidates. Returns how
// many are kept, in their order.
int peaks_but_multiples(int min_lag, float tolerance, std::uint64_t* peaks, int count) {
    // The kept peaks' values, lags and reciprocal lags, read once.
    float value[lag_capacity / 2], lag_of[lag_capacity / 2], inverse[lag_capacity / 2];
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        const int i = index_of(peaks[k]);
        const float peak = value_of(peaks[k]);
        const float lag = static_cast<float>(min_lag + i), bar = peak - tolerance;
        bool multiple = false;
        for (int j = 0; j < kept && !multiple; ++j) {
            if (value[j] < bar) continue;
            const float times = static_cast<float>(static_cast<int>(lag * inverse[j] + 0.5f));   // positive: rounded
            multiple = times >= 2.0f && std::fabs(lag - times * lag_of[j]) <= 0.5f * times + 1.0f;
        }
        if (multiple) continue;
        value[kept] = peak;
        lag_of[kept] = lag;
        inverse[kept] = 1.0f / lag;
        peaks[kept++] = peaks[k];
    }
    return kept;
}

// A crowded frame's multiples are pruned only when its highest peak is at
// least this high: a period's multiples crowd it out of a frame that has
// one; the many weak peaks of noise have none to lose.
constexpr float crowded_period_floor = 0.5f;
// ... and its candidates all within this of the highest.
constexpr float crowded_spread = 0.1f;
// Narrow peaks are looked for only in a frame whose highest sampled peak
// is at least this high (and narrow): a steady sound's multiples near
// whole lags are.
constexpr float narrow_frame_floor = 0.5f;

// The highest sampled peaks of C (interior local maxima only: a rise at the
// end of the range is the flank of a peak outside it), at most
// max_voiced_candidates, as rank keys in peaks; returns how many. Peaks are
// marked without branches as one bit per lag, many lags side by side (a
// noisy curve has a peak every few lags, which no branch predictor
// foresees), then gathered a word at a time, and only then ranked.
int kept_peaks(kernel_path path, const float* C, int lags, float floor, int min_lag, bool drop_multiples,
               narrow_peaks* narrow, std::uint64_t* peaks) {
    std::uint64_t marks[lag_capacity / 64];
    const int words = mark_peaks_on(path, C, lags, floor, marks);
    int peak_count = 0;
    float highest = 0.0f;
    int highest_at = 0;
    for (int w = 0; w < words; ++w)
        for (std::uint64_t word = marks[w]; word; word &= word - 1) {
            const int i = 64 * w + std::countr_zero(word);
            peaks[peak_count++] = rank_key(C[i], i);
            highest_at = C[i] > highest ? i : highest_at;
            highest = C[i] > highest ? C[i] : highest;
        }
    // Narrow peaks rank by their tops, in a frame whose highest peak is
    // high and narrow itself (a multiple of a steady sound's narrow period
    // that falls near a whole lag).
    if (narrow) narrow->applied = highest >= narrow_frame_floor && peak_count > 0 && narrow_at(*narrow, highest_at);
    if (narrow && narrow->applied) {
        highest = 0.0f;
        for (int k = 0; k < peak_count; ++k) {
            const int i = index_of(peaks[k]);
            const float value = ranked_peak_value(*narrow, C, i);
            peaks[k] = rank_key(value, i);
            highest = value > highest ? value : highest;
        }
    }
    if (drop_multiples) peak_count = peaks_but_multiples(min_lag, 0.02f, peaks, peak_count);
    if (peak_count <= max_voiced_candidates) return peak_count;
    std::nth_element(peaks, peaks + max_voiced_candidates - 1, peaks + peak_count, std::greater<>());
    // Crowded by near-equal peaks (the last kept within crowded_spread of
    // the highest) of a frame with a period: the multiples pruned among the
    // highest twice as many as are kept, in lag order, and the highest of
    // the rest kept.
    if (drop_multiples || highest < crowded_period_floor ||
        peaks[max_voiced_candidates - 1] < rank_key(highest - crowded_spread, 0))
        return max_voiced_candidates;
    constexpr int considered = 2 * max_voiced_candidates;
    if (peak_count > considered) {
        std::nth_element(peaks + max_voiced_candidates, peaks + considered - 1, peaks + peak_count, std::greater<>());
        peak_count = considered;
    }
    std::sort(peaks, peaks + peak_count, [](std::uint64_t a, std::uint64_t b) { return index_of(a) < index_of(b); });
    peak_count = peaks_but_multiples(min_lag, 0.0f, peaks, peak_count);
    if (peak_count > max_voiced_candidates) {
        std::nth_element(peaks, peaks + max_voiced_candidates - 1, peaks + peak_count, std::greater<>());
        peak_count = max_voiced_candidates;
    }
    return peak_count;
}

// Keeps the peaks (rank keys) before which the curve came down by at least
// dip: below its value at some lag between lag 1 and the peak, the signal
// curve below the range and the blend within it. Returns how many are kept,
// in their order. The curve is read from lag 1 up only until it has come
// down by dip from the weakest peak (every later peak then passes), which
// a voice does within a period.
int peaks_after_a_dip(const frame_observation& observation, const float* curve, float dip, std::uint64_t* peaks,
                      int count) {
    int at[max_voiced_candidates], by_lag[max_voiced_candidates];
    float weakest = 4.0f;
    for (int k = 0; k < count; ++k) {
        at[k] = index_of(peaks[k]);
        weakest = curve[at[k]] < weakest ? curve[at[k]] : weakest;
        int position = k;
        while (position > 0 && at[by_lag[position - 1]] > at[k]) {
            by_lag[position] = by_lag[position - 1];
            --position;
        }
        by_lag[position] = k;
    }
    const float enough = weakest - dip;
    float lowest = 4.0f;
    if (observation.norm_autocorr && observation.short_lag_gain) {
        const float* signal = observation.norm_autocorr - observation.min_lag + 1;   // lag L at [L - 1]
        for (int L = 1; L < observation.min_lag && lowest > enough; ++L) {
            const float value = signal[L - 1] * observation.short_lag_gain[L - 1];
            lowest = value < lowest ? value : lowest;
        }
    }
    bool keep[max_voiced_candidates];
    int i = 0;
    for (int n = 0; n < count; ++n) {
        const int k = by_lag[n];
        for (; i < at[k] && lowest > enough; ++i) lowest = curve[i] < lowest ? curve[i] : lowest;
        keep[k] = curve[at[k]] - lowest >= dip;
    }
    int kept = 0;
    for (int k = 0; k < count; ++k)
        if (keep[k]) peaks[kept++] = peaks[k];
    return kept;
}

// The kept peaks of a frame with narrow peaks at their band-limited tops:
// the lag, F0 and strength (at most 1) of the top itself (a periodic sound
// so plain correlates alike at every multiple of its period: no harmonic
// term), and S's own top at each (else 0) into signal_top.
void place_narrow_peaks(const narrow_peaks& narrow, const int* index, int count, float sample_freq,
                        kept_peaks_out& found, float* signal_top) {
    for (int k = 0; k < count; ++k) {
        const int i = index[k];
        const narrow_top top = narrow_peak_top(narrow, i);
        signal_top[k] = top.narrow ? top.signal_value : 0.0f;
        if (!top.narrow) continue;
        const float lag = static_cast<float>(narrow.min_lag + i) + top.offset;
        found.lag[k] = lag;
        found.f0[k] = sample_freq / lag;
        found.minus_log2_lag[k] = -std::log2(lag);
        found.strength[k] = top.value < 1.0f ? top.value : 1.0f;
    }
}

// The order of the kept peaks by refined strength, peaks of equal strength
// in the order of their rank keys, highest first.
void order_by_strength(const float* strength, const std::uint64_t* peaks, int count, int* order) {
    for (int k = 0; k < count; ++k) {
        const float kept = strength[k];
        const std::uint64_t key = peaks[k];
        int position = k;
        while (position > 0 && (strength[order[position - 1]] < kept ||
                                (strength[order[position - 1]] == kept && peaks[order[position - 1]] < key))) {
            order[position] = order[position - 1];
            --position;
        }
        order[position] = k;
    }
}

// The voiced candidates in order, each with its local path cost: the lag
// cost counts from the strongest peak, so that it moves the choice between
// peaks and not the voicing decision.
void place_candidates(const frame_observation& observation, const tracker_parameters& parameters, int sample_freq,
                      const kept_peaks_out& found, const int* order, int count, frame_candidates& out) {
    out.voiced_count = count;
    if (count == 0) return;
    const float log2_sample_freq =
        observation.rate == sample_freq ? observation.log2_rate : std::log2(static_cast<float>(sample_freq));
    const float strongest = found.minus_log2_lag[order[0]];
    for (int k = 0; k < count; ++k) {
        const int at = order[k];
        pitch_candidate& candidate = out.voiced[k];
        candidate.lag = found.lag[at];
        candidate.f0 = found.f0[at];
        candidate.strength = found.strength[at];
        const float octaves_longer = strongest - found.minus_log2_lag[at];
        candidate.cost = parameters.lag_cost_per_octave * octaves_longer - candidate.strength;
        candidate.log2_f0 = found.minus_log2_lag[at] + log2_sample_freq;
    }
}

// A frame the prediction leaves almost nothing of (a sine, a few
// harmonics) correlates as well at every multiple of its period as at the
// period: a candidate at a multiple (within 3 %) of a shorter one's lag and
// no stronger (but by 0.02) is that one again and goes. The lag costs then
// count from the strongest left.
void drop_multiples(const tracker_parameters& parameters, frame_candidates& out) {
    int kept = 0;
    for (int k = 0; k < out.voiced_count; ++k) {
        const pitch_candidate& candidate = out.voiced[k];
        bool multiple = false;
        for (int j = 0; j < out.voiced_count && !multiple; ++j) {
            const pitch_candidate& shorter = out.voiced[j];
            if (j == k || shorter.lag >= candidate.lag || shorter.strength < candidate.strength - 0.02f) continue;
            const float times = candidate.lag / shorter.lag;
            const float nearest = std::round(times);
            multiple = nearest >= 2.0f && std::fabs(times - nearest) <= 0.03f * nearest;
        }
        if (!multiple) out.voiced[kept++] = candidate;
    }
    out.voiced_count = kept;
    for (int k = 0; k < kept; ++k) {
        pitch_candidate& candidate = out.voiced[k];
        candidate.cost = parameters.lag_cost_per_octave * (out.voiced[0].log2_f0 - candidate.log2_f0) - candidate.strength;
    }
}

// Creak: low, irregular periods, each correlating with the next less than
// a regular voice's do, among short-lag peaks of the formants' ringing that
// are there in every frame. A frame with no candidate as strong as
// creak_strength, one below creak_f0 within creak_margin of the strongest,
// a quiet background and no steady tone (the weak peaks of a crowded
// frame of a tone are its multiples) is taken for creak; its shorter lags then gain
// nothing by their lag cost (which would favour the ringing).
void mark_creak(const frame_observation& observation, const tracker_parameters& parameters, frame_candidates& out) {
    out.creak = false;
    if (out.voiced_count == 0 || out.steady > 0.0f || observation.noise_share >= parameters.periodic_switch_share) return;
    const float strongest = out.voiced[0].strength;
    if (strongest >= parameters.creak_strength) return;
    bool low = false;
    for (int k = 0; k < out.voiced_count; ++k)
        low = low || (out.voiced[k].f0 < parameters.creak_f0 && out.voiced[k].strength >= strongest - parameters.creak_margin);
    out.creak = low;
    for (int k = 0; low && k < out.voiced_count; ++k) {
        pitch_candidate& candidate = out.voiced[k];
        const float octaves_longer = out.voiced[0].log2_f0 - candidate.log2_f0;
        candidate.cost = parameters.lag_cost_per_octave * (octaves_longer > 0.0f ? octaves_longer : 0.0f) - candidate.strength;
    }
}

// The unvoiced candidate: the voicing threshold, and more for a frame
// little above the noise floor. Frames further above the floor than the
// margin (most of them) need no logarithm: nearness would be below 0.
void place_unvoiced(const frame_observation& observation, const tracker_parameters& parameters,
                    frame_candidates& out) {
    float unvoiced = parameters.voicing_threshold;
    if (observation.noise_share > 0.0f &&
        (parameters.floor_margin_db <= 0.0f || observation.noise_share >= floor_share_bound(parameters.floor_margin_db))) {
        const float over_floor_db = -10.0f * std::log10(observation.noise_share);
        const float nearness = 1.0f - over_floor_db / parameters.floor_margin_db;
        if (nearness > 0.0f) unvoiced += parameters.floor_weight * (nearness < 1.0f ? nearness : 1.0f) * (1.0f - out.steady);
    }
    out.unvoiced_strength = unvoiced;
    out.unvoiced_cost = -unvoiced;
}

}  // namespace

void extract_candidates(const frame_observation& observation, const tracker_parameters& parameters,
                        int sample_freq, frame_candidates& out) {
    extract_candidates_on(widest_kernel_path(), observation, parameters, sample_freq, out);
}

void extract_candidates_on(kernel_path path, const frame_observation& observation,
                           const tracker_parameters& parameters, int sample_freq, frame_candidates& out) {
    out.voiced_count = 0;
    out.steady = 0.0f;
    out.creak = false;
    out.level = observation.centre_level > 0 ? observation.centre_level : observation.Ampl;
    out.noise_share = observation.noise_share;
    const int lags = observation.max_lag - observation.min_lag + 1;
    if (!observation.analysed || !observation.residual_corr || lags < 3 || lags > lag_capacity ||
        !(observation.vvv > 0.0f)) {
        out.unvoiced_strength = 1.0f;
        out.unvoiced_cost = -1.0f;
        return;
    }
    alignas(16) float curve_store[curve_origin + lag_capacity + widest_mark_group + 1];
    float* const curve = curve_store + curve_origin;
    build_curve(path, observation, parameters, lags, curve);
    std::uint64_t peaks[lag_capacity / 2];   // rank keys; local maxima are at least two lags apart
    const bool has_signal = observation.norm_autocorr && observation.inverse_ww_squared;
    const bool predictable = has_signal && observation.vvv < parameters.predictable_error;
    // Narrow peaks (a few harmonics up to near the Nyquist frequency) rank,
    // and are placed, by their band-limited tops.
    narrow_peaks narrow_store;
    narrow_peaks* const narrow = start_curve_peaks(observation, parameters, narrow_store) ? &narrow_store : nullptr;
    int peak_count = kept_peaks(path, curve, lags, parameters.peak_floor, observation.min_lag, predictable, narrow, peaks);
    if (parameters.peak_dip > 0.0f && peak_count > 0)
        peak_count = peaks_after_a_dip(observation, curve, parameters.peak_dip, peaks, peak_count);
    // How far a candidate's reported lag moves to the signal curve's own:
    // over noise the signal curve's peak is the finer.
    float signal_lag = 0.0f;
    if (has_signal && observation.noise_share > 0.0f) {
        signal_lag = observation.noise_share / parameters.signal_lag_share;
        signal_lag = signal_lag > 1.0f ? 1.0f : signal_lag;
    }
    const kept_peaks_in in{curve, has_signal ? observation.norm_autocorr : nullptr,
                           has_signal ? observation.inverse_ww_squared : nullptr, observation.log2_lag,
                           observation.min_lag, lags, signal_lag, parameters.harmonic_weight,
                           parameters.harmonic_multiples, static_cast<float>(sample_freq)};
    // The kept peaks' values in arrays of their own, in the order the
    // selection left them, and their order by refined strength (whole
    // candidates copied about as they are placed would be read back wider
    // than they were written, which waits for the stores).
    int index[max_voiced_candidates];
    for (int k = 0; k < peak_count; ++k) index[k] = index_of(peaks[k]);
    kept_peaks_out found;
    refine_kept_peaks_on(path, in, index, peak_count, found);
    float signal_top[max_voiced_candidates] = {};
    if (narrow && narrow->applied)
        place_narrow_peaks(*narrow, index, peak_count, static_cast<float>(sample_freq), found, signal_top);
    int order[max_voiced_candidates];
    order_by_strength(found.strength, peaks, peak_count, order);
    place_candidates(observation, parameters, sample_freq, found, order, peak_count, out);
    if (predictable) drop_multiples(parameters, out);
    out.steady = 0.0f;
    if (has_signal && peak_count > 0) {
        const int at = index[order[0]];
        const float signal = signal_top[order[0]] > 0.0f ? signal_top[order[0]]
                                                         : observation.norm_autocorr[at] * observation.inverse_ww_squared[at];
        const float steady = (signal - parameters.steady_signal) / (1.0f - parameters.steady_signal);
        out.steady = steady < 0.0f ? 0.0f : steady > 1.0f ? 1.0f : steady;
    }
    mark_creak(observation, parameters, out);
    place_unvoiced(observation, parameters, out);
}
