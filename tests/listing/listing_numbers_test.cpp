// Listing rows against printf, byte for byte, over many values: ties at the
// third decimal, signed zeros, values that round to zero, values too wide
// for their fields, every sort of float.
#include "listing/listing_numbers.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The widths 4, 5, 3 and 6 are minimums, so a wider value pushes the rest of the row right instead
// of being cut. Widening a float to double is exact, so the three decimals are rounded from the
// very value the float holds.
std::string printf_row(std::int64_t frame, std::int32_t Ampl, int Pitch, float C_MAX, float k1) {
    char text[1024];
    int length = std::snprintf(text, sizeof text, "%4" PRId64 "  %5" PRId32 "  %3d  %6.3f  %6.3f ", frame, Ampl,
                               Pitch, static_cast<double>(C_MAX), static_cast<double>(k1));
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "\n");
    return std::string(text, static_cast<std::size_t>(length));
}

std::string formatted_row(std::int64_t frame, std::int32_t Ampl, int Pitch, float C_MAX, float k1) {
    // Eight bytes beyond the capacity keep text[length] inside the array even for a row of full
    // capacity. The '#' fill shows up a write just past the row, a terminating NUL included: the
    // returned length alone marks the end.
    char text[listing_row_capacity + 8];
    std::memset(text, '#', sizeof text);
    const int length = format_listing_row(text, frame, Ampl, Pitch, C_MAX, k1);
    EXPECT_LE(length, listing_row_capacity);
    EXPECT_EQ(text[length], '#') << "wrote past the row";
    return std::string(text, static_cast<std::size_t>(length));
}

void expect_same_row(std::int64_t frame, std::int32_t Ampl, int Pitch, float C_MAX, float k1) {
    // A fatal failure returns from this helper only, so the calling loops go on to their next
    // values.
    ASSERT_EQ(formatted_row(frame, Ampl, Pitch, C_MAX, k1), printf_row(frame, Ampl, Pitch, C_MAX, k1))
        << frame << " " << Ampl << " " << Pitch << " " << C_MAX << " " << k1;
}

// Literal rows pin the layout without leaning on printf. Frame 10000 needs five columns where four
// are set aside and shifts its row by one; -0.934 fills its six exactly.
TEST(ListingRow, ReadsAsTheListingAlwaysHas) {
    EXPECT_EQ(formatted_row(1, 0, 0, 0.0f, 0.0f), "   1      0    0   0.000   0.000 \n");
    EXPECT_EQ(formatted_row(10000, 3409, 148, 0.475f, -0.934f), "10000   3409  148   0.475  -0.934 \n");
    EXPECT_EQ(formatted_row(7, 32768, 80, 1.0f, -1.0f), "   7  32768   80   1.000  -1.000 \n");
}

TEST(ListingRow, RealsRoundAsPrintfDoesAtTiesZerosAndTheEdgesOfTheField) {
    // The float nearest a decimal may lie on either side of it: 9.9995f is held slightly above and
    // prints 10.000, 99.9995f slightly below and prints 99.999.
    const float special[] = {0.0f, -0.0f, 0.0005f, -0.0005f, 0.0004f, -0.0004f, 0.0004999f, 0.0015f, 0.0025f,
                             1.2345f, -1.2345f, 2.0005f, 0.9995f, -0.9995f, 9.9995f, 99.9995f, 99.999f, 100.0f,
                             -99.9995f, -100.0f, 999.9995f, 12345.678f, -12345.678f, 1e10f, -3e20f,
                             // Either side of 2^20 and 2^24, of 2^-16 and 2^-15, and of half a thousandth.
                             1048575.94f, 1048576.0f, 1048576.5f, -1048575.94f, 16777215.0f, 16777216.0f,
                             std::ldexp(1.0f, -16), std::ldexp(-1.0f, -15), std::ldexp(1.0f, -11),
                             std::ldexp(1.0f, -10), std::nextafter(0.0005f, 1.0f), std::nextafter(0.0005f, 0.0f),
                             std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN()};
    for (float a : special)
        for (float b : special) expect_same_row(1, 1, 1, a, b);
    // Exact ties at the third decimal: odd multiples of 1/16 (and of 1/2^k
    // beyond), which printf rounds to even.
    for (int n = -4000; n <= 4000; ++n) {
        // 1/16 is 0.0625 and goes to 0.062; 3/16 is 0.1875 and goes to 0.188.
        expect_same_row(1, 1, 1, static_cast<float>(n) / 16.0f, static_cast<float>(n) / 32.0f);
        // 0.0005 has no exact binary form: 1/2000 is held slightly above it and prints 0.001, with
        // no tie to break.
        expect_same_row(1, 1, 1, static_cast<float>(n) / 1024.0f, static_cast<float>(n) / 2000.0f);
    }
    // Every decimal with three places from -2 to 2, and its neighbours.
    for (int n = -20000; n <= 20000; ++n) {
        // Every tenth value, such as 0.0005 or 0.0015, aims at a half thousandth, where one float
        // up or down can change the last digit.
        const float nearest = static_cast<float>(n) / 10000.0f;
        expect_same_row(1, 1, 1, nearest, std::nextafter(nearest, 10.0f));
        expect_same_row(1, 1, 1, std::nextafter(nearest, -10.0f), nearest);
    }
}

TEST(ListingRow, RandomValuesOfEveryMagnitudeAndIntegersOfEveryWidth) {
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        float any;
        std::memcpy(&any, &bits, sizeof any);
        // A shift of 0 to 63 leaves 64 down to 1 bits, which spreads the frames over all lengths;
        // unshifted, nearly all would be long.
        const std::int64_t frame = static_cast<std::int64_t>(random() >> (random() % 64));
        const std::int32_t Ampl = static_cast<std::int32_t>(random() >> (random() % 32 + 32));
        // The cast comes before the shift, so the sign is carried along and negative values occur
        // at every width.
        const int Pitch = static_cast<int>(static_cast<std::int32_t>(random())) >> (random() % 32);
        expect_same_row(i % 3 ? frame : -frame, Ampl, Pitch, unit(random), i % 2 ? any : unit(random));
    }
    // 9999 and -999 just fill the four columns; 10000 and -1000 overflow them.
    const std::int64_t frames[] = {0, 9, 999, 9999, 10000, -1, -999, -1000, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    const std::int32_t levels[] = {0, 99999, 100000, -9999, -10000, std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min()};
    const int pitches[] = {0, 80, 999, 1000, -99, -100, std::numeric_limits<int>::min()};
    for (std::int64_t frame : frames)
        for (std::int32_t Ampl : levels)
            for (int Pitch : pitches) expect_same_row(frame, Ampl, Pitch, 0.25f, -0.125f);
}

}  // namespace
