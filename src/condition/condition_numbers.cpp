#include "condition/condition_numbers.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int skip_space(const char* text, int length, int position) {
    while (position < length && is_space(text[position])) ++position;
    return position;
}

int skip_digits(const char* text, int length, int position) {
    while (position < length && is_digit(text[position])) ++position;
    return position;
}

}  // namespace

bool read_condition_integer(const char* text, int length, std::int16_t& value) {
    int position = skip_space(text, length, 0);
    bool negative = false;
    if (position < length && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    // Saturated well beyond the 16-bit range, so any number of digits is safe.
    constexpr std::int32_t ceiling = 1 << 20;
    std::int32_t magnitude = 0;
    for (; position < length && is_digit(text[position]); ++position) {
        magnitude = magnitude * 10 + (text[position] - '0');
        if (magnitude > ceiling) magnitude = ceiling;
    }
    std::int32_t number = negative ? -magnitude : magnitude;
    if (number < INT16_MIN || number > INT16_MAX) return false;
    value = static_cast<std::int16_t>(number);
    return true;
}

bool read_condition_real(const char* text, int length, float& value) {
    int start = skip_space(text, length, 0);
    int position = start;
    if (position < length && (text[position] == '+' || text[position] == '-')) ++position;
    int integer_end = skip_digits(text, length, position);
    bool has_digits = integer_end > position;
    position = integer_end;
    if (position < length && text[position] == '.') {
        int fraction_end = skip_digits(text, length, position + 1);
        if (fraction_end > position + 1) has_digits = true;
        if (has_digits) position = fraction_end;
    }
    if (!has_digits) {
        value = 0.0f;
        return true;
    }
    if (position < length && (text[position] == 'e' || text[position] == 'E')) {
        int exponent = position + 1;
        if (exponent < length && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        int exponent_end = skip_digits(text, length, exponent);
        if (exponent_end > exponent) position = exponent_end;
    }

    // The checked text is plain decimal, so strtod reads exactly it (the
    // program runs in the "C" locale, whose decimal point is ".").
    // Value texts come from pieces of at most 80 characters, so the buffer
    // always holds the whole number.
    char number[256];
    int number_length = position - start;
    if (number_length >= static_cast<int>(sizeof number)) number_length = sizeof number - 1;
    for (int i = 0; i < number_length; ++i) number[i] = text[start + i];
    number[number_length] = '\0';
    double wide = std::strtod(number, nullptr);

    // Rounding to single precision overflows from FLT_MAX + half its last
    // place on (the tie rounds to the even neighbour, 2^128); below that the
    // nearest single is at most FLT_MAX.
    const double overflow = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    double magnitude = std::fabs(wide);
    if (!(magnitude < overflow)) return false;
    if (magnitude > static_cast<double>(FLT_MAX))
        value = wide < 0 ? -FLT_MAX : FLT_MAX;
    else
        value = static_cast<float>(wide);
    return true;
}
