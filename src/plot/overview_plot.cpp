// The overview's drawing: its pages through cairo, PNG pages through libpng.
#include "plot/overview_plot.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>

#include "plot/overview_drawing.hpp"
#include "plot/overview_rows.hpp"
#include "plot/plot_axes.hpp"
#include "plot/png_page.hpp"

namespace {

constexpr double png_scale = png_pixels_per_point;

// Cairo hands over its output in pieces. A short write returned as an error here puts the surface
// in an error state, which draw_overview reads after finishing it.
cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* file = static_cast<std::FILE*>(closure);
    return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

std::string seconds_text(double seconds) {
    char text[64];
    if (seconds < 60) std::snprintf(text, sizeof text, "%.2f s", seconds);
    else std::snprintf(text, sizeof text, "%d min %04.1f s", static_cast<int>(seconds / 60), std::fmod(seconds, 60));
    return text;
}

void draw_title(cairo_t* cr, const overview_recording& recording, const row_geometry& geometry, double seconds,
                int page, int pages) {
    // The contour is dereferenced unchecked here and in draw_page; draw_overview has turned away a
    // null one before any drawing.
    const analysis_condition_record& c = recording.contour->condition;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 15);
    draw_label(cr, recording.name, geometry.plot_left, 24, text_anchor::left);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    std::string line = seconds_text(seconds) + " \u00b7 " + recording.method + " \u00b7 F0 " +
                       std::to_string(c.min_pitch) + "\u2013" + std::to_string(c.max_pitch) + " Hz \u00b7 " +
                       std::to_string(c.sample_freq) + " Hz";
    if (pages > 1) line += " \u00b7 page " + std::to_string(page) + " of " + std::to_string(pages);
    draw_label(cr, line, geometry.plot_left, 42, text_anchor::left);
}

// The rows [first, first + count) on a page.
void draw_page(cairo_t* cr, const overview_recording& recording, const plot_settings& settings,
               const row_geometry& geometry, const measured_recording& measured, std::int64_t first,
               std::int64_t count, int page, int pages, double page_height) {
    // The white ground comes first because the spectrogram is translucent black laid over it. It
    // covers the whole page height, including space that a short last page leaves below its rows.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, geometry.width, page_height);
    cairo_fill(cr);
    const double seconds = static_cast<double>(recording.sample_count) / recording.rate;
    draw_title(cr, recording, geometry, seconds, page, pages);
    const analysis_condition_record& c = recording.contour->condition;
    row_frame frame;
    // Widens the F0 axis by a factor of 1.15 at both ends, so dots at the pitch limits stay off
    // the frame: 60 to 400 Hz gives about 52.2 to 460 Hz.
    frame.f0_low = c.min_pitch / 1.15;
    frame.f0_high = c.max_pitch * 1.15;
    for (std::int64_t r = first; r < first + count; ++r) {
        // The index counts through the whole recording and selects the row's data and times, while
        // top counts from this page's first row. With first = 8, row 9 is drawn as the second on
        // its page.
        frame.index = r;
        frame.top = geometry.title_height + static_cast<double>(r - first) * geometry.row_height();
        draw_row(cr, recording, settings, geometry, measured, frame);
    }
    cairo_set_font_size(cr, 10);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double last_bottom = geometry.title_height + static_cast<double>(count) * geometry.row_height();
    draw_label(cr, "time (s)", geometry.plot_left + geometry.plot_width, last_bottom - 2, text_anchor::right);
}

std::string cairo_fault(cairo_status_t status) {
    return std::string("cannot draw the picture: ") + cairo_status_to_string(status);
}

}  // namespace

std::string write_overview(const std::string& path, const overview_recording& recording,
                           const plot_settings& settings) {
    overview_table_files files;
    return draw_overview(path, recording, settings, files);
}

std::string draw_overview(const std::string& path, const overview_recording& recording,
                          const plot_settings& settings, overview_files& files) {
    if (!recording.contour || recording.rate <= 0) return "no recording to draw";
    const row_geometry geometry;
    measured_recording measured;
    // All rows are measured before any file is created: the waveform scale and the grey range
    // depend on the peak and the loudest bin of the whole recording, and a read fault then leaves
    // no file behind.
    std::string fault = measure_rows(recording, settings, geometry, measured);
    if (!fault.empty()) return fault;
    const auto rows = static_cast<std::int64_t>(measured.rows.size());
    const std::int64_t per_page = settings.format == plot_format::svg ? rows : settings.rows_per_page;
    // Rounds up: 10 rows at 4 a page give (10 + 3) / 4 = 3 pages of 4, 4 and 2 rows. An SVG has
    // per_page equal to rows, hence one page. per_page is a divisor and must be positive.
    const auto pages = static_cast<int>((rows + per_page - 1) / per_page);
    auto page_height = [&](std::int64_t count) {
        return geometry.title_height + static_cast<double>(count) * geometry.row_height();
    };
    if (settings.format != plot_format::png) {
        fault = files.create(path);
        if (!fault.empty()) return fault;
        // One surface serves all the pages, so each PDF page has the height of a full one, even
        // when it holds fewer rows.
        const double height = page_height(per_page);
        cairo_surface_t* surface =
            settings.format == plot_format::svg
                ? cairo_svg_surface_create_for_stream(write_to_file, files.stream(), geometry.width, height)
                : cairo_pdf_surface_create_for_stream(write_to_file, files.stream(), geometry.width, height);
        cairo_t* cr = cairo_create(surface);
        for (int page = 0; page < pages; ++page) {
            const std::int64_t first = page * per_page, count = std::min(per_page, rows - first);
            draw_page(cr, recording, settings, geometry, measured, first, count, page + 1, pages, height);
            cairo_show_page(cr);
        }
        // The context's status has to be read before the context is destroyed. Finishing the
        // surface then sends the remaining output through write_to_file, so a write error may
        // appear only in the surface's own status, and the stream must stay open until then.
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        const cairo_status_t finished = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        // Either fault returns before the commit, which leaves the file to be dropped by its
        // owner.
        if (status != CAIRO_STATUS_SUCCESS) return cairo_fault(status);
        if (finished != CAIRO_STATUS_SUCCESS) return cairo_fault(finished);
        return files.commit();
    }
    for (int page = 0; page < pages; ++page) {
        const std::int64_t first = page * per_page, count = std::min(per_page, rows - first);
        // Each PNG page is an image of its own and is only as high as its rows need.
        const double height = page_height(count);
        // The image is sized in whole pixels, rounded up so that no part of a point is cut off.
        // The scale set on the context lets draw_page keep working in points.
        cairo_surface_t* surface = cairo_image_surface_create(
            CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(geometry.width * png_scale)),
            static_cast<int>(std::ceil(height * png_scale)));
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, png_scale, png_scale);
        draw_page(cr, recording, settings, geometry, measured, first, count, page + 1, pages, height);
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        // From here each step runs only if fault is still empty, so the surface is destroyed once
        // on every path and a faulty page is never committed. Pages committed earlier in the loop
        // stay in place when a later one fails.
        fault = files.create(overview_page_path(path, page + 1));
        if (fault.empty() && status != CAIRO_STATUS_SUCCESS) fault = cairo_fault(status);
        if (fault.empty()) fault = write_png_page(files.stream(), surface);
        cairo_surface_destroy(surface);
        if (fault.empty()) fault = files.commit();
        if (!fault.empty()) return fault;
    }
    return "";
}
