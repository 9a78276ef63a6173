// How recordings are cut into stretches: the frames of each stretch, the
// context frames it is primed with and the file frames it pushes.
#include "recording/stretch_plan.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

analysis_condition_record conditions(int rate, int frame, int window) {
    analysis_condition_record c;
    c.sample_freq = static_cast<std::int16_t>(rate);
    c.min_pitch = 80;
    c.max_pitch = 500;
    c.frame_length = static_cast<std::int16_t>(frame);
    c.window_length = static_cast<std::int16_t>(window);
    return c;
}

bool operator==(const stretch_span& a, const stretch_span& b) {
    return a.first_frame == b.first_frame && a.frame_count == b.frame_count &&
           a.first_file_frame == b.first_file_frame && a.end_file_frame == b.end_file_frame && a.last == b.last;
}

TEST(StretchPlan, RecordingsAreCutIntoStretchesPrimedWithTheirContext) {
    const struct {
        const char* name;
        analysis_condition_record condition;
        int context;
        std::int64_t samples;
        std::vector<stretch_span> spans;
    } cases[] = {
        // 16 kHz, 160-sample frames, 640-sample window: lead 2, context 3,
        // 2000 frames a stretch.
        {"one short stretch", conditions(16000, 160, 640), 3, 16000, {{0, 99, 0, 2002, true}}},
        {"one frame", conditions(16000, 160, 640), 3, 100, {{0, 1, 0, 2002, true}}},
        {"exactly one stretch", conditions(16000, 160, 640), 3, 2001 * 160, {{0, 2000, 0, 2002, true}}},
        {"one frame more", conditions(16000, 160, 640), 3, 2002 * 160,
         {{0, 2000, 0, 2002, false}, {2000, 1, 1999, 4002, true}}},
        {"three and a half", conditions(16000, 160, 640), 3, 1120000,
         {{0, 2000, 0, 2002, false}, {2000, 2000, 1999, 4002, false}, {4000, 2000, 3999, 6002, false},
          {6000, 999, 5999, 8002, true}}},
        // A context longer than the lead reaches back before the stretch's
        // first window; the first stretch starts at the recording's start.
        {"deep context", conditions(8000, 80, 640), 7, 4004 * 80 + 40,
         {{0, 4000, 0, 4004, false}, {4000, 1, 3997, 8004, true}}},
        // The longest frame: 500 frames a stretch.
        {"long frames", conditions(32000, 640, 1280), 1, 1000 * 640,
         {{0, 500, 0, 501, false}, {500, 500, 500, 1001, true}}},
        // A context of many frames (a staged stretch's priming): a stretch
        // of stretch_context_share times it, at most stretch_samples_most
        // samples.
        {"primed", conditions(16000, 160, 640), 201, 4101 * 160,
         {{0, 4020, 0, 4022, false}, {4020, 80, 3821, 8042, true}}},
        {"primed, long frames", conditions(32000, 640, 1280), 199, 2001 * 640,
         {{0, 2000, 0, 2001, false}, {2000, 1, 1802, 4001, true}}},
    };
    for (const auto& c : cases) {
        const stretch_layout layout = stretch_layout_of(c.condition, c.context);
        const std::vector<stretch_span> spans = plan_stretches(layout, reported_frame_count(c.condition, c.samples));
        ASSERT_EQ(spans.size(), c.spans.size()) << c.name;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_TRUE(spans[i] == c.spans[i])
                << c.name << " stretch " << i << ": " << spans[i].first_frame << " " << spans[i].frame_count << " "
                << spans[i].first_file_frame << " " << spans[i].end_file_frame << " " << spans[i].last;
        }
    }
}

TEST(StretchPlan, AStreamOfUnknownLengthGetsWholeStretchesUntilItsEnd) {
    const stretch_layout layout = stretch_layout_of(conditions(16000, 160, 640), 3);
    const stretch_span open = plan_stretch(layout, 2000, -1);
    EXPECT_EQ(open.frame_count, 2000);
    EXPECT_FALSE(open.last);
    EXPECT_EQ(plan_stretch(layout, 4000, 4000).frame_count, 0);
    EXPECT_TRUE(plan_stretches(layout, 0).empty());
}

TEST(StretchPlan, ReportedFramesAreTheClassicRunsRows) {
    const analysis_condition_record c = conditions(16000, 160, 640);
    EXPECT_EQ(reported_frame_count(c, 0), 0);
    EXPECT_EQ(reported_frame_count(c, 1), 1);      // a short recording still gives one row
    EXPECT_EQ(reported_frame_count(c, 16000), 99);  // 100 frames less the lead, plus one
    EXPECT_EQ(reported_frame_count(c, 1120000), 6999);
}

}  // namespace
