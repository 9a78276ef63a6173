// The tracked method from samples to contour, the one pipeline that every
// caller (the batch, the Python module, the tests, the benchmarks) runs:
//
//     frame level -> the tracked gate -> the classic estimator -> the frame
//     observer -> pitch candidates -> the tracker -> tracked frames
//
// A frame is analysed when it passes the tracked gate (passes_tracked_gate,
// frame_observer.hpp), which every frame above the classic amplitude gate
// does, so the classic frame is the tracked one with the quiet frames'
// values cleared (classic_frame_of). The record is large (the tracker's
// history): allocate it once per run or thread.
#pragma once

#include <cstdint>

#include "analysis/frame_analysis.hpp"
#include "analysis/frame_observer.hpp"
#include "analysis/pitch_candidates.hpp"
#include "analysis/pitch_estimator.hpp"
#include "analysis/pitch_tracker.hpp"
#include "condition/analysis_condition.hpp"

struct tracked_pipeline {
    analysis_condition_record condition;
    pitch_estimator estimator;
    frame_observer observer;
    pitch_tracker tracker;
    // The observation of the last frame; valid until the next.
    frame_observation observation;
    // The instruction-set path of the candidates (the estimator and the
    // tracker have their own); the widest unless set after the start.
    kernel_path path = kernel_path::baseline;
};

// Readies the pipeline for a recording of the conditions, every stage on
// the widest path the machine runs; the estimator's fault when its tables
// cannot be built.
estimator_fault start_tracked_pipeline(tracked_pipeline& pipeline, const analysis_condition_record& condition,
                            const tracker_parameters& parameters);

// Every stage on path from here on (the same results; for tests and
// benchmarks).
void set_tracked_pipeline_path(tracked_pipeline& pipeline, kernel_path path);

// The stages of frame frame_index (from 0; frames come in order), which
// track_frame runs one after the other; a caller may look between them.
// newest_frame holds the frame_length samples of the window's newest frame,
// whose level the gates judge, analysis_window the window_length samples
// that end with it. observe_tracked_frame: the level, the gate, the estimate
// and the observation (pipeline.observation); returns the frame as the
// tracked method analysed it. extract_tracked_candidates: its candidates,
// at next_frame_candidates(pipeline.tracker). push_tracked_frame: they
// enter the tracker.
frame_result observe_tracked_frame(tracked_pipeline& pipeline, std::int64_t frame_index,
                                   const std::int16_t* newest_frame, const std::int16_t* analysis_window);
void extract_tracked_candidates(tracked_pipeline& pipeline);
void push_tracked_frame(tracked_pipeline& pipeline);

// A frame through every stage. Decided frames come out of
// take_tracked_frame(pipeline.tracker, ...): take them after every frame.
// A frame the estimator refused (its fault set) goes no further: the
// recording's analysis ends there.
frame_result track_frame(tracked_pipeline& pipeline, std::int64_t frame_index, const std::int16_t* newest_frame,
                         const std::int16_t* analysis_window);

// The last frame has been given: every remaining frame is decided.
void finish_tracked_pipeline(tracked_pipeline& pipeline);

// ---- A stretch of a recording observed apart from its tracker ------------
//
// The per-frame stages (the level, the gates, the estimate, the
// observation, the candidates) read the frames before a frame only through
// the frame observer, and there only
//   - the levels of the observed_levels frames before it (the centre level
//     and the tracked gate), and
//   - the window energies of the noise floor's blocks: the block under way
//     and the noise_floor_blocks whole blocks before it, blocks of
//     noise_floor_block_frames frames counted from frame 0 (a frame's energy
//     is 0 unless it was analysed, which the tracked gate decides, so these
//     frames go through the gate and the estimate in full).
// The estimator and the candidates keep nothing from frame to frame (the
// candidates are a function of the frame's observation and the tracker's
// parameters alone, never of what the tracker has learned). So a
// stretch of frames from first is observed as a run from frame 0 observes
// it when its observer starts afresh and is primed: the levels alone of the
// frames [levels_from, observed_from), then the frames [observed_from,
// first) in full, without candidates. The tracker itself keeps what it
// learns from the frames (levels in dB, the background, the speaker, the
// paths) and takes every frame's candidates in order, so it needs no
// priming. A change to what the observer keeps from frame to frame must be
// matched here.
struct tracked_priming {
    std::int64_t levels_from = 0;    // the first frame whose level alone is recorded
    std::int64_t observed_from = 0;  // the first frame observed in full
};
tracked_priming tracked_priming_of(std::int64_t first_frame);

// The most frames before a stretch's first that its priming reads: with
// the window's context, the file frames a stretch of the tracked method is
// given before its first.
int tracked_priming_frames();

// The observer as at the start of a recording, for a stretch's priming;
// the estimator's tables and the tracker are left as they are.
void restart_tracked_observer(tracked_pipeline& pipeline);

// Frame frame_index's level into the observer, and nothing else: a
// priming frame before observed_from.
void record_tracked_level(tracked_pipeline& pipeline, std::int64_t frame_index, const std::int16_t* newest_frame);

// The candidates of the frame just observed into out, on the pipeline's
// path and with its tracker's parameters, as extract_tracked_candidates
// leaves them in the tracker.
void extract_tracked_candidates_into(const tracked_pipeline& pipeline, frame_candidates& out);

// The classic method's frame for a frame of the pipeline: the same values
// for a frame above the classic amplitude gate, a quiet one's below it.
frame_result classic_frame_of(const frame_result& tracked, int ampl_thres);
