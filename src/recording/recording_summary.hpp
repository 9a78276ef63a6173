// One row of numbers per recording: how much of it is voiced, where its F0
// lies and how far it spreads (in Hz and in semitones re 100 Hz), its median
// level in dB re full scale, and how often the contour jumps by an octave
// between neighbouring voiced frames (a cue for a tracking error).
//
// The statistics are over the voiced frames' F0, in double precision:
// the mean and the standard deviation (ddof 1, from the mean, the squares
// added in frame order), percentiles by linear interpolation between the
// sorted values (numpy's default: value at rank p/100 x (n - 1)). A statistic
// of no value (no voiced frame; the deviation of one) is empty in a table,
// NaN in the record.
//
//   f0_st     = 12 log2(f0 / 100)            semitones re 100 Hz
//   level_db  = 20 log10(level / 32768)      dB re full scale; none for 0
//   octave jump: frames i and i + 1 both voiced with
//             | |log2(f0[i+1] / f0[i])| - 1 | <= 1/4
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/recording_contour.hpp"
#include "recording/recording_settings.hpp"

struct f0_statistics {
    double mean, median, sd, p5, p95, min, max;
};

struct recording_summary {
    std::string file;
    double duration_s = 0;
    std::int64_t frames = 0;
    double voiced_fraction = 0;
    f0_statistics hz{}, st{};
    double level_db_median = 0;
    std::int64_t octave_jumps = 0;
};

// p in 0..100 of sorted (not empty): linear interpolation between ranks.
double percentile_of_sorted(const std::vector<double>& sorted, double p);

// The summary of frames (reported frame order) of the file named file;
// duration_s is the frames' span, frames x frame_step_seconds, to the
// microsecond (so that a table's times give the batch's figure).
recording_summary summarise_frames(const std::string& file, const std::vector<contour_frame>& frames,
                                   double frame_step_seconds);

// The summary table's columns, in order.
std::vector<std::string> summary_columns();

// The format of a summary file by its name's extension (.csv, .tsv, .jsonl);
// false for any other.
bool summary_format_of(const std::string& path, table_format& format);

// The header line (none for jsonl) and one row.
std::string summary_header(table_format format);
std::string summary_row(table_format format, const recording_summary& summary);
