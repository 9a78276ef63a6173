// The path step of a frame after the first on AVX2: the voiced states'
// values, local costs and steps all eight in one 32-byte register.
#include "analysis/pitch_tracker.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#include "analysis/tracker_stages.hpp"

namespace {

// second where it is lower, else first.
__attribute__((target("avx2"))) inline __m128 first_lower_avx2(__m128 first, __m128 second) {
    return _mm_blendv_ps(first, second, _mm_cmplt_ps(second, first));
}

// The voiced states' values, as voiced_local_costs sets them (each lane
// computes as one state alone would; the states past count are 0, as
// there): their log2 F0 (to) and local costs in lanes, the F0s and
// strengths stored into entry. The values come from the candidates straight
// into the lanes: written to memory a value at a time and read back eight
// at a time, they would wait for the stores.
struct voiced_lanes {
    __m256 live;    // the lanes of states below count
    __m256 to;      // log2 F0
    __m256 local;   // local costs
};

__attribute__((target("avx2"))) inline voiced_lanes voiced_values(const pitch_tracker& tracker,
                                                                  tracker_history_frame& entry,
                                                                  const frame_candidates& candidates,
                                                                  const frame_terms& terms) {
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
    __m256 local = _mm256_sub_ps(found_cost, _mm256_sub_ps(strength, found));
    if (terms.speaker_known) {
        const __m256 sign = _mm256_set1_ps(-0.0f);
        const __m256 away = _mm256_sub_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(to, _mm256_set1_ps(tracker.speaker_log2_f0))),
                                          _mm256_set1_ps(parameters.speaker_margin));
        const __m256 beyond = _mm256_add_ps(local, _mm256_mul_ps(_mm256_set1_ps(terms.speaker_weight), away));
        local = _mm256_blendv_ps(local, beyond, _mm256_cmp_ps(away, zero, _CMP_GT_OQ));
    }
    return {live, to, _mm256_and_ps(local, live)};
}

// The cheapest step into each voiced state (lanes) and where it comes
// from, as voiced_steps_in_lanes takes them: from unvoiced at the switch
// cost, then from each voiced predecessor in turn, the first of equal ones.
struct step_lanes {
    __m256 kept;
    __m256i origin;
};

__attribute__((target("avx2"))) inline step_lanes cheapest_steps(const pitch_tracker& tracker, __m256 to,
                                                                 const frame_terms& terms) {
    const float* before = tracker.path_cost;
    const float* before_log2_f0 = tracker.log2_f0;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 sixth = _mm256_set1_ps(1.0f / 6.0f);
    const __m256 octave = _mm256_set1_ps(terms.octave_cost), large = _mm256_set1_ps(terms.large_cost);
    __m256 kept = _mm256_set1_ps(tracker.path_cost[0] + terms.switch_cost);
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
    return {kept, origin};
}

// The new costs kept as finish_voiced_lanes keeps them (the cheapest found
// from the same two halves the same way), and the back pointers.
__attribute__((target("avx2"))) inline void keep_lanes(pitch_tracker& tracker, tracker_history_frame& entry,
                                                       const voiced_lanes& voiced, const step_lanes& steps,
                                                       float unvoiced_cost) {
    const __m256 infinite = _mm256_set1_ps(dropped_cost);
    const __m256 cost = _mm256_blendv_ps(infinite, _mm256_add_ps(steps.kept, voiced.local), voiced.live);
    const __m128 low = _mm256_castps256_ps128(cost), high = _mm256_extractf128_ps(cost, 1);
    __m128 m = first_lower_avx2(low, high);
    m = first_lower_avx2(m, _mm_movehl_ps(m, m));
    m = first_lower_avx2(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    float lowest = unvoiced_cost;
    const float voiced_lowest = _mm_cvtss_f32(m);
    lowest = voiced_lowest < lowest ? voiced_lowest : lowest;
    if (lowest == 0.0f) {
        alignas(32) float costs[voiced_states];
        _mm256_store_ps(costs, cost);
        lowest = unvoiced_cost;
        for (int v = 0; v < voiced_states; ++v) lowest = costs[v] < lowest ? costs[v] : lowest;
    }
    _mm256_storeu_ps(tracker.path_cost + 1,
                     _mm256_blendv_ps(infinite, _mm256_sub_ps(cost, _mm256_set1_ps(lowest)), voiced.live));
    tracker.path_cost[0] = unvoiced_cost - lowest;
    tracker.log2_f0[0] = 0.0f;
    _mm256_storeu_ps(tracker.log2_f0 + 1, voiced.to);
    const __m128i back16 =
        _mm_packs_epi32(_mm256_castsi256_si128(steps.origin), _mm256_extracti128_si256(steps.origin, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(entry.back + 1), _mm_packus_epi16(back16, back16));
}

}  // namespace

// The voiced states of a frame after the first and the steps into them,
// all eight in one 32-byte register.
__attribute__((target("avx2"))) void voiced_frame_avx2(pitch_tracker& tracker, tracker_history_frame& entry,
                                                       const frame_candidates& candidates, const frame_terms& terms,
                                                       float unvoiced_cost) {
    static_assert(voiced_states == 8, "the voiced states fill one 32-byte register");
    const voiced_lanes voiced = voiced_values(tracker, entry, candidates, terms);
    const step_lanes steps = cheapest_steps(tracker, voiced.to, terms);
    keep_lanes(tracker, entry, voiced, steps, unvoiced_cost);
}
#endif
