// The per-recording summary, the chosen columns and the TextGrid, from
// frames written by hand.
#include "recording/recording_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "recording/table_writer.hpp"

namespace {

// Checks what is computed and printed from small sets of frames whose results can be worked out by
// hand. Contour frames go through summarise_frames into a summary, which summary_row prints; table
// rows go through format_rows under a chosen list of columns; a whole contour goes through
// textgrid_text. A value that does not exist is NaN in the summary, an empty field in CSV and TSV,
// and null in JSON.
contour_frame voiced(float f0, std::int32_t level = 1000) { return {f0, level, true}; }
// An unvoiced frame still has a level, so it counts towards the level median while its zero pitch
// stays out of the pitch statistics.
contour_frame unvoiced(std::int32_t level = 1000) { return {0.0f, level, false}; }

TEST(RecordingSummary, StatisticsOfTheVoicedFramesAndTheOctaveJumps) {
    // 100 -> 200 is an octave jump; 210 -> (unvoiced) -> 105 is not one:
    // the frames between are not both voiced.
    const std::vector<contour_frame> frames = {voiced(100, 0), voiced(200, 32768), voiced(210), unvoiced(),
                                               voiced(105), voiced(100)};
    const recording_summary s = summarise_frames("a.wav", frames, 0.01);
    EXPECT_EQ(s.frames, 6);
    EXPECT_DOUBLE_EQ(s.duration_s, 0.06);
    EXPECT_DOUBLE_EQ(s.voiced_fraction, 5.0 / 6);
    // The five voiced values sum to 715, hence 143; sorted they are 100, 100, 105, 200, 210, which
    // puts the median at 105.
    EXPECT_DOUBLE_EQ(s.hz.mean, 143);
    EXPECT_DOUBLE_EQ(s.hz.median, 105);
    // The squared deviations sum to 12880; divided by 4, one less than the count, that is 3220,
    // whose root is expected here.
    EXPECT_NEAR(s.hz.sd, 56.74504383644443, 1e-12);  // numpy.std(ddof=1)
    EXPECT_DOUBLE_EQ(s.hz.p5, 100);
    EXPECT_DOUBLE_EQ(s.hz.p95, 208);  // between 200 and 210 at rank 3.8
    EXPECT_DOUBLE_EQ(s.hz.min, 100);
    EXPECT_DOUBLE_EQ(s.hz.max, 210);
    // Semitones are counted from 100 Hz, so 210 Hz is 12 * log2(210 / 100).
    EXPECT_NEAR(s.st.max, 12 * std::log2(2.1), 1e-5);
    EXPECT_EQ(s.octave_jumps, 1);
    // Levels of 0 are left out: 0 dB (32768) and four of 1000.
    EXPECT_NEAR(s.level_db_median, 20 * std::log10(1000 / 32768.0), 1e-5);
}

TEST(RecordingSummary, NoValueWhereAStatisticHasNone) {
    const recording_summary silent = summarise_frames("s.wav", {unvoiced(0), unvoiced(0)}, 0.01);
    // Levels of 0 are left out of the median, so two silent frames leave nothing to take it from.
    // The voiced fraction still has a value, as there are frames to divide by.
    EXPECT_TRUE(std::isnan(silent.hz.median) && std::isnan(silent.level_db_median));
    EXPECT_EQ(silent.voiced_fraction, 0);
    const recording_summary one = summarise_frames("o.wav", {voiced(150)}, 0.01);
    EXPECT_EQ(one.hz.median, 150);
    // One value has a median but no sample deviation, since the divisor, the count less one, would
    // be zero.
    EXPECT_TRUE(std::isnan(one.hz.sd));
    const std::string csv = summary_row(table_format::csv, silent);
    EXPECT_EQ(csv, "s.wav,0.02,2,0,,,,,,,,,,,,,,,,0\n");
    const std::string json = summary_row(table_format::jsonl, one);
    EXPECT_NE(json.find("\"f0_median\":150,\"f0_sd\":null,"), std::string::npos) << json;
    EXPECT_EQ(summary_header(table_format::tsv).substr(0, 25), "file\tduration_s\tframes\tvo");
}

// The limits are the ratios 2^0.75 and 2^1.25, about 1.682 and 2.378, so from 100 Hz a jump up
// lands between 168.18 and 237.84; the cases stand just either side. Downwards the near limit is
// 2^-0.75, about 59.46 Hz. A ratio of 3 is a large leap but not an octave jump.
TEST(RecordingSummary, OctaveJumpsWithinAQuarterOctaveOfTwoOrAHalf) {
    const struct {
        float from, to;
        bool jump;
    } cases[] = {{100, 200, true}, {200, 100, true}, {100, 168.1f, false}, {100, 168.2f, true},
                 {100, 237.8f, true}, {100, 237.9f, false}, {100, 300, false}, {100, 59.4f, true}, {100, 59.5f, false}};
    for (const auto& c : cases) {
        const recording_summary s = summarise_frames("j", {voiced(c.from), voiced(c.to)}, 0.01);
        EXPECT_EQ(s.octave_jumps, c.jump ? 1 : 0) << c.from << " -> " << c.to;
    }
}

TEST(RecordingTables, ChosenColumnsInTheirOrderWithTheNewUnits) {
    recording_table table;
    table.condition.sample_freq = 16000;
    table.condition.frame_length = 160;
    table.condition.window_length = 640;
    // The columns are named in an order other than the table's own, so the output shows that the
    // order asked for is kept.
    ASSERT_EQ(parse_table_columns("level_db,f0_st,time", table.columns), "");
    std::vector<frame_row> rows(2);
    // Unvoiced with level 0: neither semitones nor decibels exist, so both fields stay empty. The
    // next row gives round values, 200 Hz being 12 semitones above 100 Hz and level 32768 being 0
    // dB.
    rows[0] = {1, 0, 0, false, 0.0f, 0.5f, 0.1f};
    rows[1] = {2, 32768, 200, true, 200.0f, 0.5f, 0.1f};
    const struct {
        table_format format;
        const char* header;
        const char* text;
    } cases[] = {
        {table_format::csv, "level_db,f0_st,time\n", ",,0.01\n0,12,0.02\n"},
        {table_format::tsv, "level_db\tf0_st\ttime\n", "\t\t0.01\n0\t12\t0.02\n"},
        {table_format::jsonl, "",
         "{\"level_db\":null,\"f0_st\":null,\"time\":0.01}\n{\"level_db\":0,\"f0_st\":12,\"time\":0.02}\n"},
    };
    for (const auto& c : cases) {
        table.format = c.format;
        // format_rows appends to the text it is handed, so each format needs an empty one.
        std::string text;
        std::int64_t count = 0;
        format_rows(table, rows, count, text);
        EXPECT_EQ(text, c.text);
        // JSON lines carry their keys in each row, hence the empty header.
        EXPECT_EQ(table_header(c.format, false, table.columns), c.header);
    }
    std::vector<table_column> columns;
    EXPECT_EQ(parse_table_columns("f0,pitch", columns),
              "unknown column 'pitch' (frame, time, f0, voiced, level, c_max, k1, f0_st, level_db)");
    EXPECT_EQ(parse_table_columns("f0,time,f0", columns), "the column f0 is named twice");
    EXPECT_NE(parse_table_columns("", columns), "");
}

// The frames fall at 0.01, 0.02, 0.03 and 0.04 s. Voicing changes between the first two and the
// last two, so the boundaries are 0.015 and 0.035, making three intervals from four frames.
TEST(RecordingTables, TextGridStretchesMeetHalfWayBetweenFrames) {
    recording_contour contour;
    contour.condition.sample_freq = 16000;
    contour.condition.frame_length = 160;
    contour.condition.window_length = 640;  // frame i at 0.01 (i + 1) s
    contour.frames = {unvoiced(), voiced(120), voiced(121.5f), unvoiced()};
    contour.duration_seconds = 0.045;
    const std::string text = textgrid_text(contour);
    // The end is the recording's duration, 0.045, and not the last frame's 0.04. The blank before
    // each line break is part of the expected text.
    EXPECT_NE(text.find("xmax = 0.045 \ntiers? <exists> \nsize = 2 \n"), std::string::npos);
    EXPECT_NE(text.find("intervals: size = 3 \n        intervals [1]:\n            xmin = 0 \n"
                        "            xmax = 0.015 \n            text = \"U\" \n"
                        "        intervals [2]:\n            xmin = 0.015 \n            xmax = 0.035 \n"
                        "            text = \"V\" \n"),
              std::string::npos)
        << text;
    // Only the two voiced frames become points, placed at their own times and not at the interval
    // boundaries.
    EXPECT_NE(text.find("points: size = 2 \n        points [1]:\n            number = 0.02 \n"
                        "            mark = \"120\" \n        points [2]:\n            number = 0.03 \n"
                        "            mark = \"121.5\" \n"),
              std::string::npos)
        << text;
}

}  // namespace
