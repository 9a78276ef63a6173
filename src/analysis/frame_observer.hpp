// What the tracked method reads of the classic frames: after each frame's
// level and estimate, a frame_observation (pitch_candidates.hpp) that points
// into the estimator's arrays, with the level at the analysis window's centre
// taken from the levels of the frames read before.
#pragma once

#include <cstdint>

#include "analysis/frame_analysis.hpp"
#include "analysis/pitch_candidates.hpp"
#include "analysis/pitch_estimator.hpp"

constexpr int observed_levels = 16;  // frames whose level is kept
// The noise floor is the lowest window energy of the last
// noise_floor_blocks whole blocks of noise_floor_block_frames frames and of
// the block under way (1.6 to 1.8 s at 10 ms): a voice pauses within that,
// the background does not. A frame below the amplitude gate counts as
// energy 0, so a recording with silences has no floor.
constexpr int noise_floor_block_frames = 20;
constexpr int noise_floor_blocks = 8;

struct frame_observer {
    int centre_offset_frames = 0;  // window_length / 2 in frames, rounded up
    float inverse_ww_squared[lag_capacity];  // 1 / ww(L)^2, lag L at [L - min_lag]
    float log2_lag[lag_capacity];            // log2(L), lag L at [L - min_lag]
    float short_lag_gain[lag_capacity];      // 1 / ww(L)^2 below the range, lag L at [L - 1]
    int sample_freq = 0;
    float log2_sample_freq = 0.0f;
    std::int32_t recent_Ampl[observed_levels];  // frame n at n % observed_levels
    float block_floor[noise_floor_blocks];      // lowest window energy of each whole block
    float current_block_floor = 0.0f;           // of the block under way
    int current_block_frames = 0;
    std::int64_t whole_blocks = 0;              // blocks completed, block n at n % noise_floor_blocks
};

// Readies the observer for the estimator's conditions (built already).
void start_frame_observer(frame_observer& observer, const pitch_estimator& estimator,
                          const analysis_condition_record& condition);

// The tracked method's gate, judged before the frame is estimated: the
// classic gate reads the level of the window's newest frame, which at the
// end of a voiced stretch already lies in the pause while the window's
// centre, the time the frame stands for, is still voiced. So the tracked
// method also analyses a frame whose level at the window's centre (as
// frame_observation's centre_level) is above ampl_thres. Records Ampl as
// frame frame_index's level; frames come in order. A frame the classic gate
// left quiet but that passes this one is analysed with estimate_window.
bool passes_tracked_gate(frame_observer& observer, std::int64_t frame_index, std::int32_t Ampl, int ampl_thres);

// Frames are observed in order, frame_index from 0; frame is the classic
// frame just analysed by estimator (or found quiet). The observation is
// valid until the estimator's next frame.
void observe_frame(frame_observer& observer, const pitch_estimator& estimator, std::int64_t frame_index,
                   const frame_result& frame, frame_observation& observation);
