// The command line of velmarn-batch.
//
//   velmarn-batch [options] INPUT...
//
// parse_batch_options turns argv into a batch_options record, or into the
// one message that explains why the command line is refused (status 2).
#pragma once

#include <string>
#include <vector>

#include "plot/overview_plot.hpp"
#include "recording/recording_settings.hpp"
#include "recording/table_writer.hpp"

struct batch_options {
    std::vector<std::string> inputs;   // files, folders, @LIST, "-", as typed
    std::string output;                // -o; empty or "-": one table on standard output
    recording_settings recording;      // what each recording's analysis is told
    int jobs = 0;                      // 0: all cores
    bool skip_existing = false;
    int shard_index = 0, shard_count = 0;  // --shard K/N: K from 1; 0/0 none
    bool quiet = false;
    std::string pages_dir;             // --pages DIR: every recording's classic pages as PNG files
    std::string standard_input_name = "-";  // --name: standard input's recording in the file column
    std::string relative_to;           // --relative-to DIR: tables named by the inputs' paths below DIR
    std::vector<table_column> columns;  // --columns; empty: the default seven
    std::string summary_path;          // --summary FILE: one row per recording
    std::string plot_dir;              // --plot DIR: every recording's overview picture
    plot_settings plot;                // --plot-format, --plot-units, --plot-row-seconds
    std::string report_dir;            // --report DIR: index.html of the whole batch
    bool report_copy_audio = false;    // --report-audio copy: WAV files beside the report
    // Whether each recording's frames are kept once analysed (summaries,
    // pictures, the report, a TextGrid).
    bool keeps_contour() const {
        return !summary_path.empty() || !plot_dir.empty() || !report_dir.empty() ||
               recording.format == table_format::textgrid;
    }
};

struct option_outcome {
    enum { run, help, version, refused } action = run;
    std::string message;  // for refused: the reason, without the program name
};

option_outcome parse_batch_options(int argc, char** argv, batch_options& options);

// The --help text (one screen).
const char* batch_help_text();
