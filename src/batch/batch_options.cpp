#include "batch/batch_options.hpp"

#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "batch/batch_conditions.hpp"

namespace {

const char help_text[] =
    "Usage: velmarn-batch [options] INPUT...\n"
    "Pitch (F0) tables of recordings: WAV, FLAC, Ogg, AIFF and every other format\n"
    "libsndfile reads. INPUT is a file, a folder (searched recursively), @LIST (a\n"
    "file of paths, one a line) or - (paths on standard input).\n"
    "\n"
    "Output:\n"
    "  -o, --output PATH      a folder (existing, or ending in /): one table per\n"
    "                         input, mirroring the inputs' paths; any other path:\n"
    "                         one table for all inputs, led by a file column.\n"
    "                         Default: that one table on standard output\n"
    "  -f, --format FORMAT    csv (default), tsv, jsonl, pitchtier (Praat), listing\n"
    "                         (the classic listing)\n"
    "      --skip-existing    skip inputs whose table is already there\n"
    "      --pages DIR        every recording's pages (waveform above the contour)\n"
    "                         as PNG files in DIR, named after the input's path\n"
    "Signal:\n"
    "      --raw RATE         inputs are headerless 16-bit little-endian at RATE Hz\n"
    "      --channel N        analyse channel N (from 1) instead of the average\n"
    "      --rate HZ          analyse at HZ (6400..32000); default: the file's own\n"
    "                         rate when admitted, else 16000 (resampled)\n"
    "Conditions:\n"
    "  -c, --conditions FILE  a classic condition file: all nine conditions\n"
    "      --min-pitch HZ     lowest pitch searched, 80..500 (default 80)\n"
    "      --max-pitch HZ     highest pitch searched, 80..500 (default 500)\n"
    "      --frame-ms MS      frame step (default 10): 10..640 samples\n"
    "      --window-ms MS     analysis window (default 40): 80..1280 samples\n"
    "      --order N          prediction order 0..14 (default: kHz + 2, at most 14)\n"
    "      --gate LEVEL       frames not louder than LEVEL (RMS, 16-bit scale) are\n"
    "                         quiet; -NdB: N dB below the loudest frame\n"
    "                         (default -40dB)\n"
    "Method and work:\n"
    "  -m, --method NAME      tracked (default: one best F0 path through the\n"
    "                         correlation peaks of every frame) or classic (the\n"
    "                         classic estimator, bit for bit)\n"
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
    "input failed, 2 bad command line, 130/143 interrupted.\n";

enum long_only : int {
    opt_raw = 1000, opt_channel, opt_rate, opt_min_pitch, opt_max_pitch, opt_frame_ms, opt_window_ms,
    opt_order, opt_gate, opt_skip_existing, opt_shard, opt_voicing_threshold, opt_octave_jump_cost, opt_pages, opt_version,
};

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
    {nullptr, 0, nullptr, 0},
};

bool whole_number(const char* text, int& value) {
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && stop != text;
}

bool real_number(const char* text, float& value) {
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && stop != text && value == value;
}

std::string quoted(const char* text) { return std::string("'") + text + "'"; }

// The option's name as the user knows it, for messages.
std::string option_name(int code) {
    for (const option& o : long_options)
        if (o.name && o.val == code) return std::string("--") + o.name;
    return "?";
}

bool in_range(int value, int low, int high) { return value >= low && value <= high; }

bool parse_gate(const char* text, gate_setting& gate) {
    std::string s = text;
    if (s.size() > 2 && (s.ends_with("dB") || s.ends_with("db"))) {
        std::string number = s.substr(0, s.size() - 2);
        float decibels = 0;
        if (!real_number(number.c_str(), decibels) || decibels > 0) return false;
        gate.relative = true;
        gate.decibels_below_loudest = -static_cast<double>(decibels);
        return true;
    }
    int level = 0;
    if (!whole_number(text, level) || level < 0 || level > 32767) return false;
    gate.relative = false;
    gate.level = level;
    return true;
}

// Reads and checks the condition file at once: a bad file refuses the
// batch before any work, with the reader's own message.
std::string read_condition_file(batch_options& options) {
    const std::string& path = options.conditions_file;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return path + ": cannot open: " + std::strerror(errno);
    analysis_condition_record record;
    // Read before the batch takes its interrupts: nothing cancels it.
    const cancellation_token not_cancelled;
    condition_outcome outcome = parse_analysis_condition(file, record, not_cancelled);
    std::fclose(file);
    if (outcome.fault != condition_fault::none) return path + ": " + condition_fault_message(outcome);
    std::string refusal = estimator_refusal(record);
    if (!refusal.empty()) return path + ": " + refusal;
    options.conditions = record;
    return "";
}

}  // namespace

const char* batch_help_text() { return help_text; }

option_outcome parse_batch_options(int argc, char** argv, batch_options& options) {
    option_outcome outcome;
    auto refuse = [&](std::string message) {
        outcome.action = option_outcome::refused;
        outcome.message = std::move(message);
        return outcome;
    };
    bool condition_options = false, rate_given = false;
    std::string condition_option;
    opterr = 0;
    optind = 0;  // a fresh scan, also when called more than once
    int code;
    while ((code = getopt_long(argc, argv, ":o:f:m:j:c:qh", long_options, nullptr)) != -1) {
        const char* value = optarg;
        int number = 0;
        float real = 0;
        switch (code) {
        case 'o': options.output = value; break;
        case 'f': {
            std::string f = value;
            if (f == "csv") options.format = table_format::csv;
            else if (f == "tsv") options.format = table_format::tsv;
            else if (f == "jsonl") options.format = table_format::jsonl;
            else if (f == "pitchtier") options.format = table_format::pitchtier;
            else if (f == "listing") options.format = table_format::listing;
            else return refuse("unknown format " + quoted(value) + " (csv, tsv, jsonl, pitchtier, listing)");
            break;
        }
        case 'm':
            if (std::string(value) != "classic" && std::string(value) != "tracked")
                return refuse("unknown method " + quoted(value) + " (tracked, classic)");
            options.method = value;
            break;
        case opt_pages:
            if (!*value) return refuse("--pages takes a folder");
            options.pages_dir = value;
            break;
        case opt_voicing_threshold:
            if (!real_number(value, real) || real < 0 || real > 1)
                return refuse("--voicing-threshold takes 0 to 1, not " + quoted(value));
            options.tracking.voicing_threshold = real;
            break;
        case opt_octave_jump_cost:
            if (!real_number(value, real) || real < 0 || real > 10)
                return refuse("--octave-jump-cost takes 0 to 10, not " + quoted(value));
            options.tracking.octave_jump_cost = real;
            break;
        case 'j':
            if (!whole_number(value, number) || !in_range(number, 1, 4096))
                return refuse("--jobs takes a number of threads from 1, not " + quoted(value));
            options.jobs = number;
            break;
        case 'c': options.conditions_file = value; break;
        case 'q': options.quiet = true; break;
        case 'h': outcome.action = option_outcome::help; return outcome;
        case opt_version: outcome.action = option_outcome::version; return outcome;
        case opt_raw:
            if (!whole_number(value, number) || !in_range(number, 1, 1000000))
                return refuse("--raw takes the files' rate in Hz, not " + quoted(value));
            options.raw_rate = number;
            break;
        case opt_channel:
            if (!whole_number(value, number) || !in_range(number, 1, 1024))
                return refuse("--channel takes a channel number from 1, not " + quoted(value));
            options.channel = number;
            break;
        case opt_rate:
            if (!whole_number(value, number) || !in_range(number, lowest_analysis_rate, highest_analysis_rate))
                return refuse("--rate takes 6400 to 32000 Hz, not " + quoted(value));
            options.rate = number;
            rate_given = true;
            break;
        case opt_min_pitch:
        case opt_max_pitch:
            if (!whole_number(value, number) || !in_range(number, 80, 500))
                return refuse(option_name(code) + " takes 80 to 500 Hz, not " + quoted(value));
            (code == opt_min_pitch ? options.min_pitch : options.max_pitch) = number;
            condition_options = true;
            condition_option = option_name(code);
            break;
        case opt_frame_ms:
        case opt_window_ms:
            if (!real_number(value, real) || !(real > 0) || real > 1000)
                return refuse(option_name(code) + " takes a length in milliseconds, not " + quoted(value));
            (code == opt_frame_ms ? options.frame_ms : options.window_ms) = real;
            condition_options = true;
            condition_option = option_name(code);
            break;
        case opt_order:
            if (!whole_number(value, number) || !in_range(number, 0, 14))
                return refuse("--order takes 0 to 14, not " + quoted(value));
            options.order = number;
            condition_options = true;
            condition_option = "--order";
            break;
        case opt_gate:
            if (!parse_gate(value, options.gate))
                return refuse("--gate takes a level from 0 to 32767 or decibels below the loudest frame such as "
                              "-40dB, not " + quoted(value));
            condition_options = true;
            condition_option = "--gate";
            break;
        case opt_skip_existing: options.skip_existing = true; break;
        case opt_shard: {
            int k = 0, n = 0;
            std::string s = value;
            std::size_t slash = s.find('/');
            if (slash == std::string::npos || !whole_number(s.substr(0, slash).c_str(), k) ||
                !whole_number(s.substr(slash + 1).c_str(), n) || n < 1 || k < 1 || k > n)
                return refuse("--shard takes K/N with 1 <= K <= N, not " + quoted(value));
            options.shard_index = k;
            options.shard_count = n;
            break;
        }
        case ':': return refuse(std::string(argv[optind - 1]) + " needs a value");
        default: {
            std::string shown = optopt ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
            return refuse("unknown option " + quoted(shown.c_str()));
        }
        }
    }
    for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
    if (options.inputs.empty()) return refuse("no input given");
    if (options.min_pitch >= options.max_pitch)
        return refuse("--max-pitch (" + std::to_string(options.max_pitch) + " Hz) must be above --min-pitch (" +
                      std::to_string(options.min_pitch) + " Hz)");
    if (!options.conditions_file.empty()) {
        if (condition_options) return refuse("--conditions sets every condition; " + condition_option +
                                             " cannot be given with it");
        if (rate_given) return refuse("--conditions sets the rate; --rate cannot be given with it");
        std::string fault = read_condition_file(options);
        if (!fault.empty()) return refuse(fault);
    } else if (options.rate != 0) {
        // The rate is fixed: the lengths can be checked now.
        analysis_condition_record record;
        std::string fault = recording_conditions(options, options.rate, 0, record);
        if (!fault.empty()) return refuse(fault);
    }
    return outcome;
}
