// Placeholder until the page drawing lands.
#include "display/page.hpp"

#include "display/graphics.hpp"

int start_graphics() {
    int driver = 0, mode = 0;
    detectgraph(&driver, &mode);
    initgraph(&driver, &mode, "");
    return driver;
}
void show_banner(int) {}
void end_page(std::int64_t, bool, int) {
    getch();
    cleardevice();
}
void draw_page_frame(std::int64_t) { setcolor(yellow); }
void derive_wave_scale(std::int32_t) {}
void reset_traces() {}
void draw_waveform_columns() {}
void draw_pitch_step(int) {}
void advance_frame() {}
