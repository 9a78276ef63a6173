// The local costs of a frame's states as it enters the path: the unvoiced
// state's strength with the level, floor, noise and periodic background
// terms of tracker_parameters, the switch cost into the frame, and the
// voiced states' strengths corrected for white-like noise with the cost of
// an F0 far from the speaker's.
#include "analysis/pitch_tracker.hpp"

#include <cmath>
#include <cstdint>

#include "analysis/tracker_stages.hpp"

namespace {

// How far the background has proved aperiodic, 0 to 1: white-like noise
// rather than other talkers.
float aperiodic_share(const pitch_tracker& tracker) {
    const tracker_parameters& parameters = tracker.parameters;
    const float aperiodic = (parameters.periodic_background - tracker.background_strength) /
                            (parameters.periodic_background - parameters.aperiodic_background);
    return aperiodic < 0.0f ? 0.0f : aperiodic > 1.0f ? 1.0f : aperiodic;
}

// White-like noise adds to a frame's energy and not to its correlation at
// the period, so it lowers every peak by the noise's share of the energy:
// undone by this gain of the voiced strengths, as far as the background has
// proved aperiodic (a background of other talkers has peaks of its own,
// which this would raise as well). The share counts in full up to a half
// and falls back to 0 at the floor itself, where a frame is the background.
float noise_gain(const tracker_parameters& parameters, float noise_share, float aperiodic) {
    const float share = parameters.noise_per_floor * noise_share;
    const float counted = noise_share <= 0.5f ? share : parameters.noise_per_floor * (1.0f - noise_share);
    float remaining = 1.0f - aperiodic * counted;
    if (remaining < 0.5f) remaining = 0.5f;
    return 1.0f / remaining;
}

// Whether one of a neighbour's count F0s lies strictly between low and high:
// a frame in the history, or one still held back.
bool holds_near(const float* f0, int count, float low, float high) {
    for (int k = 0; k < count; ++k)
        if (f0[k] > low && f0[k] < high) return true;
    return false;
}
bool holds_near(const pitch_candidate* voiced, int count, float low, float high) {
    for (int k = 0; k < count; ++k)
        if (voiced[k].f0 > low && voiced[k].f0 < high) return true;
    return false;
}

// Whether at least noise_support_frames of the two frames either side of
// the one entering (the two before it in the history, the two after it
// still held back) hold a candidate near its strongest one, the nearest
// frames asked first.
bool held_up(const pitch_tracker& tracker, const frame_candidates& candidates) {
    const int needed = tracker.parameters.noise_support_frames;
    const float f0 = candidates.voiced[0].f0;
    const float low = f0 * tracker.support_below, high = f0 * tracker.support_above;
    // The frames after it wait from oldest_held on (the frame entering has
    // left its place); a newest frame not yet received counts as none.
    const std::int64_t waiting = tracker.received - tracker.pushed - 1;
    int slot = tracker.oldest_held, support = 0;
    for (std::int64_t d = 1; d <= 2; ++d) {
        if (d <= tracker.pushed) {
            const tracker_history_frame& before = frame_at(tracker, tracker.pushed - d);
            support += holds_near(before.f0 + 1, before.state_count - 1, low, high);
            if (support >= needed) return true;
        }
        if (d <= waiting) {
            const frame_candidates& after = tracker.held[slot];
            support += holds_near(after.voiced, after.voiced_count, low, high);
            if (support >= needed) return true;
            slot = slot == tracker.lookahead ? 0 : slot + 1;
        }
    }
    return false;
}

// The correction's gain of a frame, less where its strongest candidate
// stands alone (noise_support_frames in tracker_parameters).
float supported_gain(const pitch_tracker& tracker, const frame_candidates& candidates, float gain) {
    const tracker_parameters& parameters = tracker.parameters;
    if (gain <= 1.0f || parameters.noise_support_frames <= 0 || candidates.voiced_count == 0) return gain;
    if (held_up(tracker, candidates)) return gain;
    return 1.0f + (gain - 1.0f) * parameters.noise_unsupported_gain;
}

// The share of the jump costs that counts into this frame: less into creak,
// the less the quieter its background (noisy 0), in full over noise.
float creak_jump_share(const tracker_parameters& parameters, const frame_candidates& candidates, float noisy) {
    if (!candidates.creak) return 1.0f;
    return parameters.creak_jump_share + (1.0f - parameters.creak_jump_share) * noisy;
}

}  // namespace

frame_terms unvoiced_local_cost(const pitch_tracker& tracker, tracker_history_frame& entry,
                                const frame_candidates& candidates, float level_db, float* local) {
    const tracker_parameters& parameters = tracker.parameters;
    const float noise_share = candidates.noise_share;
    // A frame quiet for the recording is more likely background.
    float depth = (tracker.peak_level_db - level_db) / parameters.quiet_depth_db;
    if (depth > 1.0f) depth = 1.0f;
    local[0] = candidates.unvoiced_cost - parameters.quiet_weight * depth;
    const float aperiodic = aperiodic_share(tracker);
    frame_terms terms;
    terms.gain = supported_gain(tracker, candidates, noise_gain(parameters, noise_share, aperiodic));
    // Over a background that has proved aperiodic, the voicing threshold
    // follows the noise: a voice's peaks sink further below it the more of
    // the frame is noise, more than the correction above restores.
    if (aperiodic > 0.0f && noise_share > 0.0f) {
        float noisy_share = noise_share / parameters.noise_threshold_share;
        noisy_share = noisy_share > 1.0f ? 1.0f : noisy_share;
        local[0] += parameters.noise_threshold_drop * aperiodic * noisy_share;
    }
    // A periodic background (other talkers) gives short voiced stretches of
    // its own: switching into or out of a frame the background has a large
    // share of costs more once such a background has been heard.
    const float periodic = tracker.background_frames > 0 ? 1.0f - aperiodic : 0.0f;
    float noisy = 1.0f;
    if (noise_share < parameters.periodic_switch_share) noisy = noise_share / parameters.periodic_switch_share;
    terms.switch_cost = parameters.voicing_switch_cost + parameters.periodic_switch_cost * periodic * noisy;
    const float jump_share = creak_jump_share(parameters, candidates, noisy);
    terms.octave_cost = parameters.octave_jump_cost * jump_share;
    terms.large_cost = parameters.large_jump_cost * jump_share;
    // Over a periodic background, a frame little above the floor is more
    // likely a background talker than the voice: up to periodic_floor_weight
    // more unvoiced strength, within a wider margin than the floor term of
    // the candidates (which white noise's weak voiced frames could not bear).
    if (periodic > 0.0f && noise_share > tracker.periodic_floor_share) {
        const float over_floor_db = -10.0f * std::log10(noise_share);
        float nearness = 1.0f - over_floor_db / parameters.periodic_floor_margin_db;
        nearness = nearness > 1.0f ? 1.0f : nearness;
        local[0] -= parameters.periodic_floor_weight * periodic * nearness * (1.0f - candidates.steady);
    }
    entry.strength[0] = -local[0];
    // Far from the speaker's typical F0: more likely another talker or the
    // noise, in full into a frame as noisy as the switch cost's. A voice
    // over a quiet background is taken as it comes: another speaker after
    // this one is tracked from its first frame.
    terms.speaker_weight = parameters.speaker_weight * noisy;
    terms.speaker_known = tracker.speaker_count >= parameters.speaker_frames && terms.speaker_weight > 0.0f;
    return terms;
}

void voiced_local_costs(const pitch_tracker& tracker, tracker_history_frame& entry,
                        const frame_candidates& candidates, const frame_terms& terms, float* local, float* log2_f0) {
    const tracker_parameters& parameters = tracker.parameters;
    for (int s = 1; s <= candidates.voiced_count; ++s) {
        const pitch_candidate& candidate = candidates.voiced[s - 1];
        entry.f0[s] = candidate.f0;
        float strength = candidate.strength * terms.gain;
        if (strength > 1.0f) strength = 1.0f;
        entry.strength[s] = strength;
        local[s] = candidate.cost - (strength - candidate.strength);
        log2_f0[s] = candidate.log2_f0;
        if (terms.speaker_known) {
            const float away = std::fabs(candidate.log2_f0 - tracker.speaker_log2_f0) - parameters.speaker_margin;
            if (away > 0.0f) local[s] += terms.speaker_weight * away;
        }
    }
}
