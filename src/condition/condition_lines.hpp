// Reading the condition file in pieces of at most 79 characters.
//
// Carriage returns are dropped wherever they stand, so a line ends with a
// single line feed. A Ctrl-Z (code 26), the end of the stream and a read error
// all end the file. A line of up to 79 characters is one piece together with
// its line feed; a longer line is cut into pieces of 79 characters, the last
// piece taking the line feed. Every character other than a carriage return or
// Ctrl-Z, a NUL included, is an ordinary character of its piece.
#pragma once

#include <cstdio>

#include "base/cancellation.hpp"

constexpr int condition_piece_limit = 79;                          // characters before the line feed
constexpr int condition_piece_size = condition_piece_limit + 1;    // room for the line feed

struct condition_line_reader {
    std::FILE* file = nullptr;
    bool ended = false;   // the file has ended: nothing more is read
    bool read_failed = false;  // it ended in a read error, not at its end
    int pending = -1;     // a character read ahead of the piece just returned, or -1
    // Looked at before every piece (and every 4096 characters of a blank
    // rest): once cancelled, the file reads as ended and cancelled is set.
    const cancellation_token* cancel = nullptr;
    bool cancelled = false;
};

// Reads the next piece into piece (not NUL-terminated) and its length into
// length. False when the file ends before a single character of it.
bool read_condition_piece(condition_line_reader& reader, char (&piece)[condition_piece_size], int& length);

// Reads the rest of the file; true when it holds nothing but spaces, tabs and
// line feeds (an ended file holds nothing, so it is blank). The file has
// ended afterwards when the answer is true.
bool rest_of_condition_file_blank(condition_line_reader& reader);
