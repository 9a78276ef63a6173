/*
 * Runs each frame through level, gate, estimator and observer, then turns the observation into
 * candidates and hands them to the tracker. The tracked_pipeline holds every stage's state, and
 * the observation in it links observe_tracked_frame to the extraction that must follow before the
 * next frame. A stretch can instead start with a restarted observer, primed by levels alone and
 * then by fully observed frames.
 */
#include "analysis/tracked_pipeline.hpp"

#include "analysis/speech_input.hpp"

estimator_fault start_tracked_pipeline(tracked_pipeline& pipeline, const analysis_condition_record& condition,
                                       const tracker_parameters& parameters) {
    pipeline.condition = condition;
    // The estimator comes first because the observer is started from it. A fault does not stop the
    // other stages from being set up; it is only returned at the end.
    const estimator_fault fault = start_pitch_estimator(pipeline.estimator, condition);
    start_frame_observer(pipeline.observer, pipeline.estimator, condition);
    start_pitch_tracker(pipeline.tracker, parameters);
    pipeline.observation = frame_observation{};
    pipeline.path = widest_kernel_path();
    return fault;
}

// Call this after start_tracked_pipeline, which sets the path back to the widest.
void set_tracked_pipeline_path(tracked_pipeline& pipeline, kernel_path path) {
    pipeline.estimator.path = path;
    pipeline.tracker.path = path;
    pipeline.path = path;
}

frame_result observe_tracked_frame(tracked_pipeline& pipeline, std::int64_t frame_index,
                                   const std::int16_t* newest_frame, const std::int16_t* analysis_window) {
    const analysis_condition_record& condition = pipeline.condition;
    frame_result frame;
    frame.frame_number = frame_index + 1;
    frame.Ampl = frame_level(newest_frame, condition.frame_length);
    // The gate is asked about every frame, quiet ones too, because the call also takes the level
    // into the observer.
    if (passes_tracked_gate(pipeline.observer, frame_index, frame.Ampl, condition.ampl_thres))
        estimate_window(pipeline.estimator, analysis_window, frame);
    observe_frame(pipeline.observer, pipeline.estimator, frame_index, frame, pipeline.observation);
    return frame;
}

void extract_tracked_candidates(tracked_pipeline& pipeline) {
    // Fills the tracker's own next slot, which push_tracked_frame then submits, so extraction has
    // to come before the push.
    extract_tracked_candidates_into(pipeline, next_frame_candidates(pipeline.tracker));
}

void extract_tracked_candidates_into(const tracked_pipeline& pipeline, frame_candidates& out) {
    extract_candidates_on(pipeline.path, pipeline.observation, pipeline.tracker.parameters,
                          pipeline.condition.sample_freq, out);
}

tracked_priming tracked_priming_of(std::int64_t first_frame) {
    tracked_priming priming;
    // The first frame of the block noise_floor_blocks before first's.
    const std::int64_t block = first_frame / noise_floor_block_frames - noise_floor_blocks;
    // If blocks were 50 frames, 4 of them, with 10 levels, first frame 330 would give block 6 - 4
    // = 2, observed_from 100 and levels_from 90. Near the start both stop at 0.
    priming.observed_from = block > 0 ? block * noise_floor_block_frames : 0;
    priming.levels_from = priming.observed_from > observed_levels ? priming.observed_from - observed_levels : 0;
    return priming;
}

int tracked_priming_frames() {
    // The worst case is a first frame that is the last of its block, with a whole block less one
    // frame already under way before it.
    return noise_floor_blocks * noise_floor_block_frames + noise_floor_block_frames - 1 + observed_levels;
}

void restart_tracked_observer(tracked_pipeline& pipeline) {
    start_frame_observer(pipeline.observer, pipeline.estimator, pipeline.condition);
    pipeline.observation = frame_observation{};
}

void record_tracked_level(tracked_pipeline& pipeline, std::int64_t frame_index, const std::int16_t* newest_frame) {
    const std::int32_t Ampl = frame_level(newest_frame, pipeline.condition.frame_length);
    // Called for its effect on the observer; the verdict is not needed here.
    passes_tracked_gate(pipeline.observer, frame_index, Ampl, pipeline.condition.ampl_thres);
}

void push_tracked_frame(tracked_pipeline& pipeline) {
    push_frame_candidates(pipeline.tracker, next_frame_candidates(pipeline.tracker));
}

frame_result track_frame(tracked_pipeline& pipeline, std::int64_t frame_index, const std::int16_t* newest_frame,
                         const std::int16_t* analysis_window) {
    const frame_result frame = observe_tracked_frame(pipeline, frame_index, newest_frame, analysis_window);
    // Returning here keeps a refused frame out of the tracker, though the observer has already
    // seen it.
    if (frame.fault != estimator_fault::none) return frame;
    extract_tracked_candidates(pipeline);
    push_tracked_frame(pipeline);
    return frame;
}

void finish_tracked_pipeline(tracked_pipeline& pipeline) { finish_pitch_tracker(pipeline.tracker); }

frame_result classic_frame_of(const frame_result& tracked, int ampl_thres) {
    // A level equal to the threshold counts as quiet: with a threshold of 50, 51 is passed on
    // whole, while 50 keeps only its number and level.
    if (tracked.Ampl > ampl_thres) return tracked;
    frame_result quiet;
    quiet.frame_number = tracked.frame_number;
    quiet.Ampl = tracked.Ampl;
    return quiet;
}
