// The result listing: a header with the file names and the nine conditions,
// then one row per reported frame. The classic program writes it, and the
// recording library writes its rows and header as a table format.
//
//   "%4d  %5d  %3d  %6.3f  %6.3f " "\n"   frame, Ampl, Pitch, C_MAX, k1
//
// A failed write is a fault: "** Error to write <result file> **", status 1,
// as soon as the stream reports it and at the latest when it is closed. An
// open listing closes itself when the run ends, by any way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "condition/analysis_condition.hpp"

struct result_listing {
    std::FILE* file = nullptr;
    const char* name = "";
    bool write_fault_reported = false;
};

// The header's text: the file names and the nine conditions, up to and with
// the column header's line end.
std::string listing_header_text(const analysis_condition_record& condition, const char* data_file_name,
                                const char* result_file_name);

// Opens (empties or creates) the result file; false when it cannot be opened.
bool open_listing(result_listing& listing, const char* result_file_name);

void write_listing_header(result_listing& listing, const analysis_condition_record& condition,
                          const char* data_file_name, const char* result_file_name);
void write_listing_row(result_listing& listing, std::int64_t frame_number, std::int32_t Ampl, int Pitch, float C_MAX,
                       float k1);

// Flushes and closes the listing, if open. Returns the status the run should
// end with: status itself, or 1 with the write message printed when a write
// failed and nothing else went wrong (status 0).
int close_listing(result_listing& listing, int status);
