// The tests' and benchmarks' adapter from the classic estimator to the
// tracked method: runs estimate_pitch on a classic frame of a recording held
// in memory and fills a frame_observation from what the estimator record
// holds after it (pointers to residual_corr / ww and norm_autocorr at
// min_lag, vvv, k1, the lag range, a 1 / ww^2 table built once from ww) and
// from the frames' levels.
// Everything else of the tracked method sees only frame_observation.
#pragma once

#include <cstdint>

#include "analysis/pitch_candidates.hpp"
#include "analysis/frame_analysis.hpp"
#include "analysis/frame_observer.hpp"
#include "analysis/pitch_estimator.hpp"
#include "condition/analysis_condition.hpp"

struct classic_observer {
    analysis_condition_record condition;
    int lead_frames = 0;
    pitch_estimator estimator;
    frame_observer observer;
    std::int16_t window[window_capacity];
    std::int16_t frame[frame_capacity];
};

using classic_frame = frame_result;

// Sets the run's conditions and makes the estimator for them.
void start_classic_observer(classic_observer& observer, const analysis_condition_record& condition);

// The classic frame alone, without the observation (the classic method's
// cost in the benchmarks).
classic_frame run_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                long frame_index);

// Classic frame frame_index (0-based) of samples[0, count): the window of
// window_length samples ending after (frame_index + 1 + lead_frames) frames,
// zeros before the start and after the end; Ampl of its newest frame. The
// observation points into the estimator's storage (valid until the next
// frame) and takes the centre level from the Ampl of earlier frames, so
// frames are observed in order. The observation is the tracked method's: a
// frame the classic gate skips but the tracked gate passes
// (passes_tracked_gate) is analysed for it; the frame returned is the
// classic one.
classic_frame observe_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                    long frame_index, frame_observation& observation);
