// Reading the numbers of the condition file's value texts.
//
// A value text is read from its front; whatever follows the number (a unit, a
// comment, the line feed) is ignored. Both readers first skip white space
// (space, tab, line feed, vertical tab, form feed, carriage return). Text is
// given with its length, so a NUL inside it is just a character that ends a
// number.
#pragma once

#include <cstdint>

// An integer: one optional "+" or "-", then decimal digits up to the first
// other character; no digits give 0. False when the number lies outside the
// signed 16-bit range (it is never reduced to its low 16 bits).
bool read_condition_integer(const char* text, int length, std::int16_t& value);

// A decimal real: an optional sign, digits with an optional point and
// fraction (at least one digit in all), an optional exponent ("e" or "E", an
// optional sign, digits). Only that form is a number: "inf", "nan" and
// hexadecimal text hold none, and text without a number gives 0. The decimal
// text is converted to double and then rounded to single precision; false
// when the value is too large for single precision (a value too small for it
// becomes 0 or a subnormal). The number's text must be shorter than 256
// characters, which a value text from a piece always is.
bool read_condition_real(const char* text, int length, float& value);
