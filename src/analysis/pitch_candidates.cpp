#include "analysis/pitch_candidates.hpp"

#include <cmath>

refined_peak refine_peak(float before, float peak, float after) {
    const float curvature = before - 2.0f * peak + after;
    if (!(curvature < 0.0f)) return {0.0f, peak};  // flat top: keep the sampled lag
    float offset = 0.5f * (before - after) / curvature;
    if (offset > 0.5f) offset = 0.5f;
    if (offset < -0.5f) offset = -0.5f;
    return {offset, peak - 0.25f * (before - after) * offset};
}

namespace {

// Inserts the candidate into the list, strongest first, keeping at most
// max_voiced_candidates.
void keep_strongest(frame_candidates& out, const pitch_candidate& candidate) {
    int position = out.voiced_count;
    if (position == max_voiced_candidates) {
        if (candidate.strength <= out.voiced[position - 1].strength) return;
        --position;
    } else {
        ++out.voiced_count;
    }
    while (position > 0 && out.voiced[position - 1].strength < candidate.strength) {
        out.voiced[position] = out.voiced[position - 1];
        --position;
    }
    out.voiced[position] = candidate;
}

}  // namespace

void extract_candidates(const frame_observation& observation, const tracker_parameters& parameters,
                        int sample_freq, frame_candidates& out) {
    out.voiced_count = 0;
    out.Ampl = observation.Ampl;
    if (!observation.analysed || !observation.normalised_corr || observation.max_lag - observation.min_lag < 2) {
        out.unvoiced_strength = 1.0f;
        out.unvoiced_cost = -1.0f;
        return;
    }
    const float* C = observation.normalised_corr;
    const int lags = observation.max_lag - observation.min_lag + 1;
    // Interior local maxima only: a rise at the end of the range is the
    // flank of a peak outside it.
    for (int i = 1; i + 1 < lags; ++i) {
        const float peak = C[i];
        if (peak < parameters.peak_floor || peak < C[i - 1] || peak <= C[i + 1]) continue;
        const refined_peak refined = refine_peak(C[i - 1], peak, C[i + 1]);
        pitch_candidate candidate;
        candidate.lag = static_cast<float>(observation.min_lag + i) + refined.offset;
        candidate.f0 = static_cast<float>(sample_freq) / candidate.lag;
        candidate.strength = refined.value < 1.0f ? refined.value : 1.0f;
        keep_strongest(out, candidate);
    }
    // The lag cost counts from the strongest peak, so that it moves the
    // choice between peaks and not the voicing decision.
    if (out.voiced_count > 0) {
        const float strongest_lag = out.voiced[0].lag;
        for (int k = 0; k < out.voiced_count; ++k) {
            pitch_candidate& candidate = out.voiced[k];
            const float octaves_longer = std::log2(candidate.lag / strongest_lag);
            candidate.cost = parameters.lag_cost_per_octave * octaves_longer - candidate.strength;
        }
    }
    float unvoiced = parameters.voicing_threshold + parameters.k1_weight * (1.0f - observation.k1) * 0.5f;
    out.unvoiced_strength = unvoiced;
    out.unvoiced_cost = -unvoiced;
}
