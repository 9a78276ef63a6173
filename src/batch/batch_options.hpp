// The command line of velmarn-batch.
//
//   velmarn-batch [options] INPUT...
//
// parse_batch_options turns argv into a batch_options record, or into the
// one message that explains why the command line is refused (status 2).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/pitch_candidates.hpp"
#include "batch/frame_method.hpp"
#include "condition/analysis_condition.hpp"

enum class table_format { csv, tsv, jsonl, pitchtier, listing };

// The amplitude gate: an absolute Ampl level (the classic ampl_thres), or a
// number of decibels below the recording's loudest frame.
struct gate_setting {
    bool relative = true;
    double decibels_below_loudest = 40.0;  // when relative
    int level = 0;                          // when absolute
};

struct batch_options {
    std::vector<std::string> inputs;   // files, folders, @LIST, "-", as typed
    std::string output;                // -o; empty: one table on standard output
    table_format format = table_format::csv;
    std::string method = "tracked";
    tracker_parameters tracking;       // --voicing-threshold, --octave-jump-cost
    int jobs = 0;                      // 0: all cores
    int raw_rate = 0;                  // --raw RATE; 0: audio files
    int channel = 0;                   // --channel N (from 1); 0: average of all
    int rate = 0;                      // --rate HZ; 0: the file's own rate when admitted
    std::string conditions_file;       // --conditions FILE
    std::optional<analysis_condition_record> conditions;  // read from it at parse time
    int min_pitch = 80;
    int max_pitch = 500;
    float frame_ms = 10.0f;
    float window_ms = 40.0f;
    int order = -1;                    // -1: chosen by the rate
    gate_setting gate;
    bool skip_existing = false;
    int shard_index = 0, shard_count = 0;  // --shard K/N: K from 1; 0/0 none
    bool quiet = false;
    std::string pages_dir;             // --pages DIR: every recording's classic pages as PNG files
};

struct option_outcome {
    enum { run, help, version, refused } action = run;
    std::string message;  // for refused: the reason, without the program name
};

option_outcome parse_batch_options(int argc, char** argv, batch_options& options);

// What the options tell the method beyond the conditions.
inline method_settings method_settings_of(const batch_options& options) { return {options.tracking}; }

// The --help text (one screen).
const char* batch_help_text();

// Lowest and highest analysis rates the classic estimator admits (Hz).
constexpr int lowest_analysis_rate = 6400;
constexpr int highest_analysis_rate = 32000;
// The rate a recording outside the admitted range is resampled to by default.
constexpr int default_resample_rate = 16000;
