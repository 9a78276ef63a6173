// Any bytes as velmarn-batch's command line: the words are the bytes cut at
// each NUL. The parser must end in one of its outcomes (a refusal always with
// its reason, a run always with inputs and settings inside their ranges,
// the pitch range the method's own);
// nothing may read out of bounds or hang. It runs in a scratch folder holding
// a few condition files, and words with a "/" are left out, so a condition
// file named is one of those or none (never a device or a FIFO).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/tracked_range.hpp"
#include "batch/batch_options.hpp"

namespace {

const char* const condition_files[][2] = {
    {"k.cfg", "f=10000\nmin=80\nmax=500\nframe=10\nwindow=40\n"},
    {"short.cfg", "f=6400\nmin=80\nmax=500\nframe=10\nwindow=12.5\n"},  // lags past the window
    {"bad.cfg", "f=100\n"},
    {"c", "f=32000\nmin=499\nmax=500\nframe=20\nwindow=40\ndots=10\nv=1.5\nampl=32767\norder=14\n"},
};

bool admitted(const batch_options& o) {
    const recording_settings& s = o.recording;
    if (o.inputs.empty() || o.jobs < 0 || o.jobs > 4096) return false;
    if (o.shard_count < 0 || o.shard_index > o.shard_count) return false;
    const bool classic = s.method == "classic";
    const int lowest = classic ? lowest_pitch : tracked_lowest_pitch;
    const int highest = classic ? highest_pitch : tracked_highest_pitch;
    if (s.min_pitch < lowest || s.max_pitch > highest || s.min_pitch >= s.max_pitch) return false;
    if (s.order < -1 || s.order > max_lpc_order || s.channel < 0 || s.raw_rate < 0) return false;
    if (s.rate != 0 && (s.rate < lowest_sample_freq || s.rate > highest_sample_freq)) return false;
    if (!(s.frame_ms > 0) || !(s.window_ms > 0)) return false;
    if (!s.conditions_file.empty() && !s.conditions) return false;
    return s.method == "tracked" || s.method == "classic";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/velmarn-options-fuzz-XXXXXX";
    const char* scratch = mkdtemp(pattern);
    if (!scratch || chdir(scratch) != 0) std::abort();
    for (const auto& file : condition_files) {
        std::FILE* out = std::fopen(file[0], "w");
        if (!out) std::abort();
        std::fputs(file[1], out);
        std::fclose(out);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"velmarn-batch"};
    std::string word;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            words.push_back(word);
            word.clear();
            if (words.size() > 64) break;
        } else {
            if (data[i] == '/') return 0;
            word.push_back(static_cast<char>(data[i]));
        }
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    batch_options options;
    const option_outcome outcome = parse_batch_options(static_cast<int>(words.size()), argv.data(), options);
    if (outcome.action == option_outcome::refused && outcome.message.empty()) __builtin_trap();
    if (outcome.action == option_outcome::run && !admitted(options)) __builtin_trap();
    return 0;
}
