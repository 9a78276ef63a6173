// The overview's axes and names: tick steps and values, labels, the UTF-8
// every title is drawn from, the rows and the files of PNG pages.
#include "plot/plot_axes.hpp"

#include <gtest/gtest.h>

#include "plot/overview_plot.hpp"

namespace {

TEST(PlotAxes, TimeTicksAreAtMostTenARow) {
    const struct {
        double seconds, step;
    } cases[] = {{1, 0.1}, {2, 0.2}, {4, 0.5}, {10, 1}, {11, 2}, {60, 10}, {120, 15}, {600, 60}};
    for (const auto& c : cases) EXPECT_EQ(time_tick_step(c.seconds), c.step) << c.seconds;
    EXPECT_EQ(tick_label(12, 1), "12");
    EXPECT_EQ(tick_label(1.5, 0.5), "1.5");
    EXPECT_EQ(tick_label(-0.0001, 0.1), "0.0");
}

TEST(PlotAxes, F0TicksInHertzAndSemitones) {
    EXPECT_EQ(hz_ticks(69.6, 575), (std::vector<double>{70, 100, 150, 200, 300, 500}));
    // 69.6 .. 575 Hz is -6.3 .. 30.3 semitones re 100 Hz: 6 steps of 6; past
    // 8 of them the steps are 12.
    EXPECT_EQ(semitone_ticks(69.6, 575), (std::vector<double>{-6, 0, 6, 12, 18, 24, 30}));
    EXPECT_EQ(semitone_ticks(40, 1000), (std::vector<double>{-12, 0, 12, 24, 36}));
    EXPECT_EQ(semitone_ticks(80, 200), (std::vector<double>{0, 6, 12}));
}

TEST(PlotAxes, TitlesAreValidUtf8) {
    const struct {
        const char *text, *shown;
    } cases[] = {
        {"M\xc3\xbcller \xe2\x98\x83.wav", "M\xc3\xbcller \xe2\x98\x83.wav"},  // kept as they are
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},                                     // a stray byte
        {"\xc3", "\xef\xbf\xbd"},                                               // cut short
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                               // overlong
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},               // a surrogate
        {"tab\there", "tab\xef\xbf\xbdhere"},                                   // a control
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.shown) << c.text;
}

TEST(PlotPages, RowsAndPageFiles) {
    plot_settings settings;
    EXPECT_EQ(overview_row_count(600, settings), 60);
    EXPECT_EQ(overview_row_count(600.01, settings), 61);
    EXPECT_EQ(overview_row_count(0, settings), 1);
    settings.row_seconds = 4;
    EXPECT_EQ(overview_row_count(3.29, settings), 1);
    EXPECT_EQ(overview_page_path("p/a.png", 1), "p/a.png");
    EXPECT_EQ(overview_page_path("p/a.png", 12), "p/a-p12.png");
    const overview_layout layout = svg_overview_layout(25, plot_settings{});
    EXPECT_EQ(layout.rows, 3);
    EXPECT_DOUBLE_EQ(layout.height, layout.first_row_top + 3 * layout.row_height);
}

}  // namespace
