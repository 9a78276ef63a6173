// The forms of the command line that are accepted, and what they set.
#include "batch/batch_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/recording_conditions.hpp"

namespace {

// Builds an argc and argv as main would get them: args is a copy that takes the program's name in
// front, argv points into its strings, and the closing null is not counted in argc. The pointers
// end with this call, so nothing may keep them.
option_outcome parse(std::vector<std::string> args, batch_options& options) {
    args.insert(args.begin(), "velmarn-batch");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return parse_batch_options(static_cast<int>(args.size()), argv.data(), options);
}

// The second list puts an input before the options, and both hold a lone dash, which must stay an
// input and not be taken for an option.
TEST(BatchOptions, LongShortAndJoinedFormsSetTheSameValues) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-j4", "-ftsv", "-o", "out/", "--gate=-30dB", "--frame-ms", "5", "a.wav", "-", "@list"},
             {"a.wav", "--jobs", "4", "--format=tsv", "--output=out/", "--gate", "-30dB", "--frame-ms=5", "-",
              "@list"},
         }) {
        batch_options options;
        ASSERT_EQ(parse(args, options).action, option_outcome::run) << parse(args, options).message;
        EXPECT_EQ(options.jobs, 4);
        EXPECT_EQ(options.recording.format, table_format::tsv);
        EXPECT_EQ(options.output, "out/");
        EXPECT_TRUE(options.recording.gate.relative);
        EXPECT_EQ(options.recording.gate.decibels_below_loudest, 30.0);
        EXPECT_EQ(options.recording.frame_ms, 5.0f);
        EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.wav", "-", "@list"}));
    }
}

TEST(BatchOptions, DefaultsAndTheConditionsTheyGive) {
    batch_options options;
    ASSERT_EQ(parse({"a.wav"}, options).action, option_outcome::run);
    EXPECT_EQ(options.recording.format, table_format::csv);
    EXPECT_EQ(options.jobs, 0);
    // 44100 and 48000 Hz lie above the 32000 Hz a condition accepts and come down to 16000; 8000
    // and 32000 are within range and stay.
    EXPECT_EQ(analysis_rate(options.recording, 44100), 16000);
    EXPECT_EQ(analysis_rate(options.recording, 48000), 16000);
    EXPECT_EQ(analysis_rate(options.recording, 8000), 8000);
    EXPECT_EQ(analysis_rate(options.recording, 32000), 32000);
    analysis_condition_record c;
    ASSERT_EQ(recording_conditions(options.recording, 16000, 55, c), "");
    EXPECT_EQ(c.sample_freq, 16000);
    EXPECT_EQ(c.min_pitch, 80);
    EXPECT_EQ(c.max_pitch, 500);
    // The default 10 ms frame and 40 ms window at 16000 Hz: 160 and 640 samples.
    EXPECT_EQ(c.frame_length, 160);
    EXPECT_EQ(c.window_length, 640);
    EXPECT_EQ(c.lpc_order, 14);
    EXPECT_EQ(c.ampl_thres, 55);
    EXPECT_EQ(c.dots_per_frame, 2);
    EXPECT_EQ(c.voiced_thres, 0.8f);
    EXPECT_EQ(default_lpc_order(6400), 8);
    EXPECT_EQ(default_lpc_order(8000), 10);
    EXPECT_EQ(default_lpc_order(11025), 13);
    // 5000 / 50 is a ratio of 100, so the default gate lies 40 dB below the loudest level.
    EXPECT_EQ(gate_level(options.recording.gate, 5000), 50);
    // An absolute gate gives its own level whatever the loudest is.
    EXPECT_EQ(gate_level(gate_setting{false, 0, 123}, 5000), 123);
    // The rate fixed: --rate resamples every recording, admitted or not.
    batch_options fixed;
    ASSERT_EQ(parse({"--rate", "10000", "a.wav"}, fixed).action, option_outcome::run);
    EXPECT_EQ(analysis_rate(fixed.recording, 16000), 10000);
    EXPECT_EQ(parse({"--help", "a.wav"}, fixed).action, option_outcome::help);
}

}  // namespace
