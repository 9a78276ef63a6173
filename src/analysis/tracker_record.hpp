// The tracker's record (pitch_tracker.hpp tells how it tracks): the
// history of undecided frames, the frames held back, the costs of the best
// paths into the newest frame's states, and what it has learned of the
// background and the speaker. One per recording being tracked; its size is
// fixed whatever the recording's length.
#pragma once

#include <cstdint>

#include "analysis/pitch_candidates.hpp"
#include "analysis/simd_path.hpp"

constexpr int tracker_states = max_voiced_candidates + 1;   // state 0: unvoiced
constexpr int tracker_history_capacity = 4096;              // frames (41 s at 10 ms)
// Levels (RMS of 16-bit samples) whose value in dB the tracker keeps once
// computed: below this.
constexpr int tracker_known_levels = 32769;

struct tracked_frame {
    std::int64_t frame_index = 0;   // 0-based, in the order the frames were pushed
    float f0 = 0.0f;                // Hz, 0 when unvoiced
    bool voiced = false;
    float strength = 0.0f;          // of the chosen candidate
};

struct tracker_history_frame {
    std::uint8_t state_count;                 // 1 + voiced candidates
    std::uint8_t back[tracker_states];        // best predecessor of each state
    std::uint8_t chosen;                      // decided state, once decided
    float f0[tracker_states];                 // state 0 holds 0
    float strength[tracker_states];
    float level_db;                           // of the frame (frame_candidates' level)
    float noise_share;                        // of the frame (frame_candidates' noise_share)
};

struct pitch_tracker {
    tracker_parameters parameters;
    // The instruction-set path of the path step: the widest the machine runs
    // (start_pitch_tracker), or one narrower set after the start; every path
    // gives the same path bit for bit.
    kernel_path path = kernel_path::baseline;
    std::int64_t received = 0;          // frames given to push_frame_candidates so far
    std::int64_t pushed = 0;            // frames that have entered the path so far
    std::int64_t decided = 0;           // frames [0, decided) are decided
    std::int64_t taken = 0;             // frames [0, taken) have been taken out
    std::int64_t forced_decisions = 0;
    bool finished = false;
    int live_count = 0;                 // states of the newest frame
    int lookahead = 0;                  // frames held back, at most tracker_lookahead_capacity
    float peak_level_db = -1000.0f;     // held peak of the frame levels received, in dB, falling slowly
    float path_cost[tracker_states];    // cheapest path into each state of the newest frame
    float log2_f0[tracker_states];      // of the newest frame's states
    tracker_history_frame history[tracker_history_capacity];   // frame n at n % capacity
    // Frames not yet in the path, a ring of lookahead + 1 places (so that the
    // frames held back stay few in the caches), oldest_held the next to
    // enter, newest_held where the next frame received goes.
    frame_candidates held[tracker_lookahead_capacity + 1];
    float held_level_db[tracker_lookahead_capacity + 1];       // their levels in dB
    // 20 log10(level) of the levels met so far: those whose bit (level % 64
    // of word level / 64) is set.
    std::uint64_t level_known[(tracker_known_levels + 63) / 64];
    float level_db[tracker_known_levels];
    int oldest_held = 0, newest_held = 0;
    // The background's periodicity: the strongest peak of frames at the
    // noise floor, followed at background_rate; starts as periodic.
    float background_strength = 0.0f;
    std::int64_t background_frames = 0;   // frames at the floor so far
    float periodic_floor_share = 1.0f;    // shares above this are within periodic_floor_margin_db
    // 2^-noise_support_octaves and 2^noise_support_octaves: a neighbour's
    // F0 between these times a frame's strongest holds it up.
    float support_below = 1.0f, support_above = 1.0f;
    // The speaker's typical log2 F0 (speaker_weight in tracker_parameters)
    // and the confident frames it was followed on so far.
    float speaker_log2_f0 = 0.0f;
    std::int64_t speaker_count = 0;
    std::int64_t speaker_last_frame = 0;   // the last frame that moved the estimate
    // The last frame taken: its F0 (0 when unvoiced) and how many frames
    // the voiced stretch it ends has been extended by (0: on the path).
    float taken_f0 = 0.0f;
    float taken_level_db = 0.0f;
    int taken_extension = 0;
};
