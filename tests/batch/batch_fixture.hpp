// Running velmarn-batch from the end-to-end tests, and the recordings they
// analyse.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "recording/audio_files.hpp"
#include "support/background_process.hpp"
#include "support/process.hpp"
#include "support/speech_generator.hpp"

// The binary's path is passed as the program and again as the first element of the argument list,
// so args holds just what follows the program name.
inline process_result run_batch_tool(const std::vector<std::string>& args, const process_options& options = {}) {
    std::vector<std::string> full = {VELMARN_BATCH_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    return run_process(VELMARN_BATCH_BINARY, full, options);
}

inline background_process start_batch_tool(const std::vector<std::string>& args, const process_options& options) {
    std::vector<std::string> full = {VELMARN_BATCH_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    return background_process(VELMARN_BATCH_BINARY, full, options);
}

// Speech-like test material of about the given length: voiced stretches at
// two pitches with a glide, silence and a breath of noise between them.
inline std::vector<std::int16_t> utterance(int sample_freq, double seconds = 2.0, std::uint32_t seed = 1) {
    // Rounded down to an even count so that the two halves, gap and breath, add up to one part. At
    // 16000 Hz and 2 seconds, 32000 / 3 gives 10666, the halves are 5333 each, and the whole comes
    // to 3 * 10666 = 31998 samples.
    const int part = static_cast<int>(sample_freq * seconds / 3) / 2 * 2;
    std::vector<std::int16_t> samples = speech_generator::voiced(sample_freq, 120, part, 9000, 0.01, seed, 180);
    std::vector<std::int16_t> gap(static_cast<std::size_t>(part / 2), 0);
    std::vector<std::int16_t> breath = speech_generator::white_noise(part / 2, 400, seed + 3);
    std::vector<std::int16_t> high = speech_generator::voiced(sample_freq, 220, part, 12000, 0.02, seed + 5);
    samples.insert(samples.end(), gap.begin(), gap.end());
    samples.insert(samples.end(), breath.begin(), breath.end());
    samples.insert(samples.end(), high.begin(), high.end());
    return samples;
}

// A newline at the end of text adds no empty last line.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1 here but two entries
// from lines_of.
inline std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}
