// The values of one run, shared by the run sequence, the speech input and the
// display. Written by the run sequence as it starts up; read-only elsewhere
// except data_ended, which the speech input sets.
//
// Frame numbers and counts are 64-bit: long recordings are analysed whole,
// with frame numbers that keep counting past 32767.
#pragma once

#include <cstdint>

struct run_state_record {
    const char* data_file_name = nullptr;  // as typed on the command line
    std::int16_t lead_frames = 0;          // (window_length div frame_length) div 2
    std::int16_t graph_driver = 0;         // from start_graphics
    std::int64_t sample_count = 0;         // bytes of the data file div 2
    std::int64_t frame_count = 0;          // sample_count / frame_length, rounded up
    std::int64_t frames_per_page = 0;      // 600 div dots_per_frame
    std::int64_t page_count = 0;           // frame_count / frames_per_page, rounded up
    std::int32_t peak_abs = 0;             // 0 to 32768
    bool data_ended = false;               // set once the speech data has run out
};

extern run_state_record run_state;
