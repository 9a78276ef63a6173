// The tables of a batch.
//
// Columns: frame (from 1), time (seconds: the centre of the frame's analysis
// window, sample k taken to span k/rate to (k+1)/rate), f0 (Hz, empty when not
// voiced), voiced (1/0), level (Ampl), c_max, k1. Reals are written in the
// shortest form that reads back to the same value (std::to_chars's text,
// see table_numbers.hpp): c_max and k1 in single precision, time in double.
//
//   csv        a header line, comma-separated rows; a file column when the
//              table holds several recordings, quoted when it must be
//   tsv        the same with tabs; \t, \n and \\ escaped in file names
//   jsonl      one JSON object per row; f0 null when not voiced
//   pitchtier  Praat's text PitchTier of the voiced frames (one recording)
//   listing    the classic result listing: header, then the classic rows
//   textgrid   Praat's text TextGrid (one recording): an interval tier
//              "voicing" of voiced (V) and unvoiced (U) stretches, the
//              boundaries half way between frames, and a point tier "F0" of
//              every voiced frame's F0 at its time
//
// --columns chooses and orders the columns of csv, tsv and jsonl from the
// seven above and two more: f0_st (semitones re 100 Hz, empty when not
// voiced) and level_db (dB re full scale, empty for a level of 0), both in
// single precision (recording_summary.hpp).
//
// Every table is written to a temporary file beside its final name and
// renamed into place once whole (table_file), so no partial table is ever
// seen under the final name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recording/frame_method.hpp"
#include "recording/recording_contour.hpp"
#include "recording/recording_settings.hpp"
#include "recording/table_numbers.hpp"

enum class table_column { frame, time, f0, voiced, level, c_max, k1, f0_st, level_db };

// The columns named in text, comma-separated ("time,f0_st"), each once;
// "" or why not.
std::string parse_table_columns(const std::string& text, std::vector<table_column>& columns);

// What the rows of one recording need for their columns and header.
struct recording_table {
    table_format format = table_format::csv;
    std::string file_column;        // empty: no file column
    std::vector<table_column> columns;  // empty: the seven of every table
    analysis_condition_record condition;
    std::string data_file_name;     // listing: "Speech File:"
    std::string result_file_name;   // listing: "Result File:"
};

// The extension of a table file, with its dot.
const char* table_extension(table_format format);

// The column header line of a table (empty for the formats without one).
std::string table_header(table_format format, bool file_column);
std::string table_header(table_format format, bool file_column, const std::vector<table_column>& columns);

// Appends value as a JSON string (with its quotes); in_script: <, > and &
// escaped too, so that it is safe inside an HTML script element.
void append_json_string(std::string& text, const std::string& value, bool in_script = false);

// A text field as a csv or tsv table writes it (quoted or escaped), or as
// a JSON string for jsonl.
std::string table_field(table_format format, const std::string& text);

// The whole TextGrid of a recording's frames.
std::string textgrid_text(const recording_contour& contour);

// What stands before a recording's rows (the listing's header; the
// PitchTier's header with room for its size and end time).
std::string recording_preamble(const recording_table& table);

// Appends the rows as text; voiced_count counts the voiced rows of the
// recording so far (the PitchTier numbers its points by it).
void format_rows(const recording_table& table, const std::vector<frame_row>& rows, std::int64_t& voiced_count,
                 std::string& text);

// Fills in what is known only at the end (the PitchTier's size and end time)
// in a file that holds preamble and rows from its start. Returns false when
// the file cannot be updated.
bool finish_recording(const recording_table& table, std::FILE* file, std::int64_t voiced_count,
                      double duration_seconds);

// A file written in the folder of its final path and put in place whole by
// commit() (a new name: written unnamed and linked; one replaced: written
// under a temporary name and renamed over it); discarded otherwise.
class table_file {
public:
    table_file() = default;
    table_file(const table_file&) = delete;
    table_file& operator=(const table_file&) = delete;
    ~table_file();
    // Creates the temporary file (and the folders of final_path). Returns ""
    // or why not.
    std::string create(const std::string& final_path);
    std::FILE* stream() const { return stream_; }
    // Closes and renames; returns "" or why it failed (then nothing is left).
    std::string commit();
    // Closes and removes the temporary file.
    void discard();

private:
    // Names the whole unnamed file fd as the final path: "" or why not.
    std::string name_unnamed(int fd);
    std::FILE* stream_ = nullptr;
    bool unnamed_ = false;  // written as an unnamed file, named at commit
    std::string final_path_, temporary_path_;
};

// Appends the whole of the file from (read from its start) to to: by the
// kernel where it can, else through a buffer. Returns false on a fault.
bool copy_table_file(std::FILE* from, std::FILE* to);

// Every temporary table not yet renamed or removed (for an interrupt): the
// paths are removed by remove_temporary_tables, which is safe to call once
// all writers have stopped.
void remove_temporary_tables();
