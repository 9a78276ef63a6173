// One frame as the classic analyser reports it: its level, and for a frame
// louder than the amplitude gate the estimator's pitch, C_MAX and k1; a
// quiet frame reads pitch 0, C_MAX 0 and k1 0.
#pragma once

#include <cstdint>

#include "analysis/pitch_estimator.hpp"
#include "analysis/speech_input.hpp"

struct frame_result {
    std::int64_t frame_number = 0;  // from 1
    std::int32_t Ampl = 0;
    std::int16_t Pitch = 0;
    float C_MAX = 0.0f;
    float k1 = 0.0f;
    bool analysed = false;  // Ampl above the gate
    bool voiced = false;    // analysed and voiced by the classic rule (Pitch can read min_pitch even so)
    float vvv = 1.0f;       // the prediction error of an analysed frame
    estimator_fault fault = estimator_fault::none;  // the estimator had no values for the frame
};

// The frame the reader's buffers hold now (after advance_input or
// push_frame), numbered frame_number: measure_frame then estimate_frame.
frame_result analyse_frame(pitch_estimator& estimator, const speech_reader& reader, int ampl_thres,
                           std::int64_t frame_number);

// The level alone; the frame still reads as quiet.
frame_result measure_frame(const speech_reader& reader, std::int64_t frame_number);

// The estimator's values for a frame louder than ampl_thres.
void estimate_frame(pitch_estimator& estimator, const speech_reader& reader, int ampl_thres, frame_result& frame);

// The estimator's values for the window in analysis_buffer, whatever the
// frame's level: the frame reads as analysed, voiced by the classic rule.
void estimate_window(pitch_estimator& estimator, const std::int16_t* analysis_buffer, frame_result& frame);
