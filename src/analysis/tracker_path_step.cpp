// One step of the best paths (Viterbi) into the newest frame's states, and
// its plain scalar form. Steps are costed side by side over all
// tracker_states predecessors (a state the last frame did not have costs
// infinity), without a branch on which path is cheapest, which is anyone's
// guess. Into unvoiced: from unvoiced free, from voiced at the switch cost;
// into voiced: octave_jump_cost per octave of F0 change, plus
// large_jump_cost beyond a sixth of an octave (both the frame's own, less
// into creak), or from unvoiced the switch cost.
#include "analysis/pitch_tracker.hpp"

#include <cmath>
#include <cstdint>

#include "analysis/simd_lanes.hpp"
#include "analysis/tracker_stages.hpp"

namespace {

// The cheapest of the steps, the first of equal ones: a scan that keeps
// the cheapest so far where a step is cheaper, as selects rather than
// branches.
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

// The costs of the newest frame's states kept as the paths' costs: the
// states past count dropped, and only differences between paths counted
// (the cheapest kept at 0; a dropped state is never the cheaper).
void keep_costs(pitch_tracker& tracker, float* cost, const float* log2_f0, int count) {
    for (int s = 0; s < tracker_states; ++s) cost[s] = s < count ? cost[s] : dropped_cost;
    float lowest = cost[0];
    for (int s = 1; s < tracker_states; ++s) lowest = cost[s] < lowest ? cost[s] : lowest;
    for (int s = 0; s < tracker_states; ++s) {
        tracker.path_cost[s] = s < count ? cost[s] - lowest : dropped_cost;
        tracker.log2_f0[s] = log2_f0[s];
    }
}

// The first frame: every path starts at its state's local cost.
void first_step(pitch_tracker& tracker, tracker_history_frame& entry, const float* local, const float* log2_f0,
                int count) {
    float cost[tracker_states] = {};
    for (int s = 0; s < count; ++s) {
        cost[s] = local[s];
        entry.back[s] = 0;
    }
    keep_costs(tracker, cost, log2_f0, count);
}

// The steps into the voiced states, one value at a time.
VELMARN_SCALAR_FORM void voiced_steps_scalar(pitch_tracker& tracker, tracker_history_frame& entry, const float* local,
                         const float* log2_f0, float unvoiced_cost, const frame_terms& terms, int count) {
    alignas(16) float to[voiced_states], best[voiced_states];
    alignas(16) std::int32_t from[voiced_states];
    for (int v = 0; v < voiced_states; ++v) {
        to[v] = v + 1 < count ? log2_f0[v + 1] : 0.0f;
        best[v] = tracker.path_cost[0] + terms.switch_cost;
        from[v] = 0;
    }
    // The states past live_count cost infinity.
    cheapest_voiced_steps(tracker.path_cost, tracker.log2_f0, tracker.live_count, terms.octave_cost, terms.large_cost,
                          to, best, from);
    float cost[tracker_states];
    cost[0] = unvoiced_cost;
    for (int s = 1; s < tracker_states; ++s) {
        cost[s] = best[s - 1] + local[s];
        entry.back[s] = static_cast<std::uint8_t>(from[s - 1]);
    }
    keep_costs(tracker, cost, log2_f0, count);
}

// The cheapest step into the unvoiced state: from unvoiced free, from
// voiced at the switch cost.
cheapest cheapest_step_into_unvoiced(const pitch_tracker& tracker, float switch_cost) {
    float step[tracker_states];
    step[0] = tracker.path_cost[0];
    for (int i = 1; i < tracker_states; ++i) step[i] = tracker.path_cost[i] + switch_cost;
    return cheapest_step(step);
}

}  // namespace

void step_paths(pitch_tracker& tracker, tracker_history_frame& entry, const frame_candidates& candidates,
                const frame_terms& terms, float* local, float* log2_f0) {
    const int count = 1 + candidates.voiced_count;
    const kernel_path path = runnable_kernel_path(tracker.path);
    if (tracker.pushed == 0) {
        voiced_local_costs(tracker, entry, candidates, terms, local, log2_f0);
        first_step(tracker, entry, local, log2_f0, count);
        return;
    }
    const cheapest into_unvoiced = cheapest_step_into_unvoiced(tracker, terms.switch_cost);
    entry.back[0] = static_cast<std::uint8_t>(into_unvoiced.from);
    const float unvoiced_cost = into_unvoiced.cost + local[0];
#if defined(__x86_64__)
    if (path == kernel_path::avx2 || path == kernel_path::avx512) {
        voiced_frame_avx2(tracker, entry, candidates, terms, unvoiced_cost);
        return;
    }
#endif
    voiced_local_costs(tracker, entry, candidates, terms, local, log2_f0);
#if defined(__SSE2__)
    if (path == kernel_path::baseline) {
        voiced_steps_baseline(tracker, entry, local, log2_f0, unvoiced_cost, terms, count);
        return;
    }
#endif
    voiced_steps_scalar(tracker, entry, local, log2_f0, unvoiced_cost, terms, count);
}
