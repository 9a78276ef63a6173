// What an overview picture is asked for and drawn from: its format, units
// and rows, and the recording (its samples, read once, and its frames).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "recording/recording_contour.hpp"

enum class plot_format { svg, pdf, png };
enum class plot_units { hz, semitones };

struct plot_settings {
    plot_format format = plot_format::svg;
    plot_units units = plot_units::hz;
    double row_seconds = 10;
    int rows_per_page = 6;
};

// A PNG page's pixels per point of the layout (svg_overview_layout): a
// page of 6 rows is 1000 x 1496 pixels.
constexpr double png_pixels_per_point = 1.0;
// The greys of a PNG page's palette, white and black among them; its
// spectrogram is drawn in as many levels.
constexpr int png_grey_levels = 10;

// The dots' colour (red, green, blue in 0..255): a colour the grey
// spectrogram and the black waveform never take.
constexpr unsigned char contour_red = 214, contour_green = 32, contour_blue = 32;

// Reads up to count samples at the recording's analysis rate into to;
// returns how many (fewer only at the end), or -1 on a fault.
using sample_reader = std::function<std::int64_t(std::int16_t* to, std::int64_t count)>;

struct overview_recording {
    std::string name;            // the title's file name
    std::string method;          // "tracked", "classic"
    int rate = 0;                // of the samples and the contour's conditions
    std::int64_t sample_count = 0;
    sample_reader read;          // the samples, in order, once
    const recording_contour* contour = nullptr;
};

// The rows a recording of that many seconds takes (at least one).
inline std::int64_t overview_row_count(double seconds, const plot_settings& settings) {
    const auto rows = static_cast<std::int64_t>(std::ceil(seconds / settings.row_seconds - 1e-9));
    return std::max<std::int64_t>(1, rows);
}
