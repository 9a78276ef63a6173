// Table names mirrored from input paths, shards, and the file column's
// quoting in each format.
#include <gtest/gtest.h>

#include <set>

#include "batch/batch_inputs.hpp"
#include "batch/table_writer.hpp"

namespace {

// Pins down how input paths turn into table names, how a list is shared out among shards, and how
// rows and their times are written. Names are relative even for absolute or parent paths, and only
// the last suffix goes, unless the flag asks to keep it. The table tests set up sample rate, frame
// length and window length by hand, as the row times are worked out from these.
TEST(BatchNames, PathsBecomeRelativeTableNames) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"x.wav", "x"},           {"./a//b/x.flac", "a/b/x"}, {"/data/corpus/x.wav", "data/corpus/x"},
        {"../up/x.wav", "up/up/x"}, {"a.b/noext", "a.b/noext"}, {"dir/.hidden", "dir/.hidden"},
        {"x.tar.gz", "x.tar"},
    };
    for (const auto& c : cases) EXPECT_EQ(mirrored_name(c.path, false), c.name) << c.path;
    EXPECT_EQ(mirrored_name("./a/x.wav", true), "a/x.wav");
}

TEST(BatchNames, ShardsSplitTheSortedListIntoDisjointParts) {
    for (int count : {0, 1, 5, 7, 100}) {
        std::vector<batch_input> all;
        for (int i = 0; i < count; ++i) {
            // Starting at 1000 keeps the numbers equally wide, so text order and numeric order
            // agree.
            std::string path = "f";
            path += std::to_string(1000 + i);
            all.push_back({path, ""});
        }
        for (int n : {1, 2, 3, 8}) {
            std::vector<std::string> seen;
            for (int k = 1; k <= n; ++k) {
                std::vector<batch_input> part = all;
                take_shard(part, k, n);
                // No shard may exceed the rounded-down share by more than one: 7 inputs in 3
                // shards allow at most 3 each, and 5 in 8 at most 1, so some shards are empty.
                EXPECT_LE(part.size(), static_cast<std::size_t>(count / n + 1));
                for (const batch_input& input : part) seen.push_back(input.path);
            }
            ASSERT_EQ(seen.size(), all.size()) << count << " in " << n;
            // Joining shards 1 to n must restore the list in order, so each shard is a contiguous
            // run, not every n-th input.
            for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], all[i].path);
        }
    }
}

TEST(BatchTables, FileColumnsAreQuotedAsEachFormatNeeds) {
    recording_table table;
    table.condition.sample_freq = 16000;
    table.condition.frame_length = 160;
    table.condition.window_length = 640;
    // Comma, quote, tab and backslash together: CSV doubles the quotes, TSV escapes the tab and
    // backslash, and JSON escapes all but the comma.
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
        // A fresh string for each format, because format_rows appends to what is there.
        std::string text;
        format_rows(table, rows, voiced, text);
        EXPECT_EQ(text, c.text);
    }
}

// The centre of the window, exactly: 16 kHz, 10 ms frames, 40 ms window
// (lead 2): frame 1's window covers samples -160..479.
TEST(BatchTables, FrameTimesAreWindowCentres) {
    analysis_condition_record c;
    c.sample_freq = 16000;
    c.frame_length = 160;
    c.window_length = 640;
    // The index counts from 0 while the table's frame column counts from 1, so this is the time of
    // frame 1: (2 * 480 - 640) / 32000.
    EXPECT_EQ(frame_time(c, 0), 0.01);
    EXPECT_EQ(frame_time(c, 99), 1.0);
    c.sample_freq = 11025;
    c.frame_length = 110;
    c.window_length = 441;  // odd: the centre falls between two samples
    EXPECT_EQ(frame_time(c, 0), (2.0 * 330 - 441) / (2 * 11025.0));
}

}  // namespace
