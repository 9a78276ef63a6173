/*
 * Feeds a recording held in memory to the classic and the tracked analysis, one frame at a time.
 * Each frame call first copies its window and newest samples into the observer, whose buffers and
 * pipeline are overwritten by the next call. start_classic_observer must come first, as the
 * copying relies on the condition and lead_frames it sets.
 */
#include "support/classic_observation.hpp"

#include "analysis/speech_input.hpp"

namespace {

// Positions outside [0, count) read as zero, so from may be negative or the span may run past the
// end.
void copy_span(const std::int16_t* samples, long count, long from, int length, std::int16_t* to) {
    for (int i = 0; i < length; ++i) {
        const long n = from + i;
        to[i] = n >= 0 && n < count ? samples[n] : 0;
    }
}

// The window and newest frame of frame frame_index into the observer.
void copy_frame(classic_observer& observer, const std::int16_t* samples, long count, long frame_index) {
    const analysis_condition_record& c = observer.pipeline.condition;
    // With frame_length 160, window_length 640 and lead_frames 2, frame 0 ends at sample 480: its
    // window starts at -160, so 160 zeros come first, and its newest frame is samples 320 to 479.
    const long end = (frame_index + 1 + observer.lead_frames) * c.frame_length;
    copy_span(samples, count, end - c.window_length, c.window_length, observer.window);
    copy_span(samples, count, end - c.frame_length, c.frame_length, observer.frame);
}

}  // namespace

void start_classic_observer(classic_observer& observer, const analysis_condition_record& condition,
                            const tracker_parameters& parameters) {
    observer.lead_frames = lead_frames_of(condition);
    start_tracked_pipeline(observer.pipeline, condition, parameters);
}

classic_frame run_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                long frame_index) {
    copy_frame(observer, samples, count, frame_index);
    const analysis_condition_record& c = observer.pipeline.condition;
    classic_frame result;
    result.frame_number = frame_index + 1;
    result.Ampl = frame_level(observer.frame, c.frame_length);
    // Only a level strictly above the threshold is estimated; otherwise the other fields keep
    // their initial values.
    if (result.Ampl > c.ampl_thres) estimate_window(observer.pipeline.estimator, observer.window, result);
    return result;
}

classic_frame observe_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                    long frame_index) {
    copy_frame(observer, samples, count, frame_index);
    const frame_result tracked = observe_tracked_frame(observer.pipeline, frame_index, observer.frame, observer.window);
    return classic_frame_of(tracked, observer.pipeline.condition.ampl_thres);
}

classic_frame track_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                  long frame_index) {
    const classic_frame result = observe_classic_frame(observer, samples, count, frame_index);
    extract_tracked_candidates(observer.pipeline);
    push_tracked_frame(observer.pipeline);
    return result;
}

// Decided frames may come out later than they are pushed, so each is stored by its own
// frame_index, not by i. The loop inside takes what is ready after each frame.
std::vector<tracked_frame> track_whole(classic_observer& observer, const analysis_condition_record& condition,
                                       const std::int16_t* samples, long count, int frames) {
    start_classic_observer(observer, condition);
    std::vector<tracked_frame> out(static_cast<std::size_t>(frames));
    tracked_frame decided;
    for (int i = 0; i < frames; ++i) {
        track_classic_frame(observer, samples, count, i);
        while (take_tracked_frame(observer.pipeline.tracker, decided)) out[decided.frame_index] = decided;
    }
    // Finishing comes after the last push, and the queue is drained once more for frames decided
    // only then.
    finish_tracked_pipeline(observer.pipeline);
    while (take_tracked_frame(observer.pipeline.tracker, decided)) out[decided.frame_index] = decided;
    return out;
}
