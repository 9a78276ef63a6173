// The overview picture of a recording, drawn with cairo.
//
// On a common time axis in seconds, rows of a fixed length (row_seconds)
// one under the other, each row: the waveform as its min/max envelope, and
// under it a narrow-band spectrogram (Hann window of 40 ms, through FFTW;
// grey, 0 to 5 kHz or the Nyquist frequency, 50 dB of range below the
// recording's strongest bin) with the F0 contour over it as a dot per voiced
// frame on a logarithmic axis of its own at the right, labelled in Hz or in
// semitones re 100 Hz. Over the rows stands the title: the file's name (any
// UTF-8), its duration, the method and the pitch range.
//
// Each row's spectrogram is one embedded image and its dots one path (small
// squares), so a long recording stays a small file. An SVG holds every row
// on one page; a PDF or a PNG has pages of rows_per_page rows (the PNG's
// further pages in files of their own, overview_page_path).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plot/plot_settings.hpp"
#include "recording/recording_contour.hpp"

// ".svg", ".pdf", ".png".
const char* plot_extension(plot_format format);
// The format by name ("svg", "pdf", "png"); false for another.
bool plot_format_named(const std::string& name, plot_format& format);

// The file of page number (from 1) of a PNG overview whose first page is
// path: path itself, then NAME-p2.png, NAME-p3.png, ...
std::string overview_page_path(const std::string& path, int page);

// Where the rows of an SVG overview stand, in its units (points, from the
// top left): row r's time axis runs from x = plot_left to plot_left +
// plot_width over row_seconds, its waveform and spectrogram from y =
// first_row_top + r x row_height over rows_height.
struct overview_layout {
    double width = 0, height = 0;
    double plot_left = 0, plot_width = 0;
    double first_row_top = 0, row_height = 0, rows_height = 0;
    double row_seconds = 10;
    std::int64_t rows = 0;
};

// The layout of a recording's SVG overview (every row on one page).
overview_layout svg_overview_layout(double seconds, const plot_settings& settings);

// Draws the overview and writes it to path (a fresh file renamed into
// place); "" or why not.
std::string write_overview(const std::string& path, const overview_recording& recording,
                           const plot_settings& settings);
