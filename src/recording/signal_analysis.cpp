/*
 * Analyses a signal held whole in memory. read_whole_signal fills the sample vector,
 * signal_conditions works out the conditions with the amplitude gate resolved to a level, and
 * analyse_signal runs a method's analyser over everything as one stretch. The gate has to be
 * resolved first, because the analyser is made from the finished conditions.
 */
#include "recording/signal_analysis.hpp"

#include <algorithm>
#include <memory>

#include "analysis/speech_input.hpp"
#include "recording/recording_conditions.hpp"
#include "recording/stretch_plan.hpp"

// Steps through frames laid end to end. A short last frame is copied and filled with zeros so that
// frame_level never reads past the samples. frame_length must be above 0, or the loop would not
// advance, and at most frame_capacity, the size of last. No samples give 0.
std::int32_t loudest_frame_level(const std::int16_t* samples, std::int64_t sample_count, int frame_length) {
    std::int32_t loudest = 0;
    std::int16_t last[frame_capacity];
    for (std::int64_t start = 0; start < sample_count; start += frame_length) {
        const std::int64_t held = std::min<std::int64_t>(frame_length, sample_count - start);
        const std::int16_t* frame = samples + start;
        if (held < frame_length) {
            std::copy(frame, frame + held, last);
            std::fill(last + held, last + frame_length, std::int16_t{0});
            frame = last;
        }
        loudest = std::max(loudest, frame_level(frame, frame_length));
    }
    return loudest;
}

std::string signal_conditions(const recording_settings& settings, int rate, const std::int16_t* samples,
                              std::int64_t sample_count, analysis_condition_record& condition) {
    // A relative gate goes in as 0 for now: its level depends on the loudest frame, which can be
    // measured only once the conditions have given the frame length.
    std::string fault =
        recording_conditions(settings, rate, settings.gate.relative ? 0 : settings.gate.level, condition);
    if (!fault.empty()) return fault;
    if (gate_needs_loudest_frame(settings)) {
        const std::int32_t loudest = loudest_frame_level(samples, sample_count, condition.frame_length);
        // Capped at 32767 so that the cast to 16 bits cannot change the value.
        condition.ampl_thres = static_cast<std::int16_t>(std::min(32767, gate_level(settings.gate, loudest)));
    }
    return "";
}

std::string analyse_signal(const frame_method& method, const analysis_condition_record& condition,
                           const method_settings& settings, const std::int16_t* samples, std::int64_t sample_count,
                           std::vector<frame_row>& rows) {
    stretch whole;
    whole.first_frame = 0;
    whole.frame_count = reported_frame_count(condition, sample_count);
    whole.first_file_frame = 0;
    whole.samples = samples;
    whole.sample_count = sample_count;
    // The single stretch is both first and last, starting at frame 0.
    whole.last = true;
    // A signal too short for any frame succeeds with no rows added, and no analyser is made.
    if (whole.frame_count == 0) return "";
    method_context context;
    std::unique_ptr<frame_analyser> analyser = method.make_analyser(condition, settings, context);
    return analyser->analyse(whole, rows);
}

std::string read_whole_signal(audio_source& source, std::vector<std::int16_t>& samples) {
    const int block = 1 << 16;
    // The stated length only saves reallocations; the loop below goes on until a short read,
    // whatever the length said.
    if (source.format().frames > 0) samples.reserve(static_cast<std::size_t>(source.format().frames));
    while (true) {
        const std::size_t held = samples.size();
        samples.resize(held + block);
        const int got = source.read(samples.data() + held, block);
        // Trims the vector to the samples really read, so no unfilled tail is left after the last
        // block.
        samples.resize(held + static_cast<std::size_t>(got));
        if (got < block) break;
    }
    return source.why();
}
