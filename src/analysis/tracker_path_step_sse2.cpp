// The path step's voiced states on the baseline path of x86-64 (SSE2):
// two groups of four lanes, the step's values in registers throughout.
#include "analysis/pitch_tracker.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "analysis/tracker_stages.hpp"

namespace {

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
    const __m128 infinite = _mm_set1_ps(dropped_cost);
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

}  // namespace

void voiced_steps_baseline(pitch_tracker& tracker, tracker_history_frame& entry, const float* local,
                           const float* log2_f0, float unvoiced_cost, const frame_terms& terms, int count) {
    // In registers from the start (to, best and from built lane by lane in
    // memory would have to be stored before the wide loads could read
    // them), and the step's results kept in them to the end.
    const voiced_lanes lanes =
        voiced_steps_in_lanes(tracker.path_cost, tracker.log2_f0, tracker.live_count, terms.octave_cost, terms.large_cost,
                              tracker.path_cost[0] + terms.switch_cost, log2_f0);
    finish_voiced_lanes(tracker, entry, lanes, local, log2_f0, unvoiced_cost, count);
}
#endif
