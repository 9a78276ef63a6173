// Frame reads, the sliding analysis buffer and the frame level.
#include "analysis/speech_input.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "condition/analysis_condition.hpp"
#include "run/run_state.hpp"

namespace {

// A data file holding bytes, positioned at its start.
std::FILE* file_of(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

std::string samples_from(int first, int count) {
    std::string bytes;
    for (int value = first; value < first + count; ++value) {
        bytes.push_back(static_cast<char>(value & 0xff));
        bytes.push_back(static_cast<char>((value >> 8) & 0xff));
    }
    return bytes;
}

void set_lengths(int frame_length, int window_length) {
    analysis_condition.frame_length = static_cast<std::int16_t>(frame_length);
    analysis_condition.window_length = static_cast<std::int16_t>(window_length);
    run_state.lead_frames = static_cast<std::int16_t>((window_length / frame_length) / 2);
    run_state.data_ended = false;
}

std::vector<int> frame(int count) { return {frame_buffer, frame_buffer + count}; }

}  // namespace

TEST(ReadFrame, ThirtySamplesEndTheDataOnTheFourthRead) {
    set_lengths(10, 80);
    start_speech_input(file_of(samples_from(1, 30)));
    for (int read = 1; read <= 3; ++read) {
        read_frame();
        EXPECT_FALSE(run_state.data_ended) << "read " << read;
        EXPECT_EQ(frame_buffer[0], (read - 1) * 10 + 1);
    }
    EXPECT_NE(speech_input_file(), nullptr);
    read_frame();
    EXPECT_TRUE(run_state.data_ended);
    EXPECT_EQ(speech_input_file(), nullptr);
    EXPECT_EQ(frame(10), std::vector<int>(10, 0));
    EXPECT_EQ(frame_level(frame_buffer, 10), 0);
    read_frame();  // a closed input delivers nothing and stays ended
    EXPECT_EQ(frame(10), std::vector<int>(10, 0));
}

TEST(ReadFrame, ShortReadPadsWithZerosAndDropsALoneByte) {
    for (bool odd : {false, true}) {
        set_lengths(10, 80);
        std::string bytes = samples_from(1, 25);
        if (odd) bytes.push_back('\x7f');  // 51 bytes: still 25 samples
        start_speech_input(file_of(bytes));
        read_frame();
        read_frame();
        read_frame();
        EXPECT_TRUE(run_state.data_ended);
        EXPECT_EQ(frame(10), (std::vector<int>{21, 22, 23, 24, 25, 0, 0, 0, 0, 0})) << "odd " << odd;
    }
}

TEST(ReadFrame, SamplesAreLittleEndianSigned) {
    set_lengths(10, 80);
    start_speech_input(file_of(std::string("\x00\x80\xff\xff\xff\x7f\x34\x12", 8)));
    read_frame();
    EXPECT_EQ(frame(5), (std::vector<int>{-32768, -1, 32767, 0x1234, 0}));
}

TEST(AdvanceInput, FirstFrameReadsLeadFramesPlusOne) {
    set_lengths(100, 500);  // lead_frames 2
    start_speech_input(file_of(samples_from(1, 1000)));
    advance_input(true);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(analysis_buffer[i], 0) << i;
    for (int i = 200; i < 500; ++i) ASSERT_EQ(analysis_buffer[i], i - 199) << i;
    advance_input(false);
    EXPECT_EQ(analysis_buffer[0], 0);
    EXPECT_EQ(analysis_buffer[100], 1);
    EXPECT_EQ(analysis_buffer[499], 400);
}

TEST(AdvanceInput, ShortFileStillMakesEveryRead) {
    set_lengths(100, 500);
    start_speech_input(file_of(samples_from(1, 150)));
    advance_input(true);
    EXPECT_TRUE(run_state.data_ended);
    std::vector<int> expected(500, 0);
    for (int i = 0; i < 150; ++i) expected[200 + i] = i + 1;
    EXPECT_EQ(std::vector<int>(analysis_buffer, analysis_buffer + 500), expected);
    EXPECT_EQ(frame_level(frame_buffer, 100), 0);
}

TEST(SlideAnalysisBuffer, WindowShorterThanFrameKeepsTheFrameTail) {
    set_lengths(400, 100);
    for (int i = 0; i < window_capacity; ++i) analysis_buffer[i] = -7;
    start_speech_input(file_of(samples_from(1, 800)));
    advance_input(true);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(analysis_buffer[i], 301 + i);
    for (int i = 100; i < window_capacity; ++i) ASSERT_EQ(analysis_buffer[i], -7) << "written outside";
    advance_input(false);
    EXPECT_EQ(analysis_buffer[0], 701);
    EXPECT_EQ(analysis_buffer[99], 800);
}

TEST(FrameLevel, RoundsTheRootMeanSquare) {
    struct level_case {
        std::vector<std::int16_t> samples;
        std::int32_t level;
    } cases[] = {
        {std::vector<std::int16_t>(10, 1000), 1000},
        {{3, -3, 3, -3, 3, -3, 3, -3, 3, -3}, 3},
        {{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 1},     // mean square 0.3
        {{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0},     // mean square 0.2
        {std::vector<std::int16_t>(10, 32767), 32767},
        {std::vector<std::int16_t>(10, -32768), 32768},  // kept, not wrapped
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_level(c.samples.data(), static_cast<int>(c.samples.size())), c.level);
}
