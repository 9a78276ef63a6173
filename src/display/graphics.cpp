// Placeholder until the graphics layer lands.
#include "display/graphics.hpp"

#include <cstdio>

#include "run/program_exit.hpp"

namespace {
bool started = false;
std::uint8_t screen[screen_height][screen_width];
void require_started() {
    if (!started) fail("\nBGI Error: Graphics not initialized (use 'initgraph')\n\n", 255);
}
}  // namespace

void detectgraph(int* d, int* m) { *d = 9; *m = 2; }
void initgraph(int*, int*, const char*) { started = true; }
void setcolor(int) { require_started(); }
void outtextxy(int, int, const char*) { require_started(); }
void rectangle(int, int, int, int) { require_started(); }
void line(int, int, int, int) { require_started(); }
void moveto(int, int) { require_started(); }
void lineto(int, int) { require_started(); }
void cleardevice() { require_started(); }
void closegraph() { started = false; }
int getch() { return std::getchar(); }
bool graphics_started() { return started; }
int getpixel(int x, int y) {
    return (x < 0 || y < 0 || x >= screen_width || y >= screen_height) ? 0 : screen[y][x];
}
const std::uint8_t* screen_dots() { return &screen[0][0]; }
rgb_colour palette_colour(int) { return {0, 0, 0}; }
void name_hard_copies(const char*) {}
bool write_hard_copy() { return true; }
bool write_screen_png(const char*) { return false; }
