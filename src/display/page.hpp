// The display's page: start-up, banner, prompts, page frame and traces.
// (The display helper fills in the story here.)
#pragma once

#include <cstdint>

// Detects the adapter, starts graphics and returns the driver number.
int start_graphics();

void show_banner(int graph_driver);

// Prompt (NEXT or EXIT), one key, cleared screen.
void end_page(std::int64_t page_index, bool data_ended, int graph_driver);

// Title, boxes, time axis, legend and scales of page page_index.
void draw_page_frame(std::int64_t page_index);

// Fixes the waveform scale from the file's peak, once per run.
void derive_wave_scale(std::int32_t peak_abs);

void reset_traces();
void draw_waveform_columns();
void draw_pitch_step(int pitch);
void advance_frame();
