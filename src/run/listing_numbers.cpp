#include "run/listing_numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Moves the `length` characters at field right so that they end at
// field + width, spaces before them; returns the end.
char* right_aligned(char* field, int length, int width) {
    if (length >= width) return field + length;
    std::memmove(field + (width - length), field, static_cast<std::size_t>(length));
    std::memset(field, ' ', static_cast<std::size_t>(width - length));
    return field + width;
}

template <typename integer>
char* put_integer(char* at, integer value, int width) {
    const std::to_chars_result result = std::to_chars(at, at + 24, value);
    return right_aligned(at, static_cast<int>(result.ptr - at), width);
}

// %6.3f. The shortest exact fixed form with three decimals is what printf
// prints for a finite value; infinities and NaNs are left to printf itself.
char* put_real(char* at, float value) {
    const double wide = static_cast<double>(value);
    if (!std::isfinite(wide)) return at + std::snprintf(at, 16, "%6.3f", wide);
    const std::to_chars_result result = std::to_chars(at, at + 48, wide, std::chars_format::fixed, 3);
    return right_aligned(at, static_cast<int>(result.ptr - at), 6);
}

}  // namespace

int format_listing_row(char* out, std::int64_t frame, std::int32_t Ampl, int Pitch, float C_MAX, float k1) {
    char* at = put_integer(out, frame, 4);
    std::memcpy(at, "  ", 2);
    at = put_integer(at + 2, Ampl, 5);
    std::memcpy(at, "  ", 2);
    at = put_integer(at + 2, Pitch, 3);
    std::memcpy(at, "  ", 2);
    at = put_real(at + 2, C_MAX);
    std::memcpy(at, "  ", 2);
    at = put_real(at + 2, k1);
    std::memcpy(at, " \n", 2);
    return static_cast<int>(at + 2 - out);
}
