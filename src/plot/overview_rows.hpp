// The rows of an overview: measured from the samples in one pass (each
// row's waveform envelope and spectrogram, kept small), then drawn.
//
// Spectrogram: each column's spectrum is that of the 40 ms of samples
// centred on the column's time (pre-emphasised by x[n] - 0.95 x[n-1],
// Hann-windowed, zero-padded to a power of two, FFTW's real transform in
// single precision); a pixel of the image holds the strongest bin of its
// band, in dB re full scale, kept in steps of 1/1.6 dB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

#include "plot/plot_settings.hpp"
#include "plot/row_geometry.hpp"

struct measured_row {
    std::vector<std::int16_t> low, high;  // the envelope, a column per point of the plot's width
    std::vector<std::uint8_t> spectrum;   // spectrum_columns x spectrum_pixels, column by column
    std::int64_t first_sample = 0, end_sample = 0;  // the samples the row shows
};

struct measured_recording {
    std::vector<measured_row> rows;
    std::int32_t peak = 0;         // the largest |sample|
    std::uint8_t loudest = 0;      // the strongest spectrum value
    int spectrum_columns = 0, spectrum_pixels = 144;
    double top_hz = 5000;
};

// The count nearest wanted of equal blocks of whole pixels that fill a
// length of that many pixels (rounded): a divisor of it.
int whole_pixel_count(double pixels, int wanted);

// Measures every row of the recording; "" or why not. A PNG's spectrogram
// has as many columns and bands as fill its pixels in whole blocks.
std::string measure_rows(const overview_recording& recording, const plot_settings& settings,
                         const row_geometry& geometry, measured_recording& measured);

// What a row is drawn over: its index, its top on the page, the F0 axis.
struct row_frame {
    std::int64_t index = 0;
    double top = 0;
    double f0_low = 60, f0_high = 600;
};

// Draws a measured row with its contour dots (one path) and its axes.
void draw_row(cairo_t* cr, const overview_recording& recording, const plot_settings& settings,
              const row_geometry& geometry, const measured_recording& measured, const row_frame& frame);
