// The overview's names and layout: nothing here draws, so velmarn-batch
// links it and loads the drawing (cairo, FFTW, libpng) only for pictures.
#include "plot/overview_plot.hpp"

#include <string>

#include "plot/row_geometry.hpp"

const char* plot_extension(plot_format format) {
    switch (format) {
    case plot_format::svg: return ".svg";
    case plot_format::pdf: return ".pdf";
    case plot_format::png: return ".png";
    }
    return "";
}

// Matching is case-sensitive, and format keeps its former value when the name is unknown.
bool plot_format_named(const std::string& name, plot_format& format) {
    if (name == "svg") format = plot_format::svg;
    else if (name == "pdf") format = plot_format::pdf;
    else if (name == "png") format = plot_format::png;
    else return false;
    return true;
}

// For page 2, both "a.png" and "a" give "a-p2.png": the ending is removed only if present, then
// always added. Page 1 or lower returns path as it is, whatever its ending.
std::string overview_page_path(const std::string& path, int page) {
    if (page <= 1) return path;
    const std::string extension = ".png";
    std::string stem = path;
    const std::size_t n = extension.size();
    if (stem.size() >= n && stem.compare(stem.size() - n, n, extension) == 0) stem.resize(stem.size() - n);
    return stem + "-p" + std::to_string(page) + extension;
}

overview_layout svg_overview_layout(double seconds, const plot_settings& settings) {
    const row_geometry geometry;
    overview_layout layout;
    layout.rows = overview_row_count(seconds, settings);
    layout.width = geometry.width;
    // The same sum as page_height in draw_overview with every row on one page. The two must change
    // together, or positions taken from this layout no longer match the drawn SVG.
    layout.height = geometry.title_height + static_cast<double>(layout.rows) * geometry.row_height();
    layout.plot_left = geometry.plot_left;
    layout.plot_width = geometry.plot_width;
    layout.first_row_top = geometry.title_height;
    layout.row_height = geometry.row_height();
    layout.rows_height = geometry.rows_height();
    layout.row_seconds = settings.row_seconds;
    return layout;
}
