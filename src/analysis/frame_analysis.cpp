/*
 * Fills a frame_result in two steps, first the level from the frame buffer, then the pitch values
 * from the analysis buffer, so a caller can put its own gate between them or go straight to
 * estimate_window.
 */
#include "analysis/frame_analysis.hpp"

#include "analysis/pitch_search.hpp"

frame_result measure_frame(const speech_reader& reader, std::int64_t frame_number) {
    frame_result frame;
    frame.frame_number = frame_number;
    frame.Ampl = frame_level(reader.frame_buffer, reader.frame_length);
    return frame;
}

void estimate_frame(pitch_estimator& estimator, const speech_reader& reader, int ampl_thres, frame_result& frame) {
    // The test is strict: a frame at exactly ampl_thres stays quiet and keeps the result's
    // defaults.
    if (frame.Ampl <= ampl_thres) return;
    estimate_window(estimator, reader.analysis_buffer, frame);
}

void estimate_window(pitch_estimator& estimator, const std::int16_t* analysis_buffer, frame_result& frame) {
    const frame_estimate estimate = estimate_pitch(estimator, analysis_buffer);
    frame.analysed = true;
    frame.Pitch = estimate.Pitch;
    frame.C_MAX = estimate.C_MAX;
    frame.k1 = estimate.k1;
    frame.vvv = estimate.vvv;
    frame.fault = estimate.fault;
    // Judged from the estimate's peak_lag, not from the Pitch reported above.
    frame.voiced = voicing_decision(estimate.k1, estimate.C_MAX, estimate.peak_lag) != 0;
}

frame_result analyse_frame(pitch_estimator& estimator, const speech_reader& reader, int ampl_thres,
                           std::int64_t frame_number) {
    frame_result frame = measure_frame(reader, frame_number);
    estimate_frame(estimator, reader, ampl_thres, frame);
    return frame;
}
