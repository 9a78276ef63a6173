// A recording's pages, as the classic program shows them: the waveform
// envelope above the pitch contour, 600 / dots_per_frame frames a page, each
// page written as a PNG file when it is whole (the hard copy the classic
// program writes at the page's key wait, its prompt line included).
//
// The drawing needs the recording's largest sample (the waveform's scale), so
// the recording is read twice more: once for that peak, once for the frames.
// The display is one screen for the process, so one recording is drawn at a
// time (the other threads wait).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/cancellation.hpp"
#include "batch/batch_inputs.hpp"
#include "batch/batch_options.hpp"
#include "condition/analysis_condition.hpp"

// The file of page number (from 1) of the input: DIR/<table name>-NNN.png,
// the input's mirrored path, so that equal names never collide.
std::string page_file_name(const std::string& pages_dir, const batch_input& input, std::int64_t number);

// Draws and writes every page of input, named title on the pages, under
// the conditions it was analysed with; pitches[i] is reported frame i's
// Pitch as the classic listing gives it. Returns "" or why the pages could not be written
// ("interrupted": an open failed with cancel cancelled).
std::string write_recording_pages(const batch_options& options, const batch_input& input, const std::string& title,
                                  const analysis_condition_record& condition, const std::vector<std::int16_t>& pitches,
                                  const cancellation_token* cancel);
