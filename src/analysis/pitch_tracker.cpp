#include "analysis/pitch_tracker.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float dropped = std::numeric_limits<float>::infinity();
// The surviving paths are compared every this many frames (and at the end):
// a frame decided a little later is decided the same.
constexpr int decision_interval = 32;
constexpr float edge_semitone = 1.0f / 12.0f;   // octaves
// 2^(d / 6) for d = 1..tracker_max_contour_frames: a sixth of an octave per
// frame apart.
constexpr float contour_ratio[tracker_max_contour_frames] = {1.12246205f, 1.25992105f, 1.41421356f, 1.58740105f};

tracker_history_frame& frame_at(pitch_tracker& tracker, std::int64_t frame) {
    return tracker.history[frame % tracker_history_capacity];
}

// Writes the path that is in state at frame top into frames top down to
// bottom, and returns its state at bottom.
int write_path(pitch_tracker& tracker, std::int64_t top, int state, std::int64_t bottom) {
    for (std::int64_t frame = top;; --frame) {
        tracker_history_frame& entry = frame_at(tracker, frame);
        entry.chosen = static_cast<std::uint8_t>(state);
        if (frame == bottom) return state;
        state = entry.back[state];
    }
}

// The state at frame bottom of the path that is in state at frame top.
int ancestor(pitch_tracker& tracker, std::int64_t top, int state, std::int64_t bottom) {
    for (std::int64_t frame = top; frame > bottom; --frame) state = frame_at(tracker, frame).back[state];
    return state;
}

unsigned live_states(const pitch_tracker& tracker) {
    unsigned mask = 0;
    for (int s = 0; s < tracker.live_count; ++s)
        if (tracker.path_cost[s] != dropped) mask |= 1u << s;
    return mask;
}

// Follows the speaker's typical log2 F0 over newly decided frames
// [from, to): their voiced frames at least speaker_strength strong and
// within speaker_level_db of the loud level.
void follow_speaker(pitch_tracker& tracker, std::int64_t from, std::int64_t to) {
    const tracker_parameters& parameters = tracker.parameters;
    if (parameters.speaker_weight <= 0.0f) return;
    for (std::int64_t frame = from; frame < to; ++frame) {
        const tracker_history_frame& entry = frame_at(tracker, frame);
        const int s = entry.chosen;
        if (s == 0 || entry.strength[s] < parameters.speaker_strength) continue;
        if (entry.level_db < tracker.peak_level_db - parameters.speaker_level_db) continue;
        const float at = std::log2(entry.f0[s]);
        const std::int64_t n = ++tracker.speaker_count;
        if (n <= parameters.speaker_frames) {
            tracker.speaker_log2_f0 += (at - tracker.speaker_log2_f0) / static_cast<float>(n);
        } else {
            float step = at - tracker.speaker_log2_f0;
            step = step > 0.25f ? 0.25f : step < -0.25f ? -0.25f : step;
            tracker.speaker_log2_f0 += step * parameters.speaker_rate;
        }
    }
}

// Decides every undecided frame that all surviving paths share.
void decide_shared_frames(pitch_tracker& tracker) {
    unsigned mask = live_states(tracker);
    for (std::int64_t frame = tracker.pushed - 1; frame >= tracker.decided; --frame) {
        if (mask != 0 && (mask & (mask - 1)) == 0) {   // one state left (no call for a bit count)
            write_path(tracker, frame, std::countr_zero(mask), tracker.decided);
            follow_speaker(tracker, tracker.decided, frame + 1);
            tracker.decided = frame + 1;
            return;
        }
        const tracker_history_frame& entry = frame_at(tracker, frame);
        unsigned before = 0;
        for (unsigned rest = mask; rest; rest &= rest - 1) before |= 1u << entry.back[std::countr_zero(rest)];
        mask = before;
    }
}

int cheapest_state(const pitch_tracker& tracker) {
    int best = 0;
    for (int s = 1; s < tracker.live_count; ++s)
        if (tracker.path_cost[s] < tracker.path_cost[best]) best = s;
    return best;
}

// The history is full of undecided frames: decides its older half from the
// cheapest path of the moment and drops the paths that disagree with it.
void force_decision(pitch_tracker& tracker) {
    const std::int64_t newest = tracker.pushed - 1;
    const std::int64_t last = tracker.decided + tracker_history_capacity / 2 - 1;
    const int best = cheapest_state(tracker);
    const int kept = ancestor(tracker, newest, best, last);
    write_path(tracker, last, kept, tracker.decided);
    for (int s = 0; s < tracker.live_count; ++s)
        if (tracker.path_cost[s] != dropped && ancestor(tracker, newest, s, last) != kept)
            tracker.path_cost[s] = dropped;
    follow_speaker(tracker, tracker.decided, last + 1);
    tracker.decided = last + 1;
    ++tracker.forced_decisions;
}

struct cheapest {
    float cost;
    int from;
};

// The cheapest of the steps, the first of equal ones: a scan that keeps
// the cheapest so far where a step is cheaper, as selects rather than
// branches (which step is cheapest is anyone's guess).
inline cheapest cheapest_step(const float* step) {
    float cost = step[0];
    int from = 0;
    for (int i = 1; i < tracker_states; ++i) {
        const bool better = step[i] < cost;
        cost = better ? step[i] : cost;
        from = better ? i : from;
    }
    return {cost, from};
}

constexpr int voiced_states = tracker_states - 1;

#if !defined(__SSE2__)
// For each predecessor i = 1..live_count - 1 in turn, the cost of the step
// from it into every voiced state (to: their log2 F0), and the cheapest so
// far kept in best and from where the step is cheaper (the first of equal
// ones). Each lane rounds alike however many run at once.
inline void cheapest_voiced_steps(const float* before, const float* before_log2_f0, int live_count,
                                  float octave_cost, float large_cost, const float* to, float* best,
                                  std::int32_t* from) {
    for (int i = 1; i < live_count; ++i) {
        const float path = before[i], at = before_log2_f0[i];
        for (int v = 0; v < voiced_states; ++v) {
            const float jump = std::fabs(to[v] - at);
            const float extra = jump > 1.0f / 6.0f ? large_cost : 0.0f;
            const float c = path + octave_cost * jump + extra;
            const bool better = c < best[v];
            best[v] = better ? c : best[v];
            from[v] = better ? i : from[v];
        }
    }
}
#endif

// The costs of the newest frame's states kept as the paths' costs: the
// states past count dropped, and only differences between paths counted
// (the cheapest kept at 0; a dropped state is never the cheaper).
void keep_costs(pitch_tracker& tracker, float* cost, const float* log2_f0, int count) {
    for (int s = 0; s < tracker_states; ++s) cost[s] = s < count ? cost[s] : dropped;
    float lowest = cost[0];
    for (int s = 1; s < tracker_states; ++s) lowest = cost[s] < lowest ? cost[s] : lowest;
    for (int s = 0; s < tracker_states; ++s) {
        tracker.path_cost[s] = s < count ? cost[s] - lowest : dropped;
        tracker.log2_f0[s] = log2_f0[s];
    }
}

#if defined(__SSE2__)
// The cheapest step into each voiced state 1..8 (lanes 0..7, two groups of
// four) and where it comes from.
struct voiced_lanes {
    __m128 best_low, best_high;
    __m128i from_low, from_high;
};

// cheapest_voiced_steps with every value in registers: to (the voiced
// states' log2 F0) read from log2_f0[1..8], best starting at from_unvoiced
// (the step from state 0), from at 0. The same steps in the same order.
inline voiced_lanes voiced_steps_in_lanes(const float* before, const float* before_log2_f0, int live_count,
                                          float octave_cost, float large_cost, float from_unvoiced,
                                          const float* log2_f0) {
    static_assert(voiced_states == 8, "the voiced states are laid out as two groups of four");
    const __m128 sign = _mm_set1_ps(-0.0f), sixth = _mm_set1_ps(1.0f / 6.0f);
    const __m128 octave = _mm_set1_ps(octave_cost), large = _mm_set1_ps(large_cost);
    const __m128 to_low = _mm_setr_ps(log2_f0[1], log2_f0[2], log2_f0[3], log2_f0[4]);
    const __m128 to_high = _mm_setr_ps(log2_f0[5], log2_f0[6], log2_f0[7], log2_f0[8]);
    voiced_lanes lanes{_mm_set1_ps(from_unvoiced), _mm_set1_ps(from_unvoiced), _mm_setzero_si128(), _mm_setzero_si128()};
    auto step = [&](__m128 target, __m128 path, __m128 at, __m128i i, __m128& kept, __m128i& origin) {
        const __m128 jump = _mm_andnot_ps(sign, _mm_sub_ps(target, at));
        const __m128 extra = _mm_and_ps(_mm_cmpgt_ps(jump, sixth), large);
        const __m128 c = _mm_add_ps(_mm_add_ps(path, _mm_mul_ps(octave, jump)), extra);
        const __m128 better = _mm_cmplt_ps(c, kept);
        kept = _mm_or_ps(_mm_and_ps(better, c), _mm_andnot_ps(better, kept));
        const __m128i chosen = _mm_castps_si128(better);
        origin = _mm_or_si128(_mm_and_si128(chosen, i), _mm_andnot_si128(chosen, origin));
    };
    for (int i = 1; i < live_count; ++i) {
        const __m128 path = _mm_set1_ps(before[i]), at = _mm_set1_ps(before_log2_f0[i]);
        const __m128i index = _mm_set1_epi32(i);
        step(to_low, path, at, index, lanes.best_low, lanes.from_low);
        step(to_high, path, at, index, lanes.best_high, lanes.from_high);
    }
    return lanes;
}

// keep_costs for the voiced states in lanes (cost[s] = best + local[s]) and
// the unvoiced one's cost unvoiced_cost; the back pointers into entry.
// The cheapest is found as keep_costs finds it, the first of equal costs
// in state order, by halving the lanes (the first of two equal lanes
// kept), which gives the same value but for the sign of a zero: a cheapest
// cost of 0 is looked for again in state order.
inline void finish_voiced_lanes(pitch_tracker& tracker, tracker_history_frame& entry, const voiced_lanes& lanes,
                                const float* local, const float* log2_f0, float unvoiced_cost, int count) {
    const __m128 infinite = _mm_set1_ps(dropped);
    const __m128i states = _mm_set1_epi32(count);
    const __m128i live_low = _mm_cmplt_epi32(_mm_setr_epi32(1, 2, 3, 4), states);
    const __m128i live_high = _mm_cmplt_epi32(_mm_setr_epi32(5, 6, 7, 8), states);
    auto live = [&](__m128i in, __m128 value) {
        const __m128 keep = _mm_castsi128_ps(in);
        return _mm_or_ps(_mm_and_ps(keep, value), _mm_andnot_ps(keep, infinite));
    };
    const __m128 low = live(live_low, _mm_add_ps(lanes.best_low, _mm_setr_ps(local[1], local[2], local[3], local[4])));
    const __m128 high = live(live_high, _mm_add_ps(lanes.best_high, _mm_setr_ps(local[5], local[6], local[7], local[8])));
    auto first_lower = [](__m128 first, __m128 second) {   // second where it is lower, else first
        const __m128 lower = _mm_cmplt_ps(second, first);
        return _mm_or_ps(_mm_and_ps(lower, second), _mm_andnot_ps(lower, first));
    };
    // Lane j: the lower of states 1 + j and 5 + j, then of those and the
    // ones two lanes on, then one lane on: the lowest of the eight (equal
    // costs are the same number but for zeros of either sign).
    __m128 m = first_lower(low, high);
    m = first_lower(m, _mm_movehl_ps(m, m));
    m = first_lower(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    float lowest = unvoiced_cost;
    const float voiced_lowest = _mm_cvtss_f32(m);
    lowest = voiced_lowest < lowest ? voiced_lowest : lowest;
    alignas(16) float cost[tracker_states + 3];
    _mm_storeu_ps(cost + 1, low);
    _mm_storeu_ps(cost + 5, high);
    if (lowest == 0.0f) {
        lowest = unvoiced_cost;
        for (int s = 1; s < tracker_states; ++s) lowest = cost[s] < lowest ? cost[s] : lowest;
    }
    const __m128 shift = _mm_set1_ps(lowest);
    _mm_storeu_ps(tracker.path_cost + 1, live(live_low, _mm_sub_ps(low, shift)));
    _mm_storeu_ps(tracker.path_cost + 5, live(live_high, _mm_sub_ps(high, shift)));
    tracker.path_cost[0] = unvoiced_cost - lowest;
    for (int s = 0; s < tracker_states; ++s) tracker.log2_f0[s] = log2_f0[s];
    const __m128i back16 = _mm_packs_epi32(lanes.from_low, lanes.from_high);
    const __m128i back8 = _mm_packus_epi16(back16, back16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(entry.back + 1), back8);
}
#endif

#if defined(__x86_64__)
// second where it is lower, else first.
__attribute__((target("avx2"))) inline __m128 first_lower_avx2(__m128 first, __m128 second) {
    return _mm_blendv_ps(first, second, _mm_cmplt_ps(second, first));
}

// The voiced states of a frame after the first and the steps into them,
// all eight in one 32-byte register: the states' values as the scalar loop
// of enter_frame sets them (each lane computes as one state alone would;
// the states past count are 0, as there), then the steps as
// voiced_steps_in_lanes and the new costs as finish_voiced_lanes take them,
// the cheapest of them found from the same two halves the same way. The
// values come from the candidates straight into the lanes: written to
// memory a value at a time and read back eight at a time, they would wait
// for the stores.
struct voiced_terms {
    float gain;                 // of the voiced strengths
    bool speaker_known;
    float octave_cost, large_cost;
    float from_unvoiced;        // cost of the step from state 0 into any voiced state
    float unvoiced_cost;        // new cost of state 0
};

__attribute__((target("avx2"))) void voiced_frame_avx2(pitch_tracker& tracker, tracker_history_frame& entry,
                                                       const frame_candidates& candidates, const voiced_terms& terms) {
    static_assert(voiced_states == 8, "the voiced states fill one 32-byte register");
    static_assert(sizeof(pitch_candidate) == 5 * sizeof(float), "a candidate is five floats");
    const tracker_parameters& parameters = tracker.parameters;
    const int count = 1 + candidates.voiced_count;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 live = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(count - 1), lane));
    const __m256i field = _mm256_mullo_epi32(lane, _mm256_set1_epi32(5));
    const __m256 zero = _mm256_setzero_ps();
    const pitch_candidate* voiced = candidates.voiced;
    const __m256 f0 = _mm256_mask_i32gather_ps(zero, &voiced[0].f0, field, live, 4);
    const __m256 to = _mm256_mask_i32gather_ps(zero, &voiced[0].log2_f0, field, live, 4);
    const __m256 found = _mm256_mask_i32gather_ps(zero, &voiced[0].strength, field, live, 4);
    const __m256 found_cost = _mm256_mask_i32gather_ps(zero, &voiced[0].cost, field, live, 4);
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 strength = _mm256_mul_ps(found, _mm256_set1_ps(terms.gain));
    strength = _mm256_blendv_ps(strength, one, _mm256_cmp_ps(strength, one, _CMP_GT_OQ));
    _mm256_storeu_ps(entry.f0 + 1, f0);
    _mm256_storeu_ps(entry.strength + 1, strength);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 local = _mm256_sub_ps(found_cost, _mm256_sub_ps(strength, found));
    if (terms.speaker_known) {
        const __m256 away = _mm256_sub_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(to, _mm256_set1_ps(tracker.speaker_log2_f0))),
                                          _mm256_set1_ps(parameters.speaker_margin));
        const __m256 beyond = _mm256_add_ps(local, _mm256_mul_ps(_mm256_set1_ps(parameters.speaker_weight), away));
        local = _mm256_blendv_ps(local, beyond, _mm256_cmp_ps(away, zero, _CMP_GT_OQ));
    }
    local = _mm256_and_ps(local, live);
    const float* before = tracker.path_cost;
    const float* before_log2_f0 = tracker.log2_f0;
    const __m256 sixth = _mm256_set1_ps(1.0f / 6.0f);
    const __m256 octave = _mm256_set1_ps(terms.octave_cost), large = _mm256_set1_ps(terms.large_cost);
    __m256 kept = _mm256_set1_ps(terms.from_unvoiced);
    __m256i origin = _mm256_setzero_si256();
    for (int i = 1; i < tracker.live_count; ++i) {
        const __m256 path = _mm256_set1_ps(before[i]), at = _mm256_set1_ps(before_log2_f0[i]);
        const __m256 jump = _mm256_andnot_ps(sign, _mm256_sub_ps(to, at));
        const __m256 extra = _mm256_and_ps(_mm256_cmp_ps(jump, sixth, _CMP_GT_OQ), large);
        const __m256 c = _mm256_add_ps(_mm256_add_ps(path, _mm256_mul_ps(octave, jump)), extra);
        const __m256 better = _mm256_cmp_ps(c, kept, _CMP_LT_OQ);
        kept = _mm256_blendv_ps(kept, c, better);
        origin = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(origin),
                                                      _mm256_castsi256_ps(_mm256_set1_epi32(i)), better));
    }
    const __m256 infinite = _mm256_set1_ps(dropped);
    const __m256 cost = _mm256_blendv_ps(infinite, _mm256_add_ps(kept, local), live);
    const __m128 low = _mm256_castps256_ps128(cost), high = _mm256_extractf128_ps(cost, 1);
    __m128 m = first_lower_avx2(low, high);
    m = first_lower_avx2(m, _mm_movehl_ps(m, m));
    m = first_lower_avx2(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    const float unvoiced_cost = terms.unvoiced_cost;
    float lowest = unvoiced_cost;
    const float voiced_lowest = _mm_cvtss_f32(m);
    lowest = voiced_lowest < lowest ? voiced_lowest : lowest;
    if (lowest == 0.0f) {
        alignas(32) float costs[voiced_states];
        _mm256_store_ps(costs, cost);
        lowest = unvoiced_cost;
        for (int v = 0; v < voiced_states; ++v) lowest = costs[v] < lowest ? costs[v] : lowest;
    }
    _mm256_storeu_ps(tracker.path_cost + 1, _mm256_blendv_ps(infinite, _mm256_sub_ps(cost, _mm256_set1_ps(lowest)), live));
    tracker.path_cost[0] = unvoiced_cost - lowest;
    tracker.log2_f0[0] = 0.0f;
    _mm256_storeu_ps(tracker.log2_f0 + 1, to);
    const __m128i back16 = _mm_packs_epi32(_mm256_castsi256_si128(origin), _mm256_extracti128_si256(origin, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(entry.back + 1), _mm_packus_epi16(back16, back16));
}
#endif

// The cheapest step into the unvoiced state: from unvoiced free, from
// voiced at the switch cost.
cheapest cheapest_step_into_unvoiced(const pitch_tracker& tracker, float switch_cost) {
    float step[tracker_states];
    step[0] = tracker.path_cost[0];
    for (int i = 1; i < tracker_states; ++i) step[i] = tracker.path_cost[i] + switch_cost;
    return cheapest_step(step);
}

// The newest frame, of count states, has entered the path.
void end_step(pitch_tracker& tracker, int count) {
    tracker.live_count = count;
    ++tracker.pushed;
    if (tracker.pushed % decision_interval == 0) decide_shared_frames(tracker);
    if (tracker.pushed - tracker.decided == tracker_history_capacity) force_decision(tracker);
}

// The oldest held frame enters the path: one step of the best paths.
void enter_frame(pitch_tracker& tracker, const frame_candidates& candidates, float level_db) {
    // A decided frame nobody took gives its place up (the end of this
    // procedure keeps at least half the history decided or free).
    if (tracker.pushed - tracker.taken == tracker_history_capacity) ++tracker.taken;
    const tracker_parameters& parameters = tracker.parameters;
    tracker_history_frame& entry = frame_at(tracker, tracker.pushed);
    const int count = 1 + candidates.voiced_count;
    entry.state_count = static_cast<std::uint8_t>(count);
    entry.chosen = 0;
    entry.level_db = level_db;
    entry.noise_share = candidates.noise_share;
    entry.f0[0] = 0.0f;
    entry.strength[0] = candidates.unvoiced_strength;
    // The states past count are 0 here, so that the loops below may run
    // over every state, each the same number of times a frame.
    float local[tracker_states] = {};
    float log2_f0[tracker_states] = {};
    local[0] = candidates.unvoiced_cost;
    if (parameters.quiet_weight > 0.0f) {
        float depth = (tracker.peak_level_db - level_db) / parameters.quiet_depth_db;
        if (depth > 1.0f) depth = 1.0f;
        local[0] -= parameters.quiet_weight * depth;
        entry.strength[0] = -local[0];
    }
    log2_f0[0] = 0.0f;
    // White-like noise adds to a frame's energy and not to its correlation
    // at the period, so it lowers every peak by the noise's share of the
    // energy: undone here, as far as the background has proved aperiodic
    // (a background of other talkers has peaks of its own, which this would
    // raise as well). The share counts in full up to a half and falls back
    // to 0 at the floor itself, where a frame is the background.
    float aperiodic = (parameters.periodic_background - tracker.background_strength) /
                      (parameters.periodic_background - parameters.aperiodic_background);
    aperiodic = aperiodic < 0.0f ? 0.0f : aperiodic > 1.0f ? 1.0f : aperiodic;
    float gain = 1.0f;
    if (parameters.noise_per_floor > 0.0f) {
        const float share = parameters.noise_per_floor * candidates.noise_share;
        const float counted = candidates.noise_share <= 0.5f ? share : parameters.noise_per_floor * (1.0f - candidates.noise_share);
        float remaining = 1.0f - aperiodic * counted;
        if (remaining < 0.5f) remaining = 0.5f;
        gain = 1.0f / remaining;
    }
    // Over a background that has proved aperiodic, the voicing threshold
    // follows the noise: a voice's peaks sink further below it the more of
    // the frame is noise, more than the correction above restores.
    if (parameters.noise_threshold_drop > 0.0f && aperiodic > 0.0f && candidates.noise_share > 0.0f) {
        float noisy_share = candidates.noise_share / parameters.noise_threshold_share;
        noisy_share = noisy_share > 1.0f ? 1.0f : noisy_share;
        local[0] += parameters.noise_threshold_drop * aperiodic * noisy_share;
        entry.strength[0] = -local[0];
    }
    // A periodic background (other talkers) gives short voiced stretches of
    // its own: switching into or out of a frame the background has a large
    // share of costs more once such a background has been heard.
    const float periodic = tracker.background_frames > 0 ? 1.0f - aperiodic : 0.0f;
    float noisy = 1.0f;
    if (candidates.noise_share < parameters.periodic_switch_share)
        noisy = candidates.noise_share / parameters.periodic_switch_share;
    const float switch_cost = parameters.voicing_switch_cost + parameters.periodic_switch_cost * periodic * noisy;
    // Over a periodic background, a frame little above the floor is more
    // likely a background talker than the voice: up to periodic_floor_weight
    // more unvoiced strength, within a wider margin than the floor term of
    // the candidates (which white noise's weak voiced frames could not bear).
    if (periodic > 0.0f && parameters.periodic_floor_weight > 0.0f &&
        candidates.noise_share > tracker.periodic_floor_share) {
        const float over_floor_db = -10.0f * std::log10(candidates.noise_share);
        float nearness = 1.0f - over_floor_db / parameters.periodic_floor_margin_db;
        nearness = nearness > 1.0f ? 1.0f : nearness;
        local[0] -= parameters.periodic_floor_weight * periodic * nearness;
        entry.strength[0] = -local[0];
    }
    // Far from the speaker's typical F0: more likely another talker.
    const bool speaker_known = parameters.speaker_weight > 0.0f && tracker.speaker_count >= parameters.speaker_frames;
#if defined(__x86_64__)
    if (tracker.pushed != 0 && tracker.path != kernel_path::baseline && kernel_path_available(tracker.path)) {
        const cheapest into_unvoiced = cheapest_step_into_unvoiced(tracker, switch_cost);
        entry.back[0] = static_cast<std::uint8_t>(into_unvoiced.from);
        const voiced_terms terms{gain, speaker_known, parameters.octave_jump_cost, parameters.large_jump_cost,
                                 tracker.path_cost[0] + switch_cost, into_unvoiced.cost + local[0]};
        voiced_frame_avx2(tracker, entry, candidates, terms);
        end_step(tracker, count);
        return;
    }
#endif
    for (int s = 1; s < count; ++s) {
        const pitch_candidate& candidate = candidates.voiced[s - 1];
        entry.f0[s] = candidate.f0;
        float strength = candidate.strength * gain;
        if (strength > 1.0f) strength = 1.0f;
        entry.strength[s] = strength;
        local[s] = candidate.cost - (strength - candidate.strength);
        log2_f0[s] = candidate.log2_f0;
        if (speaker_known) {
            const float away = std::fabs(candidate.log2_f0 - tracker.speaker_log2_f0) - parameters.speaker_margin;
            if (away > 0.0f) local[s] += parameters.speaker_weight * away;
        }
    }

    float cost[tracker_states] = {};
    if (tracker.pushed == 0) {
        for (int s = 0; s < count; ++s) {
            cost[s] = local[s];
            entry.back[s] = 0;
        }
        keep_costs(tracker, cost, log2_f0, count);
    } else {
        // Steps are costed side by side over all tracker_states
        // predecessors (a state the last frame did not have costs
        // infinity), without a branch on which path is cheapest, which is
        // anyone's guess. Into unvoiced: from unvoiced free, from voiced at
        // the switch cost.
        const float* before = tracker.path_cost;
        const float* before_log2_f0 = tracker.log2_f0;
        // In locals, so that the loops below run four states at a time.
        const float octave_cost = parameters.octave_jump_cost,
                    large_cost = parameters.large_jump_cost;
        const cheapest into_unvoiced = cheapest_step_into_unvoiced(tracker, switch_cost);
        cost[0] = into_unvoiced.cost + local[0];
        entry.back[0] = static_cast<std::uint8_t>(into_unvoiced.from);
        // Into the voiced states, all side by side.
#if defined(__SSE2__)
        // In registers from the start (to, best and from built lane by lane
        // in memory would have to be stored before the wide loads could
        // read them), and the step's results kept in them to the end.
        voiced_lanes lanes = voiced_steps_in_lanes(before, before_log2_f0, tracker.live_count, octave_cost, large_cost,
                                                   before[0] + switch_cost, log2_f0);
        finish_voiced_lanes(tracker, entry, lanes, local, log2_f0, cost[0], count);
    }
#else
        alignas(16) float to[voiced_states], best[voiced_states];
        alignas(16) std::int32_t from[voiced_states];
        for (int v = 0; v < voiced_states; ++v) {
            to[v] = v + 1 < count ? log2_f0[v + 1] : 0.0f;
            best[v] = before[0] + switch_cost;
            from[v] = 0;
        }
        // The states past live_count cost infinity.
        cheapest_voiced_steps(before, before_log2_f0, tracker.live_count, octave_cost, large_cost, to, best, from);
        for (int s = 1; s < tracker_states; ++s) {
            cost[s] = best[s - 1] + local[s];
            entry.back[s] = static_cast<std::uint8_t>(from[s - 1]);
        }
        keep_costs(tracker, cost, log2_f0, count);
    }
#endif
    end_step(tracker, count);
}

// The place after slot in the ring of held frames, lookahead + 1 places:
// the newest frame's place is free while the oldest waits.
int next_held(const pitch_tracker& tracker, int slot) { return slot == tracker.lookahead ? 0 : slot + 1; }

void enter_oldest_held(pitch_tracker& tracker) {
    const int oldest = tracker.oldest_held;
    tracker.oldest_held = next_held(tracker, oldest);
    enter_frame(tracker, tracker.held[oldest], tracker.held_level_db[oldest]);
}

// 20 log10(level), 0 for level 0: a level of 16-bit samples seen before in
// the run is looked up, as computed the first time.
float level_in_db(pitch_tracker& tracker, std::int32_t level) {
    if (level <= 0) return 0.0f;
    const auto in_db = [](std::int32_t l) { return 20.0f * std::log10(static_cast<float>(l)); };
    if (level >= tracker_known_levels) return in_db(level);
    std::uint64_t& word = tracker.level_known[level / 64];
    const std::uint64_t bit = std::uint64_t{1} << (level % 64);
    if (!(word & bit)) {
        tracker.level_db[level] = in_db(level);
        word |= bit;
    }
    return tracker.level_db[level];
}

}  // namespace

void start_pitch_tracker(pitch_tracker& tracker, const tracker_parameters& parameters) {
    tracker.parameters = parameters;
    tracker.path = widest_kernel_path();
    int& edge_frames = tracker.parameters.edge_frames;
    edge_frames = edge_frames < 0 ? 0 : edge_frames > tracker_max_edge_frames ? tracker_max_edge_frames : edge_frames;
    int& contour_frames = tracker.parameters.contour_frames;
    contour_frames = contour_frames < 0                            ? 0
                     : contour_frames > tracker_max_contour_frames ? tracker_max_contour_frames
                                                                   : contour_frames;
    if (!(tracker.parameters.contour_share > 0.0f)) contour_frames = 0;
    tracker.pushed = tracker.decided = tracker.taken = 0;
    tracker.forced_decisions = 0;
    tracker.finished = false;
    tracker.live_count = 0;
    for (int s = 0; s < tracker_states; ++s) {
        tracker.path_cost[s] = dropped;
        tracker.log2_f0[s] = 0.0f;
    }
    tracker.peak_level_db = -1000.0f;
    for (std::uint64_t& word : tracker.level_known) word = 0;   // none known yet
    tracker.background_strength = parameters.background_start;
    tracker.background_frames = 0;
    tracker.speaker_log2_f0 = 0.0f;
    tracker.speaker_count = 0;
    // The noise share of a frame periodic_floor_margin_db above the floor.
    tracker.periodic_floor_share =
        parameters.periodic_floor_margin_db > 0.0f ? std::pow(10.0f, -parameters.periodic_floor_margin_db / 10.0f) : 1.0f;
    tracker.received = 0;
    tracker.taken_f0 = 0.0f;
    tracker.taken_extension = 0;
    tracker.lookahead = parameters.level_lookahead_frames < 0 ? 0
                        : parameters.level_lookahead_frames > tracker_lookahead_capacity ? tracker_lookahead_capacity
                        : parameters.level_lookahead_frames;
    tracker.oldest_held = tracker.newest_held = 0;
}

frame_candidates& next_frame_candidates(pitch_tracker& tracker) { return tracker.held[tracker.newest_held]; }

void push_frame_candidates(pitch_tracker& tracker, const frame_candidates& candidates) {
    tracker.peak_level_db -= tracker.parameters.level_decay_db_per_frame;
    const float level_db = level_in_db(tracker, candidates.level);
    if (level_db > tracker.peak_level_db) tracker.peak_level_db = level_db;
    if (candidates.noise_share >= tracker.parameters.background_share) {
        const float best = candidates.voiced_count > 0 ? candidates.voiced[0].strength : 0.0f;
        tracker.background_strength += (best - tracker.background_strength) * tracker.parameters.background_rate;
        ++tracker.background_frames;
    }
    if (tracker.lookahead == 0) {
        enter_frame(tracker, candidates, level_db);
        ++tracker.received;
        return;
    }
    if (tracker.received - tracker.pushed == tracker.lookahead) enter_oldest_held(tracker);
    // The oldest frame has left its place, which the newest takes (the
    // candidates may be there already: next_frame_candidates).
    frame_candidates& newest = tracker.held[tracker.newest_held];
    if (&candidates != &newest) newest = candidates;
    tracker.held_level_db[tracker.newest_held] = level_db;
    tracker.newest_held = next_held(tracker, tracker.newest_held);
    ++tracker.received;
}

void finish_pitch_tracker(pitch_tracker& tracker) {
    if (tracker.finished) return;
    tracker.finished = true;
    while (tracker.pushed < tracker.received) enter_oldest_held(tracker);
    if (tracker.pushed > tracker.decided) {
        write_path(tracker, tracker.pushed - 1, cheapest_state(tracker), tracker.decided);
        tracker.decided = tracker.pushed;
    }
}

namespace {

// The strongest voiced state of entry within a semitone of f0 and at least
// edge_strength strong, for a frame at most edge_level_db quieter than its
// neighbour at level_db; 0 when none is.
int edge_state(const pitch_tracker& tracker, const tracker_history_frame& entry, float f0, float level_db) {
    int best = 0;
    if (entry.level_db < level_db - tracker.parameters.edge_level_db) return 0;
    for (int s = 1; s < entry.state_count; ++s) {
        if (entry.strength[s] < tracker.parameters.edge_strength) continue;
        if (!(std::fabs(std::log2(entry.f0[s] / f0)) <= edge_semitone)) continue;
        if (best == 0 || entry.strength[s] > entry.strength[best]) best = s;
    }
    return best;
}

// The F0 that the frame after unvoiced frame `frame` starts a voiced
// stretch with, up to `depth` frames extended back from the path, or 0.
float onset_f0(pitch_tracker& tracker, std::int64_t frame, int depth, float& level_db) {
    const std::int64_t next = frame + 1;
    if (next >= tracker.decided) return 0.0f;
    const tracker_history_frame& entry = frame_at(tracker, next);
    level_db = entry.level_db;
    if (entry.chosen != 0) return entry.f0[entry.chosen];
    if (depth <= 1) return 0.0f;
    float after_db = 0.0f;
    const float f0 = onset_f0(tracker, next, depth - 1, after_db);
    if (f0 == 0.0f) return 0.0f;
    const int s = edge_state(tracker, entry, f0, after_db);
    return s ? entry.f0[s] : 0.0f;
}

// The F0 of voiced frame `frame` (F0 f0) averaged with the voiced frames
// of the path either side on its contour (contour_frames in
// tracker_parameters). Within a sixth of an octave per frame apart, the
// mean of the F0s is their mean in log2 to a fraction of a cent, and needs
// no logarithm.
float contour_f0(pitch_tracker& tracker, std::int64_t frame, const tracker_history_frame& entry, float f0) {
    const tracker_parameters& parameters = tracker.parameters;
    float weight = entry.noise_share / parameters.contour_share;
    weight = weight < 1.0f ? weight : 1.0f;
    float sum = 0.0f, weights = 1.0f;   // of the neighbours' F0s less the frame's own
    // Frames still in the history: those not yet overwritten, up to the
    // last decided.
    const std::int64_t oldest = tracker.pushed - tracker_history_capacity;
    for (int side = -1; side <= 1; side += 2) {
        for (int d = 1; d <= parameters.contour_frames; ++d) {
            const std::int64_t n = frame + side * d;
            if (n < 0 || n < oldest || n >= tracker.decided) break;
            const tracker_history_frame& neighbour = frame_at(tracker, n);
            if (neighbour.chosen == 0) break;
            const float at = neighbour.f0[neighbour.chosen];
            const float apart = contour_ratio[d - 1];   // 2^(d / 6)
            if (!(at <= f0 * apart && f0 <= at * apart)) break;
            sum += weight * (at - f0);
            weights += weight;
        }
    }
    return f0 + sum / weights;
}

}  // namespace

bool take_tracked_frame(pitch_tracker& tracker, tracked_frame& out) {
    if (tracker.taken >= tracker.decided) return false;
    const int edge_frames = tracker.parameters.edge_frames;
    const int contour_frames = tracker.parameters.contour_frames;
    const int ahead = edge_frames > contour_frames ? edge_frames : contour_frames;
    if (!tracker.finished && tracker.decided - tracker.taken <= ahead) return false;
    const tracker_history_frame& entry = frame_at(tracker, tracker.taken);
    int state = entry.chosen;
    int extension = 0;
    if (state == 0 && edge_frames > 0) {
        // The end of the stretch before, then the start of the one after.
        if (tracker.taken_f0 > 0.0f && tracker.taken_extension < edge_frames) {
            state = edge_state(tracker, entry, tracker.taken_f0, tracker.taken_level_db);
            if (state) extension = tracker.taken_extension + 1;
        }
        if (state == 0) {
            float after_db = 0.0f;
            const float f0 = onset_f0(tracker, tracker.taken, edge_frames, after_db);
            if (f0 > 0.0f) state = edge_state(tracker, entry, f0, after_db);
            if (state) extension = edge_frames;   // no further extension forwards
        }
    }
    out.frame_index = tracker.taken;
    out.voiced = state != 0;
    out.f0 = entry.f0[state];
    if (state != 0 && contour_frames > 0 && entry.noise_share > 0.0f)
        out.f0 = contour_f0(tracker, tracker.taken, entry, out.f0);
    out.strength = entry.strength[state];
    tracker.taken_f0 = entry.f0[state];   // the next frame's edge test goes by the path's F0
    tracker.taken_level_db = entry.level_db;
    tracker.taken_extension = extension;
    ++tracker.taken;
    return true;
}
