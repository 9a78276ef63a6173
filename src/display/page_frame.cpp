// The fixed furniture of a page: title, boxes, time axis and both scales.
#include <cstdio>

#include "condition/analysis_condition.hpp"
#include "display/graphics.hpp"
#include "display/page.hpp"
#include "run/run_state.hpp"

namespace {

constexpr int box_left = 34;
constexpr int wave_centre_y = 58;
constexpr int wave_half_height = 40;
constexpr int driver_vga = 9;

void draw_number(int x, int y, long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    outtextxy(x, y, text);
}

void draw_title() {
    setcolor(white);
    outtextxy(42, 0, "Pitch Contour for file: ");
    outtextxy(242, 0, run_state.data_file_name ? run_state.data_file_name : "");
}

void draw_boxes(int right) {
    setcolor(yellow);
    rectangle(box_left, 18, right, 98);
    outtextxy(38, 19, "waveform");
    rectangle(box_left, 100, right, 180);
    outtextxy(38, 101, "pitch");
    line(box_left, 140, 36, 140);
}

// One numbered tick for every hundred frames of the file whose boundary
// falls on this page, both edges included: a boundary on the right edge is
// the next page's left edge and is numbered on both.
void draw_numbered_ticks(std::int64_t page_index) {
    const std::int64_t dots_per_frame = analysis_condition.dots_per_frame;
    const std::int64_t page_first = page_index * run_state.frames_per_page;
    const std::int64_t page_last = page_first + run_state.frames_per_page;
    for (std::int64_t i = (page_first + 99) / 100; 100 * i <= page_last; ++i) {
        const int x = static_cast<int>(box_left + dots_per_frame * (100 * i - page_first));
        line(x, 188, x, 192);
        draw_number(x - 4, 194, i);
    }
}

// Every ten frames from the page's first slot, the same on every page.
void draw_minor_ticks() {
    const int count = static_cast<int>(run_state.frames_per_page * 10 / 100);
    for (int k = 0; k <= count; ++k) {
        const int x = box_left + 10 * k * analysis_condition.dots_per_frame;
        line(x, 190, x, 192);
    }
}

void draw_time_legend() {
    char text[32];
    std::snprintf(text, sizeof text, "%dmsec", tick_msec());
    outtextxy(42, 194, "*");
    outtextxy(50, 194, text);
}

// A round scale value V at or below the file's peak P, marked above and
// below the centre line at V / P of the half height, with its label beside
// the upper mark. A silent file (P = 0) has both marks on the centre line,
// labelled 0.
void draw_amplitude_scale() {
    const std::int32_t peak = run_state.peak_abs;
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

void draw_pitch_scale() {
    const int lower = run_state.graph_driver == driver_vga ? 6 : 0;
    const int min_pitch = analysis_condition.min_pitch;
    const int max_pitch = analysis_condition.max_pitch;
    draw_number(8, 172 + lower, min_pitch);
    draw_number(8, 92 + lower, max_pitch);
    draw_number(8, 132 + lower, (min_pitch + max_pitch) / 2);
    outtextxy(16, 156 + lower, "Hz");
}

}  // namespace

int box_right() {
    return static_cast<int>(box_left + analysis_condition.dots_per_frame * run_state.frames_per_page);
}

int tick_msec() {
    const double msec = static_cast<double>(analysis_condition.frame_length) / analysis_condition.sample_freq *
                        1000.0 * 100.0;
    return static_cast<int>(msec + 0.5);
}

void draw_page_frame(std::int64_t page_index) {
    const int right = box_right();
    draw_title();
    draw_boxes(right);
    draw_numbered_ticks(page_index);
    draw_minor_ticks();
    line(box_left, 192, right, 192);
    draw_time_legend();
    draw_amplitude_scale();
    draw_pitch_scale();
}
