// The display's 8 x 8 bitmap font: one glyph for each printable ASCII
// character, 32 (space) to 126 (tilde).
//
// A glyph is eight rows, top first; in each row bit 7 is the leftmost dot.
// The glyphs are five dots wide in columns 1 to 5 of the cell and seven high
// in rows 0 to 6, with row 7 for descenders, so neighbouring characters
// stay apart without any spacing of their own.
#pragma once

#include <cstdint>

constexpr int glyph_size = 8;
constexpr int first_glyph = 32;
constexpr int last_glyph = 126;

// The rows of the glyph for character code, or null when the font has none
// (control codes and bytes above 126): such a byte draws an empty cell.
const std::uint8_t* glyph_rows(unsigned char code);
