// The tracker's driver: frames held back for the level's look-ahead, then
// entering the path one step at a time (the stages in tracker_stages.hpp).
#include "analysis/pitch_tracker.hpp"

#include <cmath>
#include <cstdint>

#include "analysis/tracker_stages.hpp"

namespace {

// The oldest held frame enters the path: one step of the best paths.
void enter_frame(pitch_tracker& tracker, const frame_candidates& candidates, float level_db) {
    // A decided frame nobody took gives its place up (the end of this
    // procedure keeps at least half the history decided or free).
    if (tracker.pushed - tracker.taken == tracker_history_capacity) ++tracker.taken;
    tracker_history_frame& entry = frame_at(tracker, tracker.pushed);
    const int count = 1 + candidates.voiced_count;
    entry.state_count = static_cast<std::uint8_t>(count);
    entry.chosen = 0;
    entry.level_db = level_db;
    entry.noise_share = candidates.noise_share;
    entry.f0[0] = 0.0f;
    // The states past count are 0 here, so that the loops of the step may
    // run over every state, each the same number of times a frame.
    float local[tracker_states] = {};
    float log2_f0[tracker_states] = {};
    const frame_terms terms = unvoiced_local_cost(tracker, entry, candidates, level_db, local);
    step_paths(tracker, entry, candidates, terms, local, log2_f0);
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
        tracker.path_cost[s] = dropped_cost;
        tracker.log2_f0[s] = 0.0f;
    }
    tracker.peak_level_db = -1000.0f;
    for (std::uint64_t& word : tracker.level_known) word = 0;   // none known yet
    tracker.background_strength = parameters.background_start;
    tracker.background_frames = 0;
    tracker.speaker_log2_f0 = 0.0f;
    tracker.speaker_count = 0;
    tracker.speaker_last_frame = 0;
    // The noise share of a frame periodic_floor_margin_db above the floor.
    tracker.periodic_floor_share =
        parameters.periodic_floor_margin_db > 0.0f ? std::pow(10.0f, -parameters.periodic_floor_margin_db / 10.0f) : 1.0f;
    tracker.support_above = std::exp2(parameters.noise_support_octaves);
    tracker.support_below = 1.0f / tracker.support_above;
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

