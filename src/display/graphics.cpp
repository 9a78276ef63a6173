#include "display/graphics.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "display/adapter.hpp"
#include "display/console.hpp"
#include "display/font8x8.hpp"
#include "base/program_exit.hpp"
#include "display/page_geometry.hpp"

namespace {

// Coordinates reach here as int but are worked in 64 bits and products of
// two differences in 128, so lines between far-off points neither overflow
// nor walk their off-screen dots.
__extension__ typedef __int128 wide_int;

constexpr int mode_vga_high = 2;  // 640 x 480, 16 colours

const display_adapter* adapter = nullptr;  // null while no display is started
std::string title = "Velmarn - ";
std::uint8_t screen[screen_height][screen_width];
std::uint8_t current_colour = white;
int position_x = 0;
int position_y = 0;

const rgb_colour palette[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

void require_started() {
    if (!adapter) fail_with_status(255, "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
}

void plot(long long x, long long y) {
    if (x >= 0 && x < screen_width && y >= 0 && y < screen_height)
        screen[y][x] = current_colour;
}

// The dots of a line, both ends included. Along the major axis every step
// sets one dot; the minor coordinate is the exact offset rounded half away
// from the end with the smaller major coordinate, so a line and its reverse
// set the same dots. Only the steps whose major coordinate lies on the
// screen are visited.
void draw_line(long long x1, long long y1, long long x2, long long y2) {
    long long dx = x2 > x1 ? x2 - x1 : x1 - x2;
    long long dy = y2 > y1 ? y2 - y1 : y1 - y2;
    bool x_major = dx >= dy;
    if (!x_major) {
        std::swap(x1, y1);
        std::swap(x2, y2);
        std::swap(dx, dy);
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const long long major_limit = (x_major ? screen_width : screen_height) - 1;
    const long long first = std::max(x1, 0LL);
    const long long last = std::min(x2, major_limit);
    if (dy == 0) {
        // Straight along the major axis: every dot on the minor coordinate y1.
        const long long minor_limit = x_major ? screen_height : screen_width;
        if (y1 < 0 || y1 >= minor_limit || first > last) return;
        if (x_major) {
            std::memset(&screen[y1][first], current_colour, static_cast<std::size_t>(last - first + 1));
        } else {
            for (long long major = first; major <= last; ++major) screen[major][y1] = current_colour;
        }
        return;
    }
    const long long minor_step = y2 >= y1 ? 1 : -1;
    // Lines within 2^30 dots (every line of a page) work their offsets in
    // 64 bits, which hold every product exactly; a level line has none.
    const bool narrow = dx < (1LL << 30) && dy < (1LL << 30);
    for (long long major = first; major <= last; ++major) {
        long long offset = 0;
        if (dy > 0 && narrow) {
            const long long step = major - x1;
            offset = (2 * step * dy + dx) / (2 * dx);
        } else if (dy > 0) {
            wide_int step = major - x1;
            offset = static_cast<long long>((2 * step * dy + dx) / (2 * static_cast<wide_int>(dx)));
        }
        long long minor = y1 + minor_step * offset;
        if (x_major)
            plot(major, minor);
        else
            plot(minor, major);
    }
}

void draw_text(long long x, long long y, const char* text) {
    for (; *text && x < screen_width; ++text, x += glyph_size) {
        const std::uint8_t* rows = glyph_rows(static_cast<unsigned char>(*text));
        if (!rows || x + glyph_size <= 0) continue;
        for (int row = 0; row < glyph_size; ++row)
            for (int column = 0; column < glyph_size; ++column)
                if (rows[row] & (0x80 >> column)) plot(x + column, y + row);
    }
}

void changed() { adapter->screen_changed(); }

// Registered with the program's end: every way out closes the display.
int close_display(void*, int status) {
    if (!adapter) return status;
    const display_adapter* closing = adapter;
    adapter = nullptr;
    closing->close();
    return status;
}

}  // namespace

void set_display_title(const char* text) { title = text ? text : ""; }

namespace {
bool last_key_wait = false;
const cancellation_token* key_wait_cancel = nullptr;
}  // namespace

void set_key_wait_cancellation(const cancellation_token* cancel) { key_wait_cancel = cancel; }

void note_key_wait(bool ends_run) { last_key_wait = ends_run; }
bool key_wait_ends_run() { return last_key_wait; }

void detectgraph(int* graph_driver, int* graph_mode) {
    *graph_driver = driver_vga;
    *graph_mode = mode_vga_high;
}

void start_offscreen_graphics() {
    if (!adapter) {
        adapter = offscreen_adapter();
        adapter->open(title.c_str());
    }
    std::memset(screen, black, sizeof screen);
    current_colour = white;
    position_x = position_y = 0;
}

void initgraph(int* graph_driver, int* graph_mode, const char*) {
    if (!adapter) {
        const display_adapter* window = window_adapter();
        if (window && window->open(title.c_str())) {
            adapter = window;
        } else {
            adapter = offscreen_adapter();
            adapter->open(title.c_str());
        }
        on_program_end(close_display, nullptr);
    }
    std::memset(screen, black, sizeof screen);
    current_colour = white;
    position_x = position_y = 0;
    *graph_driver = driver_vga;
    *graph_mode = mode_vga_high;
    changed();
}

void setcolor(int colour) {
    require_started();
    current_colour = static_cast<std::uint8_t>(colour & 15);
    changed();
}

void outtextxy(int x, int y, const char* text) {
    require_started();
    draw_text(x, y, text);
    changed();
}

void rectangle(int left, int top, int right, int bottom) {
    require_started();
    draw_line(left, top, right, top);
    draw_line(right, top, right, bottom);
    draw_line(right, bottom, left, bottom);
    draw_line(left, bottom, left, top);
    changed();
}

void line(int x1, int y1, int x2, int y2) {
    require_started();
    draw_line(x1, y1, x2, y2);
    changed();
}

void moveto(int x, int y) {
    require_started();
    position_x = x;
    position_y = y;
    changed();
}

void lineto(int x, int y) {
    require_started();
    draw_line(position_x, position_y, x, y);
    position_x = x;
    position_y = y;
    changed();
}

void cleardevice() {
    require_started();
    std::memset(screen, black, sizeof screen);
    position_x = position_y = 0;
    changed();
}

void closegraph() { close_display(nullptr, 0); }

int getch() { return adapter ? adapter->wait_key(key_wait_cancel) : console_getch(key_wait_cancel); }

bool graphics_started() { return adapter != nullptr; }

int getpixel(int x, int y) {
    return (x < 0 || y < 0 || x >= screen_width || y >= screen_height) ? 0 : screen[y][x];
}

const std::uint8_t* screen_dots() { return &screen[0][0]; }

rgb_colour palette_colour(int colour) { return palette[colour & 15]; }
