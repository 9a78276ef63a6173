// The file column's quoting in each format, and the frames' times.
#include "recording/table_writer.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RecordingTables, FileColumnsAreQuotedAsEachFormatNeeds) {
    recording_table table;
    table.condition.sample_freq = 16000;
    table.condition.frame_length = 160;
    table.condition.window_length = 640;
    table.file_column = "a, \"b\"\t\\c.wav";
    std::vector<frame_row> rows(1);
    rows[0].frame = 1;
    rows[0].level = 7;
    rows[0].c_max = 0.1f;
    rows[0].k1 = -0.25f;
    std::int64_t voiced = 0;
    const struct {
        table_format format;
        const char* text;
    } cases[] = {
        {table_format::csv, "\"a, \"\"b\"\"\t\\c.wav\",1,0.01,,0,7,0.1,-0.25\n"},
        {table_format::tsv, "a, \"b\"\\t\\\\c.wav\t1\t0.01\t\t0\t7\t0.1\t-0.25\n"},
        {table_format::jsonl,
         "{\"file\":\"a, \\\"b\\\"\\u0009\\\\c.wav\",\"frame\":1,\"time\":0.01,\"f0\":null,\"voiced\":0,"
         "\"level\":7,\"c_max\":0.1,\"k1\":-0.25}\n"},
    };
    for (const auto& c : cases) {
        table.format = c.format;
        std::string text;
        format_rows(table, rows, voiced, text);
        EXPECT_EQ(text, c.text);
    }
}

// The centre of the window, exactly: 16 kHz, 10 ms frames, 40 ms window
// (lead 2): frame 1's window covers samples -160..479.
TEST(RecordingTables, FrameTimesAreWindowCentres) {
    analysis_condition_record c;
    c.sample_freq = 16000;
    c.frame_length = 160;
    c.window_length = 640;
    EXPECT_EQ(frame_time(c, 0), 0.01);
    EXPECT_EQ(frame_time(c, 99), 1.0);
    c.sample_freq = 11025;
    c.frame_length = 110;
    c.window_length = 441;  // odd: the centre falls between two samples
    EXPECT_EQ(frame_time(c, 0), (2.0 * 330 - 441) / (2 * 11025.0));
}

}  // namespace
