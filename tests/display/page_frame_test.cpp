// The page furniture, compared dot for dot with a reference page drawn from
// the expected items: title, boxes, numbered and minor time ticks, legend,
// amplitude scale and pitch scale.
#include "display_fixture.hpp"

namespace {

// Every page is drawn twice, once by draw_page_frame from the fixture's layout and once from a
// list of expected items, and the two screens must agree dot for dot. A test changes some layout
// fields, sets the matching fields of the expectation by hand and leaves the rest at their
// defaults, which describe the page of the unchanged layout. The numbers in the tables are
// therefore worked out independently of the drawing code.
struct text_item {
    int x, y;
    const char* text;
};

// The defaults fit together: 31 minor ticks 20 dots apart run from 34 to 34 + 30 * 20 = 634, the
// right edge. The numbered ticks have no default, so a test that leaves them out expects none.
struct page_expectation {
    int box_right = 634;
    std::vector<text_item> numbered_ticks;  // x of the tick, its label
    int minor_step = 20;
    int minor_count = 31;
    const char* legend = "1000msec";
    int upper_mark_y = 25;  // amplitude marks and the scale's label
    int lower_mark_y = 91;
    std::vector<text_item> amplitude_labels = {{0, 17, "5000"}};
    std::vector<text_item> pitch_labels = {{8, 178, "80"}, {8, 98, "500"}, {8, 138, "290"}, {16, 162, "Hz"}};
};

void draw_reference_page(const page_expectation& page) {
    // White holds for the title only; everything after the next setcolor is yellow.
    setcolor(white);
    outtextxy(42, 0, "Pitch Contour for file: ");
    outtextxy(242, 0, "speech.raw");
    setcolor(yellow);
    rectangle(34, 18, page.box_right, 98);
    outtextxy(38, 19, "waveform");
    rectangle(34, 100, page.box_right, 180);
    outtextxy(38, 101, "pitch");
    // Row 140 is the middle of the pitch box, 100 to 180, as row 58 further down is the middle of
    // the waveform box, 18 to 98.
    line(34, 140, 36, 140);
    for (const text_item& tick : page.numbered_ticks) {
        line(tick.x, 188, tick.x, 192);
        // Moving left by 4 centres a one-digit label under its tick; a longer label starts at the
        // same place and runs on to the right. The y of a tick item is not used.
        outtextxy(tick.x - 4, 194, tick.text);
    }
    for (int k = 0; k < page.minor_count; ++k) line(34 + k * page.minor_step, 190, 34 + k * page.minor_step, 192);
    line(34, 192, page.box_right, 192);
    outtextxy(42, 194, "*");
    outtextxy(50, 194, page.legend);
    line(34, page.upper_mark_y, 36, page.upper_mark_y);
    for (const text_item& label : page.amplitude_labels) outtextxy(label.x, label.y, label.text);
    line(34, page.lower_mark_y, 36, page.lower_mark_y);
    line(34, 58, 36, 58);
    outtextxy(24, 50, "0");
    for (const text_item& label : page.pitch_labels) outtextxy(label.x, label.y, label.text);
}

class PageFrame : public DisplayTest {
protected:
    // The frame is copied before the reference is drawn, and the screen is cleared at the end
    // because the tests call this once per case.
    void expect_page(std::int64_t page_index, const page_expectation& expected) {
        draw_page_frame(layout, page_index);
        const screen_copy drawn = take_screen();
        draw_reference_page(expected);
        EXPECT_EQ(screen_difference(drawn, copy_screen()), "");
        cleardevice();
    }
};

TEST_F(PageFrame, NumberedTicksMarkEveryHundredFramesOfTheFile) {
    struct tick_case {
        int dots_per_frame, page_index, box_right;
        std::vector<text_item> ticks;
        int minor_step, minor_count;
    };
    // A page holds as many whole frames as fit into 600 dots. At 7 dots that is 85 frames, so the
    // right edge is 34 + 595 = 629, page 1 starts at frame 85, and frame 100 falls at 34 + 15 * 7
    // = 139. A hundred boundary on the right edge is marked there and again at the left of the
    // next page. Minor ticks come every ten frames from the left edge of the page, not from the
    // start of the file.
    const tick_case cases[] = {
        {6, 0, 634, {{34, 0, "0"}, {634, 0, "1"}}, 60, 11},
        {6, 3, 634, {{34, 0, "3"}, {634, 0, "4"}}, 60, 11},
        {2, 1, 634, {{34, 0, "3"}, {234, 0, "4"}, {434, 0, "5"}, {634, 0, "6"}}, 20, 31},
        {7, 0, 629, {{34, 0, "0"}}, 70, 9},
        {7, 1, 629, {{139, 0, "1"}}, 70, 9},
        {8, 4, 634, {{34, 0, "3"}}, 80, 8},
        {5, 4, 634, {{134, 0, "5"}, {634, 0, "6"}}, 50, 13},
        {5, 5, 634, {{34, 0, "6"}, {534, 0, "7"}}, 50, 13},
        {9, 0, 628, {{34, 0, "0"}}, 90, 7},
        {9, 1, 628, {{340, 0, "1"}}, 90, 7},
        {9, 2, 628, {}, 90, 7},  // frames 132 to 197: no hundred boundary
        {1, 2, 634, {{34, 0, "12"}, {134, 0, "13"}, {234, 0, "14"}, {334, 0, "15"}, {434, 0, "16"}, {534, 0, "17"}, {634, 0, "18"}}, 10, 61},
        {10, 41, 634, {{434, 0, "25"}}, 100, 7},
        {3, 500, 634, {{34, 0, "1000"}, {334, 0, "1001"}, {634, 0, "1002"}}, 30, 21},
    };
    for (const tick_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dots_per_frame " << c.dots_per_frame << ", page " << c.page_index);
        set_dots_per_frame(c.dots_per_frame);
        EXPECT_EQ(box_right(layout), c.box_right);
        page_expectation expected;
        expected.box_right = c.box_right;
        expected.numbered_ticks = c.ticks;
        expected.minor_step = c.minor_step;
        expected.minor_count = c.minor_count;
        expect_page(c.page_index, expected);
    }
}

TEST_F(PageFrame, LegendGivesTheLengthOfAHundredFrames) {
    const struct {
        int frame_length, sample_freq, msec;
        const char* text;
    } cases[] = {{80, 8000, 1000, "1000msec"}, {64, 10000, 640, "640msec"}, {100, 16000, 625, "625msec"},
                 {10, 32000, 31, "31msec"}, {640, 6400, 10000, "10000msec"}, {33, 6400, 516, "516msec"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        layout.frame_length = c.frame_length;
        layout.sample_freq = c.sample_freq;
        // A hundred frames of 33 samples at 6400 Hz last 515.625 msec, given as 516, while 31.25
        // becomes 31: the value is rounded to the nearest. The number is checked here, its drawn
        // text below.
        EXPECT_EQ(tick_msec(layout), c.msec);
        page_expectation expected;
        expected.numbered_ticks = {{34, 0, "0"}, {234, 0, "1"}, {434, 0, "2"}, {634, 0, "3"}};
        expected.legend = c.text;
        expect_page(0, expected);
    }
}

TEST_F(PageFrame, AmplitudeScaleRoundsThePeakDownToARoundValue) {
    // The mark stands for the peak with only its first digit kept, or for ten to the fourth once
    // the peak passes 10000. Its distance from row 58 is 40 times that value over the peak: 100 of
    // 150 gives 26.67, rounded to 27, hence rows 31 and 85. The label's column follows the peak,
    // not the label: 1000 is written at x = 0 for a peak of 1001 but at x = 8 for 1000. Both sides
    // of each such step are in the table.
    const struct {
        std::int32_t peak;
        int upper, lower;
        std::vector<text_item> labels;
    } cases[] = {
        {32768, 46, 70, {{8, 38, "10"}, {24, 34, "4"}}},
        {32767, 46, 70, {{8, 38, "10"}, {24, 34, "4"}}},
        {10001, 18, 98, {{8, 10, "10"}, {24, 6, "4"}}},
        {10000, 18, 98, {{0, 10, "10000"}}},
        {5999, 25, 91, {{0, 17, "5000"}}},
        {1001, 18, 98, {{0, 10, "1000"}}},
        {1000, 18, 98, {{8, 10, "1000"}}},
        {150, 31, 85, {{8, 23, "100"}}},
        {101, 18, 98, {{8, 10, "100"}}},
        {100, 18, 98, {{16, 10, "100"}}},
        {11, 22, 94, {{16, 14, "10"}}},
        {10, 18, 98, {{24, 10, "10"}}},
        {7, 18, 98, {{24, 10, "7"}}},
        {0, 58, 58, {{24, 50, "0"}}},  // a silent file: both marks on the centre line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        layout.peak_abs = c.peak;
        page_expectation expected;
        // These are the ticks of page 0 at two dots per frame, where a hundred frames take 200
        // dots.
        expected.numbered_ticks = {{34, 0, "0"}, {234, 0, "1"}, {434, 0, "2"}, {634, 0, "3"}};
        expected.upper_mark_y = c.upper;
        expected.lower_mark_y = c.lower;
        expected.amplitude_labels = c.labels;
        expect_page(0, expected);
    }
}

TEST_F(PageFrame, PitchScaleStandsLowerOnVgaOnly) {
    // Only the scale's labels depend on the driver: for 9 they stand six rows lower than for the
    // others, while boxes and ticks stay put. The middle label is the mean in whole numbers, so 80
    // and 81 give 80.
    const struct {
        int driver, min_pitch, max_pitch;
        std::vector<text_item> labels;
    } cases[] = {
        {9, 80, 500, {{8, 178, "80"}, {8, 98, "500"}, {8, 138, "290"}, {16, 162, "Hz"}}},
        {12, 80, 500, {{8, 172, "80"}, {8, 92, "500"}, {8, 132, "290"}, {16, 156, "Hz"}}},
        {13, 80, 500, {{8, 172, "80"}, {8, 92, "500"}, {8, 132, "290"}, {16, 156, "Hz"}}},
        {-2, 80, 500, {{8, 172, "80"}, {8, 92, "500"}, {8, 132, "290"}, {16, 156, "Hz"}}},
        {9, 80, 81, {{8, 178, "80"}, {8, 98, "81"}, {8, 138, "80"}, {16, 162, "Hz"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "driver " << c.driver << ", " << c.min_pitch << " to " << c.max_pitch);
        layout.graph_driver = c.driver;
        layout.min_pitch = c.min_pitch;
        layout.max_pitch = c.max_pitch;
        page_expectation expected;
        expected.numbered_ticks = {{34, 0, "0"}, {234, 0, "1"}, {434, 0, "2"}, {634, 0, "3"}};
        expected.pitch_labels = c.labels;
        expect_page(0, expected);
    }
}

TEST_F(PageFrame, TitleIsWhiteTheRestYellowAndTheColourStaysYellow) {
    draw_page_frame(layout, 0);
    EXPECT_EQ(getpixel(34, 18), yellow);
    // The file name has ten characters of 8 dots, so this covers its whole width.
    for (int x = 242; x < 242 + 80; ++x)
        for (int y = 0; y < 8; ++y) EXPECT_NE(getpixel(x, y), yellow);
    // The dot is drawn without setting a colour, in a place the frame leaves empty, so it shows
    // the colour the frame left behind.
    line(600, 300, 600, 300);
    EXPECT_EQ(getpixel(600, 300), yellow);
}

}  // namespace
