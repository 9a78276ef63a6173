// The analysis conditions and the reader of the condition file.
//
// The condition file is text; items are recognised by order alone, the value
// being whatever follows the first "=" of the item line. Lines starting with
// "/" are comments. Lines are read 79 characters at a time; carriage returns
// are dropped and Ctrl-Z ends the file. Items 1 to 5 are required, 6 to 9
// take defaults when the file ends before them.
//
//   1 sample_freq     Hz, 6400..32000
//   2 min_pitch       Hz, 80..500
//   3 max_pitch       Hz, 80..500 and above min_pitch
//   4 frame_length    ms in the file, held in samples, 10..640
//   5 window_length   ms in the file, held in samples, 80..1280
//   6 dots_per_frame  1..10                 (default 2)
//   7 voiced_thres    0..1.5, listed only   (default 0.8f)
//   8 ampl_thres      0 or more             (default 0)
//   9 lpc_order       0..14                 (default 10)
#pragma once

#include <cstdint>
#include <cstdio>

struct analysis_condition_record {
    std::int16_t sample_freq = 0;
    std::int16_t min_pitch = 0;
    std::int16_t max_pitch = 0;
    std::int16_t frame_length = 0;    // samples
    std::int16_t window_length = 0;   // samples
    std::int16_t dots_per_frame = 2;
    float voiced_thres = 0.8f;
    std::int16_t ampl_thres = 0;
    std::int16_t lpc_order = 10;
};

// The run's conditions: filled once by read_analysis_condition, read-only after.
extern analysis_condition_record analysis_condition;

// Reads and validates the file named condition_file_name into
// analysis_condition. Returns only when every item is accepted; any fault
// prints its message and ends the program with status 1.
void read_analysis_condition(const char* condition_file_name);

// The reader's outcome without ending the program (for tests and fuzzing).
enum class condition_fault { none, cannot_open, not_enough_data, illegal_item };
struct condition_outcome {
    condition_fault fault = condition_fault::none;
    int item = 0;  // 1..9 for illegal_item
};

// Parses an open condition file into record; stops at the first fault.
condition_outcome parse_analysis_condition(std::FILE* file, analysis_condition_record& record);
