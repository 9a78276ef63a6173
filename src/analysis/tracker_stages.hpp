// The stages of one step of the tracker (pitch_tracker.hpp), between the
// files that hold them: the local costs of a frame's states
// (tracker_local_costs.cpp), the step of the best paths into them
// (tracker_path_step*.cpp, one file per hand-written path), the decisions
// (tracker_decisions.cpp: deciding the frames the surviving paths share, and
// forced decisions) and the contour's final touches (tracker_contour.cpp:
// edge frames, the contour's mean). For the tracker's files only.
#pragma once

#include <cstdint>
#include <limits>

#include "analysis/tracker_record.hpp"

// The cost of a state no path reaches.
constexpr float dropped_cost = std::numeric_limits<float>::infinity();
constexpr int voiced_states = tracker_states - 1;

inline tracker_history_frame& frame_at(pitch_tracker& tracker, std::int64_t frame) {
    return tracker.history[frame % tracker_history_capacity];
}
inline const tracker_history_frame& frame_at(const pitch_tracker& tracker, std::int64_t frame) {
    return tracker.history[frame % tracker_history_capacity];
}

// ---- Local costs (tracker_local_costs.cpp) --------------------------------

// What the local costs of a frame's voiced states and the steps into them
// need beyond the candidates.
struct frame_terms {
    float gain = 1.0f;            // of the voiced strengths (the noise correction)
    float switch_cost = 0.0f;     // of a change between voiced and unvoiced into this frame
    float octave_cost = 0.0f;     // of a jump of one octave into this frame ...
    float large_cost = 0.0f;      // ... and the extra of a large one (less into creak)
    bool speaker_known = false;   // the speaker's F0 is learned and its cost applies here ...
    float speaker_weight = 0.0f;  // ... at this weight per octave beyond the margin
};

// The unvoiced state's local cost of the frame entering (into local[0], its
// strength into entry.strength[0]) and the frame's terms: the level, floor,
// noise and periodic background terms of tracker_parameters.
frame_terms unvoiced_local_cost(const pitch_tracker& tracker, tracker_history_frame& entry,
                                const frame_candidates& candidates, float level_db, float* local);

// The voiced states' values (entry.f0, entry.strength), local costs
// (local[1..count - 1]) and log2 F0 (log2_f0[1..count - 1]): the strengths
// corrected by the gain, the speaker's cost added. The plain form, which the
// AVX2 step computes in its lanes.
void voiced_local_costs(const pitch_tracker& tracker, tracker_history_frame& entry,
                        const frame_candidates& candidates, const frame_terms& terms, float* local, float* log2_f0);

// ---- The path step (tracker_path_step*.cpp) --------------------------------

struct cheapest {
    float cost;
    int from;
};

// One step of the best paths into the newest frame's states (local[0] and
// entry.strength[0] set, every other state's local cost and log2 F0 0):
// the back pointers into entry, the new path costs into the tracker, on
// tracker.path. Every path gives the same bits.
void step_paths(pitch_tracker& tracker, tracker_history_frame& entry, const frame_candidates& candidates,
                const frame_terms& terms, float* local, float* log2_f0);

// The steps into the voiced states of a frame after the first, on the
// baseline path (tracker_path_step_sse2.cpp; x86-64 only) and on AVX2
// (tracker_path_step_avx2.cpp, with the voiced states' values and local
// costs in its lanes). unvoiced_cost is state 0's new cost.
void voiced_steps_baseline(pitch_tracker& tracker, tracker_history_frame& entry, const float* local,
                           const float* log2_f0, float unvoiced_cost, const frame_terms& terms, int count);
void voiced_frame_avx2(pitch_tracker& tracker, tracker_history_frame& entry, const frame_candidates& candidates,
                       const frame_terms& terms, float unvoiced_cost);

// ---- Decisions (tracker_decisions.cpp) -------------------------------------

// The newest frame, of count states, has entered the path: decides what
// the surviving paths share, every few frames, and forces a decision when
// the history is full.
void end_step(pitch_tracker& tracker, int count);

// The state of the cheapest path into the newest frame.
int cheapest_state(const pitch_tracker& tracker);

// Writes the path that is in state at frame top into frames top down to
// bottom, and returns its state at bottom.
int write_path(pitch_tracker& tracker, std::int64_t top, int state, std::int64_t bottom);
