// A method whose stretches must go in order through one analyser (as a
// tracking method's do) gets them so from the pool, and its rows reach the
// table in order.
#include "batch/pooled_recording.hpp"

#include <gtest/gtest.h>

#include "batch/batch_fixture.hpp"
#include "recording/audio_files.hpp"
#include "recording/frame_method.hpp"
#include "recording/table_writer.hpp"

namespace {

// Rows that tell where each frame came from: the level is the frame number
// as seen by the analyser's own running count, c_max the first sample of the
// frame's window.
class sequential_analyser final : public frame_analyser {
public:
    explicit sequential_analyser(const analysis_condition_record& c) : condition_(c) {}
    std::string analyse(const stretch& part, std::vector<frame_row>& rows) override {
        if (part.first_frame != next_frame_) return "out of order";
        const int F = condition_.frame_length, W = condition_.window_length;
        for (std::int64_t i = part.first_frame; i < part.first_frame + part.frame_count; ++i) {
            frame_row row;
            row.frame = i + 1;
            row.level = static_cast<std::int32_t>(++seen_);
            const std::int64_t window_start = (i + lead_frames_of(condition_) + 1) * F - W;
            const std::int64_t at = window_start - part.first_file_frame * F;
            row.c_max = window_start < 0 ? -1.0f : (at < part.sample_count ? part.samples[at] : 0.0f);
            rows.push_back(row);
        }
        next_frame_ = part.first_frame + part.frame_count;
        return "";
    }

private:
    analysis_condition_record condition_;
    std::int64_t next_frame_ = 0, seen_ = 0;
};

class sequential_method final : public frame_method {
public:
    int context_frames(const analysis_condition_record& c) const override {
        return (c.window_length + c.frame_length - 1) / c.frame_length - 1;
    }
    bool independent_stretches() const override { return false; }
    std::unique_ptr<frame_analyser> make_analyser(const analysis_condition_record& c,
                                                  const method_settings&, method_context&) const override {
        return std::make_unique<sequential_analyser>(c);
    }
};

TEST(FrameMethod, SequentialStretchesGoInOrderThroughOneAnalyser) {
    scratch_dir dir;
    // Samples that name their own position (mod 30000), 3.5 stretches long.
    std::vector<std::int16_t> samples(1120000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 30000);
    audio_files::write_shorts(dir / "n.wav", audio_files::wav16, 16000, 1, samples);
    batch_options options;
    options.recording.gate = gate_setting{false, 0, 0};
    sequential_method method;
    const cancellation_token cancel;
    analysis_pool pool(4, &cancel);
    stretch_semaphore slots(4);
    progress_counts counts;
    batch_plan plan{&options, &method, &pool, &slots, &counts, &cancel};
    recording_table table;
    table.format = table_format::csv;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    worker_context context(&cancel);
    recording_result result = analyse_recording(plan, {(dir / "n.wav").string(), "n"}, table, out, context);
    ASSERT_EQ(result.fault, "");
    EXPECT_DOUBLE_EQ(result.duration_seconds, 70.0);
    std::rewind(out);
    std::string text;
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, out)) > 0) text.append(block, got);
    std::fclose(out);
    std::vector<std::string> lines = lines_of(text);
    // 160-sample frames, lead 2: 7000 + 1 - 2 rows (the column header is
    // the batch's to write).
    ASSERT_EQ(lines.size(), 6999u);
    for (std::size_t n = 1; n <= lines.size(); ++n) {
        // frame,time,f0,voiced,level,c_max,k1
        long frame = 0, level = 0;
        double time = 0, c_max = 0;
        ASSERT_EQ(std::sscanf(lines[n - 1].c_str(), "%ld,%lf,,0,%ld,%lf", &frame, &time, &level, &c_max), 4)
            << lines[n - 1];
        EXPECT_EQ(frame, static_cast<long>(n));
        EXPECT_EQ(level, static_cast<long>(n));
        const long window_start = (frame + 2) * 160 - 640;
        EXPECT_EQ(c_max, window_start < 0 ? -1.0 : static_cast<double>(window_start % 30000)) << n;
    }
}

}  // namespace
