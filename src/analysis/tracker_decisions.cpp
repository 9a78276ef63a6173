// Deciding the path: the frames every surviving path passes through are
// decided every few frames, and when the history fills with undecided
// frames its older half is decided from the cheapest path of the moment
// (forced_decisions). The speaker's typical F0 follows the frames decided.
#include "analysis/pitch_tracker.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "analysis/tracker_stages.hpp"

namespace {

// The surviving paths are compared every this many frames (and at the end):
// a frame decided a little later is decided the same.
constexpr int decision_interval = 32;

// The state at frame bottom of the path that is in state at frame top.
int ancestor(pitch_tracker& tracker, std::int64_t top, int state, std::int64_t bottom) {
    for (std::int64_t frame = top; frame > bottom; --frame) state = frame_at(tracker, frame).back[state];
    return state;
}

unsigned live_states(const pitch_tracker& tracker) {
    unsigned mask = 0;
    for (int s = 0; s < tracker.live_count; ++s)
        if (tracker.path_cost[s] != dropped_cost) mask |= 1u << s;
    return mask;
}

// Follows the speaker's typical log2 F0 over newly decided frames
// [from, to): their voiced frames at least speaker_strength strong and
// within speaker_level_db of the loud level.
void follow_speaker(pitch_tracker& tracker, std::int64_t from, std::int64_t to) {
    const tracker_parameters& parameters = tracker.parameters;
    for (std::int64_t frame = from; frame < to; ++frame) {
        const tracker_history_frame& entry = frame_at(tracker, frame);
        const int s = entry.chosen;
        if (s == 0 || entry.strength[s] < parameters.speaker_strength) continue;
        if (entry.level_db < tracker.peak_level_db - parameters.speaker_level_db) continue;
        const float at = std::log2(entry.f0[s]);
        // A pause longer than speaker_hold_frames may end the speaker's
        // turn: the estimate is learned anew.
        if (frame - tracker.speaker_last_frame > parameters.speaker_hold_frames) tracker.speaker_count = 0;
        tracker.speaker_last_frame = frame;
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

}  // namespace

int cheapest_state(const pitch_tracker& tracker) {
    int best = 0;
    for (int s = 1; s < tracker.live_count; ++s)
        if (tracker.path_cost[s] < tracker.path_cost[best]) best = s;
    return best;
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


namespace {

// The history is full of undecided frames: decides its older half from the
// cheapest path of the moment and drops the paths that disagree with it.
void force_decision(pitch_tracker& tracker) {
    const std::int64_t newest = tracker.pushed - 1;
    const std::int64_t last = tracker.decided + tracker_history_capacity / 2 - 1;
    const int best = cheapest_state(tracker);
    const int kept = ancestor(tracker, newest, best, last);
    write_path(tracker, last, kept, tracker.decided);
    for (int s = 0; s < tracker.live_count; ++s)
        if (tracker.path_cost[s] != dropped_cost && ancestor(tracker, newest, s, last) != kept)
            tracker.path_cost[s] = dropped_cost;
    follow_speaker(tracker, tracker.decided, last + 1);
    tracker.decided = last + 1;
    ++tracker.forced_decisions;
}

}  // namespace

// The newest frame, of count states, has entered the path.
void end_step(pitch_tracker& tracker, int count) {
    tracker.live_count = count;
    ++tracker.pushed;
    if (tracker.pushed % decision_interval == 0) decide_shared_frames(tracker);
    if (tracker.pushed - tracker.decided == tracker_history_capacity) force_decision(tracker);
}
