// The numbers of a table row, written straight into a character buffer.
//
// The text is exactly std::to_chars's shortest round-trip form (fixed or
// scientific, whichever is shorter, fixed on a tie). It is reached by cheaper
// exact paths where the value allows: a real that is an integer, and the
// frame times of a rate whose period is a finite decimal (2 x rate = 2^a 5^b,
// e.g. 8, 16 or 32 kHz), whose times are short decimals. Everything else goes
// through std::to_chars itself.
#pragma once

#include <cstdint>

#include "condition/analysis_condition.hpp"

// Room enough for any number written here.
constexpr int table_number_capacity = 32;

char* write_integer(char* at, std::int64_t value);
char* write_real(char* at, float value);
char* write_real(char* at, double value);

// The real numerator / 10^places (numerator < 10^15, so it has at most 15
// significant digits and is the shortest text of the double nearest to it).
char* write_decimal(char* at, bool negative, std::uint64_t numerator, int places);

// The centre of reported frame i's (from 0) analysis window in seconds.
double frame_time(const analysis_condition_record& condition, std::int64_t frame_index);

// The frame times of one condition: reported frame i's window centre is
// (2 (i + lead + 1) F - W) / (2 rate) seconds (frame_time).
struct frame_clock {
    analysis_condition_record condition;
    std::int64_t lead = 0;
    bool decimal = false;      // times written as exact decimals
    std::uint64_t scale = 1;   // numerator x scale: the time in units of 10^-places s
    int places = 0;
};

frame_clock frame_clock_of(const analysis_condition_record& condition);

// frame_time(condition, frame_index) as std::to_chars writes it.
char* write_frame_time(char* at, const frame_clock& clock, std::int64_t frame_index);
