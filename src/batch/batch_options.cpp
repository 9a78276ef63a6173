/*
 * Turns the command line into a batch_options record with getopt_long, stopping at the first thing
 * it must refuse. An option whose long name is in the settings table is handed to a
 * settings_reader; any other is checked here and stored in the record. The functions that take a
 * value return an empty string for accepted, or the message to show. Checks that involve two
 * options wait until the scan is over, because options may come in any order. The scan uses
 * getopt's global variables, so two threads must not parse at the same time.
 */
#include "batch/batch_options.hpp"

#include <getopt.h>

#include <cstring>

#include "recording/recording_conditions.hpp"
#include "recording/recording_summary.hpp"

namespace {

const char help_text[] =
    "Usage: velmarn-batch [options] INPUT...\n"
    "Pitch (F0) tables of recordings in any format libsndfile reads. INPUT is a\n"
    "file, a folder (searched recursively), @LIST (a file of paths, one a line),\n"
    "@- (paths on standard input) or - (audio on standard input).\n"
    "\n"
    "Output:\n"
    "  -o, --output PATH      a folder (existing, or ending in /): one table per\n"
    "                         input, mirroring the inputs' paths; any other path:\n"
    "                         one table for all inputs, led by a file column.\n"
    "                         Default (or -): that one table on standard output\n"
    "      --relative-to DIR  tables named by the inputs' paths below DIR\n"
    "      --name NAME        standard input's name in the file column (default -)\n"
    "  -f, --format FORMAT    csv (default), tsv, jsonl, pitchtier (Praat), listing\n"
    "                         (the classic listing), textgrid (Praat: V/U, F0)\n"
    "      --skip-existing    skip inputs whose table is already there\n"
    "      --pages DIR        every recording's classic pages, as PNG files in DIR\n"
    "      --columns LIST     e.g. time,f0,f0_st,level_db (semitones re 100 Hz, dBFS)\n"
    "      --summary FILE     a row per recording; --report DIR: index.html, pictures\n"
    "      --plot DIR         overview pictures; --plot-{format,units,row-seconds}\n"
    "Signal:\n"
    "      --raw RATE         inputs are headerless 16-bit little-endian at RATE Hz\n"
    "      --channel N        analyse channel N (from 1) instead of the average\n"
    "      --rate HZ          analyse at HZ (6400..32000); default: the file's own\n"
    "                         rate when admitted, else 16000 (resampled)\n"
    "Conditions:\n"
    "  -c, --conditions FILE  a classic condition file: all nine conditions\n"
    "      --min-pitch HZ     lowest pitch searched (default 80), --max-pitch HZ\n"
    "                         highest (default 500): 30..2000, classic 80..500\n"
    "      --frame-ms MS      frame step (default 10): 10..640 samples\n"
    "      --window-ms MS     analysis window, 80..1280 samples (default 40, or\n"
    "                         tracked: 3 periods of --min-pitch if longer)\n"
    "      --order N          prediction order 0..14 (default: kHz + 2, at most 14)\n"
    "      --gate LEVEL       quiet frames: RMS at most LEVEL (16-bit scale), or\n"
    "                         -NdB: N dB below the loudest frame (default -40dB)\n"
    "Method and work:\n"
    "  -m, --method NAME      tracked (default: the best F0 path through every\n"
    "                         frame's peaks) or classic (bit for bit)\n"
    "      --voicing-threshold X  tracked: peak strength a voiced frame needs,\n"
    "                         0..1 (default 0.3); higher: fewer voiced frames\n"
    "      --octave-jump-cost X   tracked: cost of an octave jump between frames,\n"
    "                         0..10 (default 0.5); higher holds the contour together\n"
    "  -j, --jobs N           threads (default: all cores)\n"
    "      --shard K/N        only the K-th of N parts of the sorted input list\n"
    "  -q, --quiet            no progress bar or summary line\n"
    "  -h, --help             this text\n"
    "      --version          the program's version\n"
    "\n"
    "Columns: frame, time (s, centre of the analysis window), f0 (Hz, empty when\n"
    "unvoiced), voiced (1/0), level, c_max, k1. Exit status: 0 all analysed, 1 some\n"
    "input failed, 2 bad command line, 128+N ended by signal N (141: reader gone).\n";

// Codes of the options without a short letter. They start at 1000, above the character codes, so
// they cannot be mistaken for 'o' or 'f', or for the ':' and '?' that getopt_long returns.
enum long_only : int {
    opt_raw = 1000, opt_channel, opt_rate, opt_min_pitch, opt_max_pitch, opt_frame_ms, opt_window_ms,
    opt_order, opt_gate, opt_skip_existing, opt_shard, opt_voicing_threshold, opt_octave_jump_cost, opt_pages, opt_version,
    opt_name, opt_relative_to,
    // The summaries', pictures' and report's, from opt_columns to opt_report_audio.
    opt_columns, opt_summary, opt_plot, opt_plot_format, opt_plot_units, opt_plot_row_seconds, opt_report,
    // Must stay last: take_tool_option passes the codes from opt_columns to this one on to
    // take_view_option by a range test, so a view option placed outside that range would not get
    // there.
    opt_report_audio,
};

// An option with a short letter carries that letter as its code, so both spellings take the same
// path. The null flag makes getopt_long return the code, and the entry of zeros ends the table for
// getopt_long.
const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},
    {"method", required_argument, nullptr, 'm'},
    {"jobs", required_argument, nullptr, 'j'},
    {"conditions", required_argument, nullptr, 'c'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {"raw", required_argument, nullptr, opt_raw},
    {"channel", required_argument, nullptr, opt_channel},
    {"rate", required_argument, nullptr, opt_rate},
    {"min-pitch", required_argument, nullptr, opt_min_pitch},
    {"max-pitch", required_argument, nullptr, opt_max_pitch},
    {"frame-ms", required_argument, nullptr, opt_frame_ms},
    {"window-ms", required_argument, nullptr, opt_window_ms},
    {"order", required_argument, nullptr, opt_order},
    {"gate", required_argument, nullptr, opt_gate},
    {"skip-existing", no_argument, nullptr, opt_skip_existing},
    {"shard", required_argument, nullptr, opt_shard},
    {"voicing-threshold", required_argument, nullptr, opt_voicing_threshold},
    {"octave-jump-cost", required_argument, nullptr, opt_octave_jump_cost},
    {"pages", required_argument, nullptr, opt_pages},
    {"name", required_argument, nullptr, opt_name},
    {"relative-to", required_argument, nullptr, opt_relative_to},
    {"columns", required_argument, nullptr, opt_columns},
    {"summary", required_argument, nullptr, opt_summary},
    {"plot", required_argument, nullptr, opt_plot},
    {"plot-format", required_argument, nullptr, opt_plot_format},
    {"plot-units", required_argument, nullptr, opt_plot_units},
    {"plot-row-seconds", required_argument, nullptr, opt_plot_row_seconds},
    {"report", required_argument, nullptr, opt_report},
    {"report-audio", required_argument, nullptr, opt_report_audio},
    {nullptr, 0, nullptr, 0},
};

// The entry of the settings table an option code sets, or null for the
// tool's own options.
const setting_entry* setting_of(int code) {
    // Goes from the code back to the long name, so -f is looked up as "--format" too. The o.name
    // test keeps the closing entry, whose name is null, out of the string.
    for (const option& o : long_options)
        if (o.name && o.val == code) return find_setting(std::string("--") + o.name, setting_names::options);
    return nullptr;
}

// The options of the summaries, pictures and report; "" or the refusal.
std::string take_view_option(int code, const std::string& value, batch_options& options) {
    // Scratch for summary_format_of: --summary is judged by its value here, but just the path is
    // kept.
    table_format format;
    float seconds = 0;
    switch (code) {
    case opt_columns: {
        std::string why = parse_table_columns(value, options.columns);
        return why.empty() ? "" : "--columns: " + why;
    }
    case opt_summary:
        if (!summary_format_of(value, format))
            return "--summary takes a file ending in .csv, .tsv or .jsonl, not " + quoted(value);
        options.summary_path = value;
        return "";
    case opt_plot:
    case opt_report:
        if (value.empty()) return std::string(code == opt_plot ? "--plot" : "--report") + " takes a folder";
        (code == opt_plot ? options.plot_dir : options.report_dir) = value;
        return "";
    case opt_plot_format:
        if (!plot_format_named(value, options.plot.format))
            return "--plot-format takes svg, pdf or png, not " + quoted(value);
        return "";
    case opt_plot_units:
        if (value != "hz" && value != "st") return "--plot-units takes hz or st, not " + quoted(value);
        options.plot.units = value == "st" ? plot_units::semitones : plot_units::hz;
        return "";
    case opt_plot_row_seconds:
        // Written as a negated range so that a NaN, for which both comparisons are false, is
        // refused too.
        if (!real_number(value, seconds) || !(seconds >= 1 && seconds <= 600))
            return "--plot-row-seconds takes 1 to 600 seconds, not " + quoted(value);
        options.plot.row_seconds = seconds;
        return "";
    case opt_report_audio:
        if (value != "link" && value != "copy") return "--report-audio takes link or copy, not " + quoted(value);
        options.report_copy_audio = value == "copy";
        return "";
    }
    return "unknown option code";
}

// One of the tool's own options; "" or the refusal.
std::string take_tool_option(int code, const char* value, batch_options& options) {
    int number = 0;
    // This call turns value into a std::string, which must not be built from null. The view
    // options all require an argument; --quiet and --skip-existing have none, so their value is
    // null and the switch below does not look at it.
    if (code >= opt_columns && code <= opt_report_audio) return take_view_option(code, value, options);
    switch (code) {
    case 'o': options.output = value; return "";
    case 'q': options.quiet = true; return "";
    case opt_skip_existing: options.skip_existing = true; return "";
    case opt_pages:
        if (!*value) return "--pages takes a folder";
        options.pages_dir = value;
        return "";
    case opt_name:
        if (!*value) return "--name takes a name";
        options.standard_input_name = value;
        return "";
    case opt_relative_to:
        if (!*value) return "--relative-to takes a folder";
        options.relative_to = value;
        return "";
    case 'j':
        // 0 is refused although it stands for all cores in batch_options: that default is had by
        // leaving the option out.
        if (!whole_number(value, number) || number < 1 || number > 4096)
            return "--jobs takes a number of threads from 1, not " + quoted(value);
        options.jobs = number;
        return "";
    case opt_shard: {
        int k = 0, n = 0;
        std::string s = value;
        std::size_t slash = s.find('/');
        // The missing slash is tested first, as npos + 1 would wrap to 0 and read the whole text
        // as N. "3/8" gives k = 3 and n = 8, while "0/8" and "9/8" are refused. The record is left
        // untouched until both numbers have passed.
        if (slash == std::string::npos || !whole_number(s.substr(0, slash), k) ||
            !whole_number(s.substr(slash + 1), n) || n < 1 || k < 1 || k > n)
            return "--shard takes K/N with 1 <= K <= N, not " + quoted(value);
        options.shard_index = k;
        options.shard_count = n;
        return "";
    }
    }
    return "unknown option code";
}

// Why getopt stopped at argv[optind - 1]: a missing value or an unknown option.
std::string scan_refusal(int code, char** argv) {
    // A value can only be missing after the last word, and getopt has then moved past it, so
    // argv[optind - 1] is that word as typed: "-qo" gives "-qo needs a value".
    if (code == ':') return std::string(argv[optind - 1]) + " needs a value";
    // For an unknown letter optopt holds it, and argv would mislead: in "-xq" getopt is still
    // inside the word when it stops at x, so optind - 1 names the word before. For an unknown long
    // option optopt is 0 and optind has moved on, so the word itself is shown.
    std::string shown = optopt ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
    return "unknown option " + quoted(shown);
}

}  // namespace

const char* batch_help_text() { return help_text; }

// Scans the options, then collects the inputs, finishes the settings and checks combinations, in
// that order. A refusal can leave options partly filled, so look at the outcome's action before
// using them.
option_outcome parse_batch_options(int argc, char** argv, batch_options& options) {
    option_outcome outcome;
    auto refused = [&](std::string message) {
        outcome.action = option_outcome::refused;
        outcome.message = std::move(message);
        return outcome;
    };
    settings_reader reader;
    reader.settings = options.recording;
    // Keeps getopt from printing its own messages; scan_refusal words them instead.
    opterr = 0;
    optind = 0;  // a fresh scan, also when called more than once
    int code;
    std::string tracker_option;  // the last tracked-method option given, for -m classic
    // The leading ':' makes a missing value come back as ':' rather than '?'. GNU getopt_long also
    // moves the inputs behind the options, so "a.wav -q b.wav" leaves both files from optind on; a
    // lone "-" counts as an input.
    while ((code = getopt_long(argc, argv, ":o:f:m:j:c:qh", long_options, nullptr)) != -1) {
        if (code == 'h') outcome.action = option_outcome::help;
        if (code == opt_version) outcome.action = option_outcome::version;
        // Help and version end the scan at once: "-h --bogus" shows the help, while "--bogus -h"
        // is refused because the unknown option comes first.
        if (outcome.action != option_outcome::run) return outcome;
        if (code == ':' || code == '?') return refused(scan_refusal(code, argv));
        // The name is just remembered here, and the option itself is still handled below. The
        // method may come later on the line, so the clash is judged after the scan.
        if (code == opt_voicing_threshold || code == opt_octave_jump_cost) 
            tracker_option = code == opt_voicing_threshold ? "--voicing-threshold" : "--octave-jump-cost";
        const setting_entry* setting = setting_of(code);
        std::string refusal =
            setting ? give_setting(reader, *setting, optarg) : take_tool_option(code, optarg, options);
        if (!refusal.empty()) return refused(refusal);
    }
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
    if (options.inputs.empty()) return refused("no input given");
    std::string refusal = finish_settings(reader);
    options.recording = reader.settings;
    if (!refusal.empty()) return refused(refusal);
    // "--voicing-threshold 0.4 -m classic" is refused in either order. Default values do not
    // trigger this, since tracker_option is set by a typed option.
    if (!tracker_option.empty() && options.recording.method == classic_method_name) {
        return refused(tracker_option + " is an option of the tracked method; -m classic takes none");
    }
    const table_format format = options.recording.format;
    // An empty list stands for the default columns and passes with any format. The test waits
    // until here since -f may follow --columns.
    if (!options.columns.empty() && format != table_format::csv && format != table_format::tsv &&
        format != table_format::jsonl)
        return refused("--columns applies to csv, tsv and jsonl tables");
    return outcome;
}
