#include "recording/table_numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "analysis/speech_input.hpp"

namespace {

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int digit_count(std::uint64_t value) {
    int count = 1;
    while (value >= 10000) {
        value /= 10000;
        count += 4;
    }
    if (value >= 1000) return count + 3;
    if (value >= 100) return count + 2;
    if (value >= 10) return count + 1;
    return count;
}

// The count decimal digits of value, most significant first, at at.
void write_digits(char* at, std::uint64_t value, int count) {
    char* end = at + count;
    while (value >= 100) {
        const unsigned pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        end -= 2;
        end[0] = digit_pairs[pair];
        end[1] = digit_pairs[pair + 1];
    }
    if (value >= 10) {
        const unsigned pair = static_cast<unsigned>(value) * 2;
        end -= 2;
        end[0] = digit_pairs[pair];
        end[1] = digit_pairs[pair + 1];
    } else {
        *--end = static_cast<char>('0' + value);
    }
}

// A real holds an integer written exactly by write_decimal: below 2^24 in
// magnitude (so every integer there is a float and the shortest text is the
// integer's own digits), not -0.
template <typename Real>
bool small_integer(Real value, std::uint64_t& magnitude) {
    const Real limit = 16777216;
    if (!(value > -limit && value < limit)) return false;
    const auto whole = static_cast<std::int32_t>(value);
    if (static_cast<Real>(whole) != value) return false;
    if (whole == 0 && std::signbit(value)) return false;
    magnitude = static_cast<std::uint64_t>(whole < 0 ? -static_cast<std::int64_t>(whole) : whole);
    return true;
}

}  // namespace

char* write_integer(char* at, std::int64_t value) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;
    }
    const int count = digit_count(magnitude);
    write_digits(at, magnitude, count);
    return at + count;
}

char* write_decimal(char* at, bool negative, std::uint64_t numerator, int places) {
    if (negative) *at++ = '-';
    if (numerator == 0) {
        *at = '0';
        return at + 1;
    }
    int trailing = 0;
    while (numerator % 10 == 0) {
        numerator /= 10;
        ++trailing;
    }
    places -= trailing;
    // numerator now holds the significant digits; the value is
    // numerator x 10^-places, its leading digit at 10^exponent.
    const int significant = digit_count(numerator);
    const int exponent = significant - 1 - places;
    int fixed_length;
    if (places <= 0) fixed_length = significant - places;
    else if (exponent >= 0) fixed_length = significant + 1;
    else fixed_length = 2 + (-exponent - 1) + significant;
    const int scientific_length =
        significant + (significant > 1 ? 1 : 0) + 2 + (exponent >= 100 || exponent <= -100 ? 3 : 2);
    if (fixed_length <= scientific_length) {
        if (places <= 0) {
            write_digits(at, numerator, significant);
            for (int i = significant; i < fixed_length; ++i) at[i] = '0';
        } else if (exponent >= 0) {
            // The digits, then those after the point moved up by one.
            write_digits(at, numerator, significant);
            for (int i = significant; i > exponent + 1; --i) at[i] = at[i - 1];
            at[exponent + 1] = '.';
        } else {
            at[0] = '0';
            at[1] = '.';
            for (int i = 2; i < 1 - exponent; ++i) at[i] = '0';
            write_digits(at + 1 - exponent, numerator, significant);
        }
        return at + fixed_length;
    }
    // d.ddde-XX: the digits written one place up, the first moved before
    // the point.
    write_digits(at + 1, numerator, significant);
    at[0] = at[1];
    char* out = at + 1;
    if (significant > 1) {
        *out = '.';
        out += significant;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int power = exponent < 0 ? -exponent : exponent;
    if (power >= 100) *out++ = static_cast<char>('0' + power / 100);
    *out++ = static_cast<char>('0' + power / 10 % 10);
    *out++ = static_cast<char>('0' + power % 10);
    return out;
}

namespace {

template <typename Real>
char* write_shortest(char* at, Real value) {
    std::uint64_t magnitude;
    if (small_integer(value, magnitude)) return write_decimal(at, value < 0, magnitude, 0);
    return std::to_chars(at, at + table_number_capacity, value).ptr;
}

}  // namespace

char* write_real(char* at, float value) { return write_shortest(at, value); }
char* write_real(char* at, double value) { return write_shortest(at, value); }

double frame_time(const analysis_condition_record& condition, std::int64_t frame_index) {
    const std::int64_t F = condition.frame_length, W = condition.window_length;
    const std::int64_t end = (frame_index + lead_frames_of(condition) + 1) * F;
    return static_cast<double>(2 * end - W) / (2.0 * condition.sample_freq);
}

frame_clock frame_clock_of(const analysis_condition_record& condition) {
    frame_clock clock;
    clock.condition = condition;
    clock.lead = lead_frames_of(condition);
    // 2 x rate = 2^twos 5^fives: a time n / (2 rate) is n 2^(p - twos)
    // 5^(p - fives) / 10^p with p the larger power.
    std::int64_t rest = 2 * static_cast<std::int64_t>(condition.sample_freq);
    if (rest <= 0) return clock;
    int twos = 0, fives = 0;
    while (rest % 2 == 0) {
        rest /= 2;
        ++twos;
    }
    while (rest % 5 == 0) {
        rest /= 5;
        ++fives;
    }
    if (rest != 1) return clock;
    clock.places = twos > fives ? twos : fives;
    for (int i = twos; i < clock.places; ++i) clock.scale *= 2;
    for (int i = fives; i < clock.places; ++i) clock.scale *= 5;
    clock.decimal = true;
    return clock;
}

char* write_frame_time(char* at, const frame_clock& clock, std::int64_t frame_index) {
    const analysis_condition_record& c = clock.condition;
    const std::int64_t numerator = 2 * (frame_index + clock.lead + 1) * c.frame_length - c.window_length;
    // Below 10^15 in units of 10^-places the time has at most 15 significant
    // digits, and the double nearest it is written as those digits.
    constexpr std::uint64_t decimal_limit = 1000000000000000ULL;
    if (clock.decimal && numerator >= 0 &&
        static_cast<std::uint64_t>(numerator) < decimal_limit / clock.scale)
        return write_decimal(at, false, static_cast<std::uint64_t>(numerator) * clock.scale, clock.places);
    return std::to_chars(at, at + table_number_capacity, frame_time(c, frame_index)).ptr;
}
