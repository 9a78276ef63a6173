#include "recording/table_numbers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

template <typename Value>
std::string library_text(Value value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

template <typename Value>
std::string table_text(Value value) {
    char text[table_number_capacity];
    char* end;
    if constexpr (std::is_integral_v<Value>) end = write_integer(text, value);
    else end = write_real(text, value);
    return std::string(text, end);
}

// Every number is compared with std::to_chars's text: integers and reals
// that hold integers (where the fixed form stops being the shortest: 10^5
// is 1e+05), the edges of the exact path (2^24, -0), values that are no
// integer, the specials, and reals drawn at random over every bit pattern.
TEST(TableNumbers, RealsAndIntegersReadAsTheLibraryWritesThem) {
    const float floats[] = {0.0f, -0.0f, 1.0f, -1.0f, 10.0f, 100.0f, 120.0f, 500.0f, 9999.0f, 10000.0f, 99999.0f,
                            100000.0f, -100000.0f, 120000.0f, 1234500.0f, 16777215.0f, 16777216.0f, -16777215.0f,
                            16777218.0f, 1e10f, 0.5f, 0.1f, -0.25f, 85.07559f, 0.3765926f, -3.270814e-05f,
                            1e-45f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float value : floats) EXPECT_EQ(table_text(value), library_text(value)) << value;
    for (int i = -200000; i <= 200000; i += 7) {
        EXPECT_EQ(table_text(static_cast<float>(i)), library_text(static_cast<float>(i)));
        EXPECT_EQ(table_text(static_cast<double>(i)), library_text(static_cast<double>(i)));
    }
    for (double value : {0.0, -0.0, 1e5, 1e15, 16777215.0, 16777216.0, 0.01, 36000.0, 1e-300,
                         std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(table_text(value), library_text(value)) << value;
    std::mt19937 draw(12);
    for (int i = 0; i < 200000; ++i) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(draw()));
        ASSERT_EQ(table_text(value), library_text(value));
    }
    for (std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{9}, std::int64_t{10},
                               std::int64_t{99}, std::int64_t{100}, std::int64_t{123456789},
                               std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
        EXPECT_EQ(table_text(value), library_text(value));
    for (std::int64_t value = 1; value > 0 && value < std::numeric_limits<std::int64_t>::max() / 3; value *= 3) {
        EXPECT_EQ(table_text(value - 1), library_text(value - 1));
        EXPECT_EQ(table_text(-value), library_text(-value));
    }
}

// Frame times, exact decimals or not, equal std::to_chars of frame_time at
// every rate kind: periods that are finite decimals (8, 16, 32 kHz, 6400 Hz:
// 2 x rate = 2^9 5^2), others (11025, 22050 Hz), odd windows, and frames far
// into a recording, where the times pass 10^5 s (the scientific form wins
// for round values) and the exact path's 15 digits run out.
TEST(TableNumbers, FrameTimesReadAsTheLibraryWritesThem) {
    struct condition_case {
        int rate, frame, window;
    } cases[] = {{16000, 160, 640}, {8000, 80, 320}, {32000, 320, 1280}, {6400, 64, 256}, {16000, 10, 80},
                 {25000, 250, 1000}, {12800, 128, 513}, {11025, 110, 441}, {22050, 220, 882}, {31999, 319, 1279},
                 {16000, 640, 80}, {20000, 10, 1280}};
    const std::int64_t starts[] = {0, 9999000, 99999000, 3600000000LL, 1000000000000LL};
    for (const condition_case& c : cases) {
        analysis_condition_record condition;
        condition.sample_freq = c.rate;
        condition.frame_length = c.frame;
        condition.window_length = c.window;
        const frame_clock clock = frame_clock_of(condition);
        for (std::int64_t start : starts)
            for (std::int64_t i = start; i < start + 3000; ++i) {
                char text[table_number_capacity];
                const std::string written(text, write_frame_time(text, clock, i));
                ASSERT_EQ(written, library_text(frame_time(condition, i)))
                    << c.rate << " Hz, frame " << c.frame << ", window " << c.window << ", index " << i;
            }
    }
}

}  // namespace
