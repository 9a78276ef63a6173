/*
 * Cuts the analysis window and the newest frame out of a recording, runs the pitch estimator on
 * the window and hands the outcome to the tracked method's observer. start_classic_observer must
 * run first, since the other calls read the condition, lead_frames and estimator it sets. The
 * window buffer is shared: what run_classic_frame copies there, observe_classic_frame may still
 * analyse.
 */
#include "support/classic_observation.hpp"

#include <cstring>

#include "analysis/pitch_search.hpp"
#include "analysis/speech_input.hpp"

namespace {

void copy_span(const std::int16_t* samples, long count, long from, int length, std::int16_t* to) {
    for (int i = 0; i < length; ++i) {
        const long n = from + i;
        to[i] = n >= 0 && n < count ? samples[n] : 0;
    }
}

}  // namespace

void start_classic_observer(classic_observer& observer, const analysis_condition_record& condition) {
    observer.condition = condition;
    observer.lead_frames = lead_frames_of(condition);
    start_pitch_estimator(observer.estimator, condition);
    start_frame_observer(observer.observer, observer.estimator, condition);
}

classic_frame run_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                long frame_index) {
    const analysis_condition_record& c = observer.condition;
    // With frame_length 100, window_length 300 and lead_frames 1, frame 0 ends at sample 200, so
    // its window starts at -100 and copy_span fills the first 100 places with zeros.
    const long end = (frame_index + 1 + observer.lead_frames) * c.frame_length;
    copy_span(samples, count, end - c.window_length, c.window_length, observer.window);
    copy_span(samples, count, end - c.frame_length, c.frame_length, observer.frame);
    classic_frame result;
    result.frame_number = frame_index + 1;
    result.Ampl = frame_level(observer.frame, c.frame_length);
    // A level equal to the threshold is skipped too; the window has already been copied by then.
    if (result.Ampl <= c.ampl_thres) return result;
    const frame_estimate estimate = estimate_pitch(observer.estimator, observer.window);
    result.analysed = true;
    result.Pitch = estimate.Pitch;
    result.voiced = voicing_decision(estimate.k1, estimate.C_MAX, estimate.peak_lag) != 0;
    result.C_MAX = estimate.C_MAX;
    result.k1 = estimate.k1;
    result.vvv = estimate.vvv;
    return result;
}

classic_frame observe_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                    long frame_index, frame_observation& observation) {
    const classic_frame result = run_classic_frame(observer, samples, count, frame_index);
    // A copy, so the extra analysis below can fill tracked without changing the classic result
    // that is returned.
    classic_frame tracked = result;
    if (passes_tracked_gate(observer.observer, frame_index, result.Ampl, observer.condition.ampl_thres) &&
        !result.analysed)
        estimate_window(observer.estimator, observer.window, tracked);
    observe_frame(observer.observer, observer.estimator, frame_index, tracked, observation);
    return result;
}
