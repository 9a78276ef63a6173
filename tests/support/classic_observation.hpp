// The tests' and benchmarks' way into the tracked pipeline
// (analysis/tracked_pipeline.hpp) for a recording held in memory: frame i's
// analysis window and newest frame copied out of the samples (zeros before
// the start and after the end), as the classic program reads them, and the
// classic frame for it beside the tracked one.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/frame_analysis.hpp"
#include "analysis/tracked_pipeline.hpp"
#include "condition/analysis_condition.hpp"

struct classic_observer {
    int lead_frames = 0;
    tracked_pipeline pipeline;
    std::int16_t window[window_capacity];
    std::int16_t frame[frame_capacity];
};

using classic_frame = frame_result;

// Sets the run's conditions and starts the pipeline for them.
void start_classic_observer(classic_observer& observer, const analysis_condition_record& condition,
                            const tracker_parameters& parameters = tracker_parameters{});

// The classic frame alone, without the tracked method (the classic
// method's cost in the benchmarks).
classic_frame run_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                long frame_index);

// Classic frame frame_index (0-based) of samples[0, count): the window of
// window_length samples ending after (frame_index + 1 + lead_frames) frames.
// observe_classic_frame runs the pipeline's observation of it
// (observer.pipeline.observation, valid until the next frame), track_classic_frame
// every stage (the candidates pushed; decided frames from
// take_tracked_frame(observer.pipeline.tracker, ...)). Frames are observed
// in order. Both return the classic frame.
classic_frame observe_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                    long frame_index);
classic_frame track_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                  long frame_index);

// The tracked contour of samples[0, count) under condition, frames frames
// long: observer started, every frame tracked in order and the pipeline
// finished, each decided frame at its index.
std::vector<tracked_frame> track_whole(classic_observer& observer, const analysis_condition_record& condition,
                                       const std::int16_t* samples, long count, int frames);
