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

#include "condition/analysis_condition.hpp"
#include "display/graphics.hpp"
#include "display/page.hpp"
#include "run/run_state.hpp"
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

class display_test : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Key waits read no terminal, even when the tests run from one.
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, STDIN_FILENO);
        close(null_input);
        std::filesystem::current_path(dir.path());

        analysis_condition.sample_freq = 10000;
        analysis_condition.min_pitch = 80;
        analysis_condition.max_pitch = 500;
        analysis_condition.frame_length = 100;
        analysis_condition.window_length = 400;
        analysis_condition.dots_per_frame = 2;
        run_state.data_file_name = "speech.raw";
        run_state.frames_per_page = 300;
        run_state.peak_abs = 5999;
        run_state.lead_frames = 2;
        name_hard_copies("speech.raw");
        run_state.graph_driver = static_cast<std::int16_t>(start_graphics());
    }

    void set_dots_per_frame(int dots_per_frame) {
        analysis_condition.dots_per_frame = static_cast<std::int16_t>(dots_per_frame);
        run_state.frames_per_page = 600 / dots_per_frame;
    }

    // The screen as drawn so far; the screen is cleared for the reference,
    // which the caller draws next.
    screen_copy take_screen() {
        screen_copy drawn = copy_screen();
        cleardevice();
        return drawn;
    }

    scratch_dir dir;
};
