// The analysis conditions and the reader of the condition file.
//
// The condition file is a small text file of nine items, recognised by their
// order alone. It is read in pieces of at most 79 characters (a line of up to
// 79 characters and its line feed are one piece; a longer line is cut into
// pieces of 79, each judged as a line of its own). Carriage returns are
// dropped wherever they stand, a Ctrl-Z ends the file, and so do the end of
// the stream and a read error. A piece whose first character is "/" is a
// comment and is skipped; any other piece is an item line, which must hold an
// "=": the text in front of it is a free label, the value text is everything
// behind it, and the number is read from the value text's front, so a unit or
// a remark behind the number is ignored. Blank lines are item lines too, except
// that lines of nothing but spaces and tabs running to the end of the file
// count as the end of the file.
//
// Items 1 to 5 are required ("** Not enough data in file **" when the file
// ends before one); items 6 to 9 take their defaults when the file ends
// before them. Each item is read, converted, stored and checked before the
// next one is read; the first item not accepted ends the reading with its
// "** Illegal file data #N **", and nothing behind it is read; nothing behind
// the ninth item line is read either. A number outside the signed 16-bit range
// is not accepted, nor is a real too large for single precision.
//
//   1 sample_freq     integer, Hz, 6400..32000
//   2 min_pitch       integer, Hz, 80..500
//   3 max_pitch       integer, Hz, 80..500 and above min_pitch
//   4 frame_length    real ms in the file, held in samples, 10..640
//   5 window_length   real ms in the file, held in samples, 80..1280
//   6 dots_per_frame  integer, 1..10                  (default 2)
//   7 voiced_thres    real, 0..1.5, listed only       (default 0.8f)
//   8 ampl_thres      integer, 0 or more              (default 0)
//   9 lpc_order       integer, 0..14                  (default 10)
//
// A length in milliseconds m (rounded to single precision) becomes the sample
// count trunc(sample_freq * m / 1000 + 0.5), worked in double precision; the
// range check is on the sample count. Reals are plain decimal (no "inf", "nan"
// or hexadecimal forms: such text holds no number and reads as 0).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/cancellation.hpp"

// The largest frame, window and prediction order the reader admits: every
// buffer of the analysis and the display is sized by them.
constexpr int frame_capacity = 640;
constexpr int window_capacity = 1280;
constexpr int max_lpc_order = 14;

// The other ranges the reader admits, for every front end that checks its
// own settings against them.
constexpr int lowest_sample_freq = 6400, highest_sample_freq = 32000;
constexpr int lowest_pitch = 80, highest_pitch = 500;
constexpr int shortest_frame = 10;   // samples; the longest is frame_capacity
constexpr int shortest_window = 80;  // samples; the longest is window_capacity
constexpr int highest_ampl_thres = 32767;

// A page holds page_slot_dots dots of frame slots across, so dots_per_frame
// sets the frames a page holds: the run's pages, their hard copies and the
// number of frames a recording reports all follow it.
constexpr int page_slot_dots = 600;
constexpr int frames_per_page_of(int dots_per_frame) { return page_slot_dots / dots_per_frame; }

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

// What the reader found. The fault's message is the front end's to give:
// condition_fault_message has the texts of the faults that do not name the
// file; cannot_open and read_error name it; cancelled (the token was
// cancelled, by an interrupt) has none.
enum class condition_fault { none, cannot_open, not_enough_data, illegal_item, read_error, cancelled };
struct condition_outcome {
    condition_fault fault = condition_fault::none;
    int item = 0;  // 1..9 for illegal_item
};

// Reads and validates the file named condition_file_name into record; any
// fault stops the reading (see parse_analysis_condition). An open that fails
// while cancel is cancelled (an interrupted open of a FIFO without a writer)
// is cancelled, not cannot_open.
[[nodiscard]] condition_outcome read_analysis_condition(const char* condition_file_name,
                                                        analysis_condition_record& record,
                                                        const cancellation_token& cancel);

// Parses an open condition file into record, which starts from the defaults;
// stops at the first fault, leaving record with the items stored so far. Does
// not close the file. cancel is looked at before every piece of the file:
// once it is cancelled nothing more is read and the outcome is cancelled.
[[nodiscard]] condition_outcome parse_analysis_condition(std::FILE* file, analysis_condition_record& record,
                                                         const cancellation_token& cancel);

// The message of not_enough_data or illegal_item exactly as printed; ""
// for the others.
const char* condition_fault_message(const condition_outcome& outcome);
