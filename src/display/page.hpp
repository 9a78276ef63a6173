// The display's page, drawn as the run goes.
//
// start_graphics starts the display once. Every page then gets, in order:
// draw_page_frame (title, waveform and pitch boxes, time axis with numbered
// ticks every hundred frames of the file and minor ticks every ten frames of
// the page, the tick legend, the amplitude and pitch scales); on the first
// page show_banner; reset_traces; for each frame draw_waveform_columns, for
// the analysed frames draw_pitch_step, and advance_frame; and end_page, with
// the prompt, the key wait and the cleared screen.
//
// Geometry, in dots from the top-left corner, y downward: both boxes run
// from x = 34 to box_right = 34 + dots_per_frame * frames_per_page; frame
// slot j of a page covers x = 34 + j * dots_per_frame + 1 to
// 34 + (j + 1) * dots_per_frame. The waveform box spans y = 18 to 98 (centre
// 58), the pitch box y = 100 to 180, the contour runs from 178 (min_pitch)
// up to 99 (max_pitch).
//
// graph_driver 12 is the 640 x 400 PC-98 layout (banner and prompt at
// y = 383, the SHIFT+COPY prompt); every other driver the 480-line layout
// (y = 463, PrintScreen); driver 9 also draws the pitch-scale labels 6 dots
// lower.
#pragma once

#include <cstdint>

#include "condition/analysis_condition.hpp"

// What a page shows beside the traces: the run's file name, driver, frame
// layout and waveform scale.
struct page_layout {
    const char* data_file_name = "";
    int graph_driver = 9;
    int sample_freq = 0;
    int frame_length = 0;
    int min_pitch = 0;
    int max_pitch = 0;
    int dots_per_frame = 2;
    std::int64_t frames_per_page = 300;  // frames_per_page_of(dots_per_frame)
    std::int32_t peak_abs = 0;           // the file's largest absolute sample
};

page_layout make_page_layout(const analysis_condition_record& condition, const char* data_file_name,
                             int graph_driver, std::int32_t peak_abs);

// --- start-up, banner and prompts -------------------------------------------

// Detects the adapter, starts graphics (a window titled after the data file
// where one can be shown) and returns the driver number.
int start_graphics(const char* data_file_name);

// The line of the banner and of the prompt: 383 for driver 12, else 463.
int prompt_y(int graph_driver);

// The 26 characters shown on the first page until its prompt.
extern const char banner_text[];

// The prompt of a page ending with the data (EXIT) or before it (NEXT).
const char* prompt_text(bool data_ended, int graph_driver);

// Banner in colour 15 at (415, prompt_y); the colour stays 15.
void show_banner(int graph_driver);

// On the first page the banner is erased (drawn again in colour 0); then the
// prompt in colour 15 at (0, prompt_y), one key (not examined), and the
// screen cleared.
void end_page(std::int64_t page_index, bool data_ended, int graph_driver);

// --- page frame -----------------------------------------------------------------

// 34 + dots_per_frame * frames_per_page.
int box_right(const page_layout& layout);

// Length of 100 frames in milliseconds, rounded: the time legend's figure.
int tick_msec(const page_layout& layout);

// Title, boxes, time axis, legend and scales of page page_index, on the
// cleared screen; the colour is left at 14.
void draw_page_frame(const page_layout& layout, std::int64_t page_index);

// --- traces ---------------------------------------------------------------------

struct trace_state {
    int frame_x = 34;        // the dot just left of the current frame's slot
    int prev_pitch_y = 178;  // contour point of the page's last analysed frame
    // 2 * (peak_abs div 80), the divisor that puts the loudest sample about
    // 40 dots from the centre line; at least 1, so a file quieter than 80 is
    // drawn at one dot per unit of amplitude.
    std::int16_t wave_divisor = 1;
};

// Fixes wave_divisor from the file's peak, once per run.
void derive_wave_scale(trace_state& traces, std::int32_t peak_abs);

// Colour 15, the trace position at the page's left edge.
void reset_traces(trace_state& traces);

// The envelope of the frame reported now (frame_length samples), one
// vertical line per column of the frame's slot, each from the column's
// largest sample (or the centre line) to its smallest (or the centre line).
void draw_waveform_columns(const trace_state& traces, const page_layout& layout, const std::int16_t* frame);

// The contour point of an analysed frame at the slot's last column, joined
// to the previous analysed frame's height from the slot's left edge unless
// this frame or that one is unvoiced (on the baseline) or this is the page's
// first analysed frame.
void draw_pitch_step(trace_state& traces, const page_layout& layout, int pitch);

// The trace position one slot to the right.
void advance_frame(trace_state& traces, const page_layout& layout);
