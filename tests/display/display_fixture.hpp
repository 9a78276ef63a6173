// Shared set-up for the display's unit tests: graphics started off screen in
// a scratch directory (key waits write their hard copies there and read
// /dev/null), conditions and run values set directly, and screens compared
// dot by dot with a reference drawn from the expected items.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "display/graphics.hpp"
#include "display/page.hpp"
#include "support/process.hpp"

using screen_copy = std::vector<std::uint8_t>;

inline screen_copy copy_screen() {
    const std::uint8_t* dots = screen_dots();
    return screen_copy(dots, dots + screen_width * screen_height);
}

// Empty when equal; else the number of differing dots and the first few.
inline std::string screen_difference(const screen_copy& actual, const screen_copy& expected) {
    std::ostringstream out;
    int differing = 0;
    for (int i = 0; i < screen_width * screen_height; ++i) {
        if (actual[i] == expected[i]) continue;
        if (differing < 12)
            out << " (" << i % screen_width << ", " << i / screen_width << "): " << int(actual[i]) << " not "
                << int(expected[i]) << ";";
        ++differing;
    }
    if (differing == 0) return "";
    return std::to_string(differing) + " dots differ:" + out.str();
}

// The dots set on the screen, as (x, y) pairs in row order.
inline std::vector<std::pair<int, int>> set_dots() {
    std::vector<std::pair<int, int>> dots;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (getpixel(x, y) != black) dots.emplace_back(x, y);
    return dots;
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Key waits read no terminal, even when the tests run from one.
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, STDIN_FILENO);
        close(null_input);
        std::filesystem::current_path(dir.path());

        layout.data_file_name = "speech.raw";
        layout.sample_freq = 10000;
        layout.min_pitch = 80;
        layout.max_pitch = 500;
        layout.frame_length = 100;
        layout.dots_per_frame = 2;
        layout.frames_per_page = 300;
        layout.peak_abs = 5999;
        name_hard_copies("speech.raw");
        layout.graph_driver = start_graphics("speech.raw");
    }

    void set_dots_per_frame(int dots_per_frame) {
        layout.dots_per_frame = dots_per_frame;
        layout.frames_per_page = 600 / dots_per_frame;
    }

    // The screen as drawn so far; the screen is cleared for the reference,
    // which the caller draws next.
    screen_copy take_screen() {
        screen_copy drawn = copy_screen();
        cleardevice();
        return drawn;
    }

    scratch_dir dir;
    page_layout layout;
};
