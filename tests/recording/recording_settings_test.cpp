// The settings table: every setting refuses the same text with the same
// message under both namings, and the checks that weigh settings together.
#include "recording/recording_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "recording/recording_conditions.hpp"

namespace {

// Feeds setting texts by keyword into a settings_reader and compares the answers, where an empty
// string means accepted. Texts go in one at a time through give and gather in reader.settings;
// finish_settings then judges them together, and analysis_rate and recording_conditions turn the
// finished settings into a rate and a window. The naming style is set before the first text, since
// it decides how refusals name a setting. Readers carry state from one text to the next, so each
// case starts a new one. A keyword missing from the table fails the expectation and returns a
// message instead of dereferencing null.
std::string give(settings_reader& reader, const char* keyword, const std::string& text) {
    const setting_entry* entry = find_setting(keyword, setting_names::keywords);
    EXPECT_NE(entry, nullptr) << keyword;
    return entry ? give_setting(reader, *entry, text) : "no such setting";
}

// The lookup in give goes by keyword under both namings; only reader.settings.names differs, so a
// case that fails under one naming alone points at the message and not at the range check. Several
// texts sit just outside a limit: order 15 against 14, raw 999 against 1000.
TEST(RecordingSettings, EachSettingIsRefusedUnderTheNameTheCallerUses) {
    const struct {
        const char* keyword;
        const char* text;
        const char* refusal;  // with the setting's name as NAME
    } cases[] = {
        {"frame_ms", "0", "NAME takes a length in milliseconds, not '0'"},
        {"window_ms", "nan", "NAME takes a length in milliseconds, not 'nan'"},
        {"order", "15", "NAME takes 0 to 14, not '15'"},
        {"gate", "+3dB", "NAME takes a level from 0 to 32767 or decibels below the loudest frame such as -40dB, not '+3dB'"},
        {"gate", "40000", "NAME takes a level from 0 to 32767 or decibels below the loudest frame such as -40dB, not '40000'"},
        {"analysis_rate", "48000", "NAME takes 6400 to 32000 Hz, not '48000'"},
        {"channel", "0", "NAME takes a channel number from 1, not '0'"},
        {"raw", "x", "NAME takes the files' rate in Hz (1000 to 1000000), not 'x'"},
        {"raw", "999", "NAME takes the files' rate in Hz (1000 to 1000000), not '999'"},
        {"voicing_threshold", "3", "NAME takes 0 to 1, not '3'"},
        {"octave_jump_cost", "-1", "NAME takes 0 to 10, not '-1'"},
        {"method", "nonesuch", "unknown method 'nonesuch' (tracked, classic)"},
        {"format", "xml", "unknown format 'xml' (csv, tsv, jsonl, pitchtier, textgrid, listing)"},
    };
    for (setting_names names : {setting_names::options, setting_names::keywords}) {
        for (const auto& c : cases) {
            settings_reader reader;
            reader.settings.names = names;
            std::string expected = c.refusal;
            // Swaps the four characters of NAME for the setting's name in this naming. The method
            // and format refusals hold no name, so they must come out the same in both passes.
            if (expected.starts_with("NAME")) expected = setting_name(c.keyword, names) + expected.substr(4);
            EXPECT_EQ(give(reader, c.keyword, c.text), expected) << c.keyword;
        }
    }
}

TEST(RecordingSettings, EveryDefaultIsAccepted) {
    for (const setting_entry* e = setting_table_begin(); e != setting_table_end(); ++e) {
        // These texts stand for a setting left alone and need not be valid when given: channel
        // refuses 0 and octave_jump_cost refuses -1 in the test above.
        if (std::string(e->default_text).empty() || std::string(e->default_text) == "0" ||
            std::string(e->default_text) == "-1")
            continue;  // "not given"
        settings_reader reader;
        EXPECT_EQ(give_setting(reader, *e, e->default_text), "") << e->keyword;
    }
    // One reader takes the gate twice, and the later text must replace the earlier one whole:
    // -20dB is kept as a positive distance of 20 below the loudest frame with relative set, then
    // 300 clears relative and becomes a plain level.
    settings_reader reader;
    ASSERT_EQ(give(reader, "gate", "-20dB"), "");
    EXPECT_TRUE(reader.settings.gate.relative);
    EXPECT_EQ(reader.settings.gate.decibels_below_loudest, 20.0);
    ASSERT_EQ(give(reader, "gate", "300"), "");
    EXPECT_FALSE(reader.settings.gate.relative);
    EXPECT_EQ(reader.settings.gate.level, 300);
}

// A lag is the rate over the pitch. 32000 / 40 is 800, beyond the 640 held; 16000 / 50 is 320,
// equal to a 20 ms window of 320 samples and so refused, as the lag must be strictly shorter;
// 16000 / 30 is about 533 and passes. Frame lengths are rounded to whole samples: 0.1 ms is 1.6 at
// 16000 Hz, giving 2, and without a fixed rate the message spans 0.64 to 3.2, giving 1 to 3. The
// conditions file clashes with another setting whichever is given first.
TEST(RecordingSettings, SettingsAreWeighedTogetherOnceAllAreGiven) {
    const std::string cfg = std::string(VELMARN_SOURCE_DIR) + "/samples/korvel.cfg";
    const struct {
        std::vector<std::pair<const char*, std::string>> given;
        const char* refusal;  // under the keywords
    } cases[] = {
        {{{"min_pitch", "300"}, {"max_pitch", "200"}}, "max_pitch (200 Hz) must be above min_pitch (300 Hz)"},
        // The range: the tracked method's any inside 30..2000 Hz, the
        // classic method's the classic program's, whichever comes first.
        {{{"min_pitch", "30"}, {"max_pitch", "2000"}}, ""},
        {{{"min_pitch", "29"}}, "min_pitch takes 30 to 2000 Hz (80 to 500 with the classic method), not '29'"},
        {{{"max_pitch", "2001"}}, "max_pitch takes 30 to 2000 Hz (80 to 500 with the classic method), not '2001'"},
        {{{"min_pitch", "low"}}, "min_pitch takes 30 to 2000 Hz (80 to 500 with the classic method), not 'low'"},
        {{{"min_pitch", "30"}, {"method", "classic"}}, "min_pitch takes 80 to 500 Hz, not '30'"},
        {{{"method", "classic"}, {"max_pitch", "600"}}, "max_pitch takes 80 to 500 Hz, not '600'"},
        {{{"method", "classic"}, {"min_pitch", "x"}}, "min_pitch takes 80 to 500 Hz, not 'x'"},
        // A fixed rate too high for the lowest pitch's lags; the window
        // given too short for them; the window derived when not given.
        {{{"analysis_rate", "32000"}, {"min_pitch", "40"}},
         "pitches down to 40 Hz at 32000 Hz need lags beyond the 640 the analysis holds: raise the lowest pitch or "
         "analyse at a lower rate"},
        {{{"analysis_rate", "16000"}, {"min_pitch", "50"}, {"window_ms", "20"}},
         "a window of 320 samples is too short for pitches down to 50 Hz at 16000 Hz (the longest lag, 320 "
         "samples, must be shorter than the window): lengthen the window or raise the lowest pitch"},
        {{{"analysis_rate", "16000"}, {"min_pitch", "30"}}, ""},
        {{{"conditions", cfg}, {"gate", "100"}}, "conditions sets every condition; gate cannot be given with it"},
        {{{"analysis_rate", "8000"}, {"conditions", cfg}}, "conditions sets the rate; analysis_rate cannot be given with it"},
        {{{"conditions", "/nonexistent.cfg"}}, "/nonexistent.cfg: cannot open: No such file or directory"},
        {{{"analysis_rate", "16000"}, {"frame_ms", "0.1"}},
         "frame_ms 0.1 gives 2 samples at 16000 Hz; it must give 10 to 640"},
        {{{"frame_ms", "0.1"}},
         "frame_ms 0.1 gives 1 to 3 samples at the analysis rates (6400 to 32000 Hz); it must give 10 to 640"},
        {{{"analysis_rate", "16000"}, {"window_ms", "10"}},
         "a window of 160 samples is too short for pitches down to 80 Hz at 16000 Hz (the longest lag, 200 "
         "samples, must be shorter than the window): lengthen the window or raise the lowest pitch"},
        {{{"conditions", cfg}}, ""},
    };
    for (const auto& c : cases) {
        settings_reader reader;
        reader.settings.names = setting_names::keywords;
        // Each text must be accepted here, even a pitch of 'low' or 29. The pitch range depends on
        // the method, which may be given after the pitch, so these refusals can come only from
        // finish_settings.
        for (const auto& [keyword, text] : c.given) ASSERT_EQ(give(reader, keyword, text), "") << keyword;
        // An empty refusal in the table means the combination is accepted.
        EXPECT_EQ(finish_settings(reader), c.refusal);
    }
}

}  // namespace

namespace {

// The tracked method's window covers three periods of the lowest pitch
// unless the window is given; the classic method's stays as given; a file
// rate too high for the lowest pitch's lags is analysed at 16000 Hz.
TEST(RecordingSettings, TheTrackedWindowAndRateFollowTheRange) {
    // Three periods are three times the rate over the lowest pitch: 3 * 16000 / 50 gives 960,
    // while for 80 Hz the 600 loses to the default of 640. A given 50 ms window stays at 800
    // although three periods would be 960. For the rate, 32000 / 40 needs a lag of 800, over the
    // 640 limit, so the file drops to 16000 Hz and the window becomes 3 * 400 = 1200; 32000 / 60
    // needs about 533 and keeps the file's rate.
    const struct {
        const char* method;
        const char* min_pitch;
        const char* window_ms;  // "" when not given
        int file_rate, rate, window_length;
    } cases[] = {
        {"tracked", "80", "", 16000, 16000, 640},   // three periods: 600 samples, under the default
        {"tracked", "50", "", 16000, 16000, 960},
        {"tracked", "30", "", 16000, 16000, 1280},  // 1600, held to the estimator's capacity
        {"tracked", "50", "50", 16000, 16000, 800},
        {"tracked", "40", "", 32000, 16000, 1200},
        {"tracked", "60", "", 32000, 32000, 1280},   // 1600, held to the capacity
        {"classic", "80", "", 32000, 32000, 1280},
    };
    for (const auto& c : cases) {
        settings_reader reader;
        ASSERT_EQ(give(reader, "method", c.method), "");
        ASSERT_EQ(give(reader, "min_pitch", c.min_pitch), "");
        // The window is derived only when none was given, so the empty text is kept away from the
        // reader.
        if (*c.window_ms) {
            ASSERT_EQ(give(reader, "window_ms", c.window_ms), "");
        }
        ASSERT_EQ(finish_settings(reader), "");
        // The rate has to be settled before the conditions, because the window length is counted
        // in samples at the analysis rate and not at the file's.
        const int rate = analysis_rate(reader.settings, c.file_rate);
        EXPECT_EQ(rate, c.rate) << c.method << " " << c.min_pitch;
        analysis_condition_record condition;
        EXPECT_EQ(recording_conditions(reader.settings, rate, 30, condition), "") << c.min_pitch;
        EXPECT_EQ(condition.window_length, c.window_length) << c.method << " " << c.min_pitch << " " << c.window_ms;
    }
}

}  // namespace
