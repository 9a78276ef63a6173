// The numbers of a listing row, formatted without the C library's printf:
// the text that
//
//   "%4" PRId64 "  %5" PRId32 "  %3d  %6.3f  %6.3f " followed by "\n"
//
// gives for frame, Ampl, Pitch, C_MAX and k1 (the reals widened to double),
// byte for byte: integers right-aligned in their fields, reals rounded to
// three decimals as printf rounds them (to nearest, a tie to even, on the
// exact binary value), a negative value that rounds to zero keeping its
// sign, and a value wider than its field written whole.
#pragma once

#include <cstdint>

// More than the longest row: a 20-character frame number, an 11-character
// level and pitch, and two reals of up to 1 + 39 + 1 + 3 characters (the
// largest single-precision value has 39 digits before the point).
constexpr int listing_row_capacity = 160;

// Writes the row with its line end into out (at least listing_row_capacity
// bytes) and returns its length; no terminating zero.
int format_listing_row(char* out, std::int64_t frame, std::int32_t Ampl, int Pitch, float C_MAX, float k1);
