#include "listing/listing_numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Moves the `length` characters at field right so that they end at
// field + width, spaces before them; returns the end.
char* right_aligned(char* field, int length, int width) {
    if (length >= width) return field + length;
    std::memmove(field + (width - length), field, static_cast<std::size_t>(length));
    std::memset(field, ' ', static_cast<std::size_t>(width - length));
    return field + width;
}

// %<width>d: spaces, the sign, the digits, written in place from the last
// digit back (the magnitude unsigned, so the most negative value has one).
template <typename integer>
char* put_integer(char* at, integer value, int width) {
    using magnitude_type = std::make_unsigned_t<integer>;
    const bool negative = value < 0;
    magnitude_type magnitude =
        negative ? magnitude_type{0} - static_cast<magnitude_type>(value) : static_cast<magnitude_type>(value);
    int digits = 1;
    for (magnitude_type rest = magnitude; rest >= 10; rest /= 10) ++digits;
    const int length = digits + (negative ? 1 : 0);
    char* const end = at + (length < width ? width : length);
    char* digit = end;
    do {
        *--digit = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (negative) *--digit = '-';
    while (digit > at) *--digit = ' ';
    return end;
}

// value * 1000 rounded to the nearest integer, a tie to even, worked on the
// exact binary value m 2^e of a float: false when it does not fit the short
// form (then the general one is used).
bool thousandths(float value, std::uint64_t& rounded) {
    int exponent = 0;
    const float fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction 2^exponent
    // The 24-bit integer m with |value| = m 2^(exponent - 24).
    const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    const int shift = 24 - exponent;  // |value| = m / 2^shift
    if (shift <= 0 || exponent > 20) return false;  // whole numbers and large values: the general form
    const std::uint64_t scaled = m * 1000;          // below 2^34
    if (shift >= 40) {
        rounded = 0;  // below half a thousandth
        return true;
    }
    const std::uint64_t quotient = scaled >> shift;
    const std::uint64_t remainder = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    rounded = quotient + ((remainder > half || (remainder == half && (quotient & 1) != 0)) ? 1 : 0);
    return true;
}

// %6.3f. The shortest exact fixed form with three decimals is what printf
// prints for a finite value; infinities and NaNs are left to printf itself.
// Values of a listing (below 2^20 in size, not whole) are rounded here
// directly: the thousandths as an integer, then its digits.
char* put_real(char* at, float value) {
    const double wide = static_cast<double>(value);
    if (!std::isfinite(wide)) return at + std::snprintf(at, 16, "%6.3f", wide);
    std::uint64_t rounded = 0;
    if (thousandths(value, rounded)) {
        // Spaces, the sign, the whole part, the point and three decimals,
        // written in place from the last digit back.
        int whole_digits = 1;
        for (std::uint64_t whole = rounded / 1000; whole >= 10; whole /= 10) ++whole_digits;
        const bool negative = std::signbit(value);
        const int length = (negative ? 1 : 0) + whole_digits + 4;
        const int spaces = length < 6 ? 6 - length : 0;
        char* const end = at + spaces + length;
        char* digit = end;
        for (int place = 0; place < 3; ++place) {
            *--digit = static_cast<char>('0' + rounded % 10);
            rounded /= 10;
        }
        *--digit = '.';
        do {
            *--digit = static_cast<char>('0' + rounded % 10);
            rounded /= 10;
        } while (rounded > 0);
        if (negative) *--digit = '-';
        while (digit > at) *--digit = ' ';
        return end;
    }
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
