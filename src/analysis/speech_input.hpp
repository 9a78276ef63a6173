// Frame input, the sliding analysis buffer and the frame level.
//
// read_frame delivers frame_length samples (16-bit little-endian) into
// frame_buffer; the first read that cannot deliver a whole frame pads it with
// zeros, sets run_state.data_ended and closes the file. Every read is followed
// by a slide: analysis_buffer keeps the last window_length samples, oldest
// first, zeros where the speech has not reached yet.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int frame_capacity = 640;
constexpr int window_capacity = 1280;

extern std::int16_t frame_buffer[frame_capacity];
extern std::int16_t analysis_buffer[window_capacity];

// Hands the open data file to the input; it is read from its current position
// and closed here when the data runs out.
void start_speech_input(std::FILE* data_file);

// Reads lead_frames + 1 frames for the run's first reported frame, one frame
// otherwise, each followed by its slide.
void advance_input(bool first_frame);

void read_frame();
void slide_analysis_buffer(const std::int16_t* frame, int frame_length,
                           std::int16_t* buffer, int window_length);

// RMS of the frame, rounded half up: (int)(sqrt(sum x^2 / n) + 0.5). A frame
// of nearly all -32768 rounds to 32768, which is kept (hence 32-bit).
std::int32_t frame_level(const std::int16_t* frame, int frame_length);

// The file still open for reading, or null once the data has ended.
std::FILE* speech_input_file();
