// The tracked method over stretches gives the rows of the whole recording.
#include "recording/frame_method.hpp"

#include <gtest/gtest.h>

#include "batch/batch_fixture.hpp"
#include "recording/audio_files.hpp"
#include "recording/recording_settings.hpp"
#include "recording/signal_analysis.hpp"
#include "recording/stretch_plan.hpp"
#include "recording/table_writer.hpp"

namespace {

// The tracked method over a recording of several stretches (about 20 s
// each) gives the rows of the whole recording analysed as one stretch: the
// path is decided across the stretches' joins as if there were none.
TEST(TrackedMethod, StretchesGiveTheRowsOfOneWholeRecording) {
    scratch_dir dir;
    std::vector<std::int16_t> samples;
    for (std::uint32_t part = 0; part < 9; ++part) {
        const std::vector<std::int16_t> piece = utterance(16000, 6.0, 1 + part);
        samples.insert(samples.end(), piece.begin(), piece.end());
    }
    audio_files::write_shorts(dir / "long.wav", audio_files::wav16, 16000, 1, samples);
    process_result batch = run_batch_tool({"-m", "tracked", "-j", "4", "-q", "-o", "out/", "long.wav"},
                                          in_dir(dir.path()));
    ASSERT_EQ(batch.status, 0) << batch.err;

    recording_settings options;
    analysis_condition_record condition;
    ASSERT_EQ(signal_conditions(options, 16000, samples.data(), static_cast<std::int64_t>(samples.size()), condition),
              "");
    std::vector<frame_row> rows;
    ASSERT_EQ(analyse_signal(*tracked_frame_method(), condition, method_settings_of(options), samples.data(),
                             static_cast<std::int64_t>(samples.size()), rows),
              "");
    ASSERT_EQ(static_cast<std::int64_t>(rows.size()),
              reported_frame_count(condition, static_cast<std::int64_t>(samples.size())));
    recording_table table;
    table.condition = condition;
    std::int64_t voiced = 0;
    std::string text = table_header(table_format::csv, false);
    format_rows(table, rows, voiced, text);
    EXPECT_EQ(dir.read("out/long.csv"), text);
    EXPECT_GT(voiced, static_cast<std::int64_t>(rows.size()) / 3);
}

}  // namespace
