// The fixed furniture of a page: title, boxes, time axis and both scales.
#include <cstdio>

#include "display/graphics.hpp"
#include "display/page.hpp"
#include "display/page_geometry.hpp"

namespace {

constexpr int box_left = page_left;

void draw_number(int x, int y, long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    outtextxy(x, y, text);
}

void draw_title(const page_layout& layout) {
    setcolor(white);
    outtextxy(42, 0, "Pitch Contour for file: ");
    outtextxy(242, 0, layout.data_file_name ? layout.data_file_name : "");
}

void draw_boxes(int right) {
    setcolor(yellow);
    rectangle(box_left, wave_top, right, wave_bottom);
    outtextxy(38, 19, "waveform");
    rectangle(box_left, pitch_top, right, pitch_bottom);
    outtextxy(38, 101, "pitch");
    line(box_left, 140, 36, 140);
}

// One numbered tick for every hundred frames of the file whose boundary
// falls on this page, both edges included: a boundary on the right edge is
// the next page's left edge and is numbered on both.
void draw_numbered_ticks(const page_layout& layout, std::int64_t page_index) {
    const std::int64_t dots_per_frame = layout.dots_per_frame;
    const std::int64_t page_first = page_index * layout.frames_per_page;
    const std::int64_t page_last = page_first + layout.frames_per_page;
    for (std::int64_t i = (page_first + 99) / 100; 100 * i <= page_last; ++i) {
        const int x = static_cast<int>(box_left + dots_per_frame * (100 * i - page_first));
        line(x, 188, x, 192);
        draw_number(x - 4, 194, i);
    }
}

// Every ten frames from the page's first slot, the same on every page.
void draw_minor_ticks(const page_layout& layout) {
    const int count = static_cast<int>(layout.frames_per_page * 10 / 100);
    for (int k = 0; k <= count; ++k) {
        const int x = box_left + 10 * k * layout.dots_per_frame;
        line(x, 190, x, 192);
    }
}

void draw_time_legend(const page_layout& layout) {
    char text[32];
    std::snprintf(text, sizeof text, "%dmsec", tick_msec(layout));
    outtextxy(42, 194, "*");
    outtextxy(50, 194, text);
}

// A round scale value V at or below the file's peak P, marked above and
// below the centre line at V / P of the half height, with its label beside
// the upper mark. A silent file (P = 0) has both marks on the centre line,
// labelled 0.
void draw_amplitude_scale(const page_layout& layout) {
    const std::int32_t peak = layout.peak_abs;
    std::int32_t scale_value = peak;
    if (peak > 10000)
        scale_value = 10000;
    else if (peak > 1000)
        scale_value = peak / 1000 * 1000;
    else if (peak > 100)
        scale_value = peak / 100 * 100;
    else if (peak > 10)
        scale_value = peak / 10 * 10;

    int d = 0;
    if (peak > 0) {
        const float h = static_cast<float>(scale_value) / static_cast<float>(peak);
        d = static_cast<int>(h * 0.5 * (2 * wave_half_height) + 0.5);
    }
    const int ty = wave_centre_y - d;

    line(box_left, ty, 36, ty);
    if (peak > 10000) {
        // Ten to the fourth, the exponent raised.
        outtextxy(8, ty - 8, "10");
        outtextxy(24, ty - 12, "4");
    } else {
        // Labels of one to four digits all end at x = 32.
        const int x = peak > 1000 ? 0 : peak > 100 ? 8 : peak > 10 ? 16 : 24;
        draw_number(x, ty - 8, scale_value);
    }
    line(box_left, wave_centre_y + d, 36, wave_centre_y + d);
    line(box_left, wave_centre_y, 36, wave_centre_y);
    outtextxy(24, 50, "0");
}

void draw_pitch_scale(const page_layout& layout) {
    const int lower = layout.graph_driver == driver_vga ? 6 : 0;
    const int min_pitch = layout.min_pitch;
    const int max_pitch = layout.max_pitch;
    draw_number(8, 172 + lower, min_pitch);
    draw_number(8, 92 + lower, max_pitch);
    draw_number(8, 132 + lower, (min_pitch + max_pitch) / 2);
    outtextxy(16, 156 + lower, "Hz");
}

}  // namespace

page_layout make_page_layout(const analysis_condition_record& condition, const char* data_file_name,
                             int graph_driver, std::int32_t peak_abs) {
    page_layout layout;
    layout.data_file_name = data_file_name;
    layout.graph_driver = graph_driver;
    layout.sample_freq = condition.sample_freq;
    layout.frame_length = condition.frame_length;
    layout.min_pitch = condition.min_pitch;
    layout.max_pitch = condition.max_pitch;
    layout.dots_per_frame = condition.dots_per_frame;
    layout.frames_per_page = frames_per_page_of(condition.dots_per_frame);
    layout.peak_abs = peak_abs;
    return layout;
}

int box_right(const page_layout& layout) {
    return static_cast<int>(box_left + layout.dots_per_frame * layout.frames_per_page);
}

int tick_msec(const page_layout& layout) {
    const double msec = static_cast<double>(layout.frame_length) / layout.sample_freq * 1000.0 * 100.0;
    return static_cast<int>(msec + 0.5);
}

void draw_page_frame(const page_layout& layout, std::int64_t page_index) {
    const int right = box_right(layout);
    draw_title(layout);
    draw_boxes(right);
    draw_numbered_ticks(layout, page_index);
    draw_minor_ticks(layout);
    line(box_left, axis_y, right, axis_y);
    draw_time_legend(layout);
    draw_amplitude_scale(layout);
    draw_pitch_scale(layout);
}
