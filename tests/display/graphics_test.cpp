// The drawing operations, dot by dot.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>

#include "display/font8x8.hpp"
#include "display_fixture.hpp"
#include "support/program_end_capture.hpp"

namespace {

using Graphics = DisplayTest;
using dot = std::pair<int, int>;

// Each test draws on the screen that the fixture supplies and reads the result back as a list of
// set dots, as single colours or as a whole screen copy. Expected dots are either written out by
// hand or checked against the ideal line by a shared helper, which serves the random, edge and
// far-off lines. The lists are compared in order, so they run from the top row down and from left
// to right within a row, whatever way the line was drawn. Cases that share a test clear the screen
// between them, because dots left over would count against the next case. The last tests work
// without a started display and check how the program ends.
std::vector<dot> dots_of(std::initializer_list<dot> dots) { return dots; }

// A one-dot line from (x1, y1) to (x2, y2) as a line should be: one dot per
// step of the major axis from end to end, each within half a dot of the
// ideal line, and (for the screen part of a clipped line) only those.
void expect_ideal_line(long long x1, long long y1, long long x2, long long y2) {
    SCOPED_TRACE(::testing::Message() << "line (" << x1 << ", " << y1 << ") - (" << x2 << ", " << y2 << ")");
    // A tie counts as x-major, so a 45 degree line is checked column by column. The coordinates
    // are long long because the ends may lie 4294967294 apart, more than an int holds.
    const bool x_major = std::llabs(x2 - x1) >= std::llabs(y2 - y1);
    std::set<dot> expected_majors;
    for (const auto& [x, y] : set_dots()) {
        long long major = x_major ? x : y, minor = x_major ? y : x;
        long long major1 = x_major ? x1 : y1, major2 = x_major ? x2 : y2;
        long long minor1 = x_major ? y1 : x1, minor2 = x_major ? y2 : x2;
        // A failed ASSERT leaves only this helper, not the test that called it, which is why the
        // callers' loops ask HasFailure() before going on.
        ASSERT_GE(major, std::min(major1, major2));
        ASSERT_LE(major, std::max(major1, major2));
        // The major axis is the longer one, so equal major ends mean a single dot, and the
        // division by zero is avoided. For (10, 10) to (20, 14) at x = 12 the ideal is 10 + 4 * 2
        // / 10 = 10.8, and the dot at y = 11 is 0.2 away.
        double ideal = major1 == major2 ? double(minor1)
                                        : minor1 + double(minor2 - minor1) * double(major - major1) / double(major2 - major1);
        // The small allowance lets a dot exactly halfway between two rows or columns pass in spite
        // of rounding in the division.
        EXPECT_LE(std::fabs(minor - ideal), 0.5 + 1e-9) << "dot (" << x << ", " << y << ")";
        // Insertion fails when the major step is already there, so a line that is two dots thick
        // anywhere is caught. The second member of the pair is always 0 and plays no part.
        EXPECT_TRUE(expected_majors.insert({int(major), 0}).second) << "two dots at major " << major;
    }
    // Every major step that lies on the screen and whose ideal minor
    // coordinate is well inside it has its dot.
    long long lo = std::min(x_major ? x1 : y1, x_major ? x2 : y2);
    long long hi = std::max(x_major ? x1 : y1, x_major ? x2 : y2);
    long long limit = x_major ? screen_width : screen_height;
    // Cutting the range to the screen keeps this to at most 640 steps, even for a line four
    // billion dots long.
    for (long long major = std::max(lo, 0LL); major <= std::min(hi, limit - 1); ++major) {
        long long major1 = x_major ? x1 : y1, major2 = x_major ? x2 : y2;
        long long minor1 = x_major ? y1 : x1, minor2 = x_major ? y2 : x2;
        double ideal = major1 == major2 ? double(minor1)
                                        : minor1 + double(minor2 - minor1) * double(major - major1) / double(major2 - major1);
        double minor_limit = x_major ? screen_height : screen_width;
        // Within a dot of the edge the rounded position may fall off the screen, so no dot is
        // demanded there. Dots that do appear there have already been measured by the first loop.
        if (ideal >= 1 && ideal <= minor_limit - 2) {
            EXPECT_TRUE(expected_majors.count({int(major), 0})) << "no dot at major " << major;
        }
    }
}

TEST_F(Graphics, LineSetsBothEndsAndRoundsToTheNearestDot) {
    line(10, 10, 20, 14);
    // The slope is 0.4, so y runs 10, 10.4, 10.8, 11.2, 11.6, 12 and so on, which rounds to 10,
    // 10, 11, 11, 12, 12.
    EXPECT_EQ(set_dots(), dots_of({{10, 10}, {11, 10}, {12, 11}, {13, 11}, {14, 12}, {15, 12}, {16, 12},
                                   {17, 13}, {18, 13}, {19, 14}, {20, 14}}));
    const screen_copy forward = take_screen();
    line(20, 14, 10, 10);
    EXPECT_EQ(screen_difference(copy_screen(), forward), "") << "a line and its reverse differ";
}

TEST_F(Graphics, SteepFlatAndSingleDotLines) {
    line(5, 5, 7, 12);
    // Here y is the major axis and x grows by 2/7 a row: 5.29 at y = 6 stays in column 5, 5.57 at
    // y = 7 goes to column 6.
    EXPECT_EQ(set_dots(), dots_of({{5, 5}, {5, 6}, {6, 7}, {6, 8}, {6, 9}, {6, 10}, {7, 11}, {7, 12}}));
    cleardevice();
    line(3, 9, 3, 9);
    EXPECT_EQ(set_dots(), dots_of({{3, 9}}));
    cleardevice();
    line(7, 2, 3, 2);
    EXPECT_EQ(set_dots(), dots_of({{3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}));
    cleardevice();
    line(0, 3, 3, 0);
    EXPECT_EQ(set_dots(), dots_of({{3, 0}, {2, 1}, {1, 2}, {0, 3}}));
}

TEST_F(Graphics, LinesOfEverySlopeStayWithinHalfADot) {
    // The seed is fixed so that a failing line comes back on the next run. The range passes the
    // screen on every side, so clipped slopes are among the lines.
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> near(-40, 680);
    for (int i = 0; i < 200; ++i) {
        int x1 = near(random), y1 = near(random), x2 = near(random), y2 = near(random);
        line(x1, y1, x2, y2);
        expect_ideal_line(x1, y1, x2, y2);
        cleardevice();
        if (HasFailure()) break;
    }
}

// Level and upright lines on, across and just beyond every edge, either way.
TEST_F(Graphics, StraightLinesAreClippedAtEveryEdge) {
    // For a line wholly outside, the helper demands no dot and rejects any that shows: one at y =
    // 0 would be a full dot away from a line at y = -1, and any on the screen lies past the end of
    // a line that stops at x = -5.
    const int cases[][4] = {
        {-10, 0, 700, 0},     {700, 479, -10, 479}, {-10, -1, 700, -1},   {5, 480, 9, 480},
        {0, -10, 0, 500},     {639, 500, 639, -10}, {-1, -10, -1, 500},   {640, 3, 640, 9},
        {630, 7, 660, 7},     {-20, 9, 4, 9},       {12, 470, 12, 900},   {12, -900, 12, 4},
        {-30, 100, -5, 100},  {645, 100, 700, 100}, {300, -30, 300, -2},  {300, 485, 300, 600},
    };
    for (const auto& c : cases) {
        line(c[0], c[1], c[2], c[3]);
        expect_ideal_line(c[0], c[1], c[2], c[3]);
        cleardevice();
        if (HasFailure()) break;
    }
}

TEST_F(Graphics, FarOffCoordinatesAreClippedWithoutOverflow) {
    // The length is 4000000000, beyond a 32-bit int, so a plain int difference of the ends would
    // overflow.
    line(-2000000000, 240, 2000000000, 240);
    for (int x = 0; x < screen_width; ++x) ASSERT_EQ(getpixel(x, 240), white) << x;
    EXPECT_EQ(set_dots().size(), 640u);
    cleardevice();

    line(-2147483647, -2147483647, 2147483647, 2147483647);
    // On this diagonal x equals y, so the 480 rows limit what is seen, not the 640 columns.
    EXPECT_EQ(set_dots().size(), 480u);
    for (int i = 0; i < screen_height; ++i) EXPECT_EQ(getpixel(i, i), white) << i;
    cleardevice();

    // The line climbs one row over its whole length. At x = 0 the ideal is exactly 100.5 and
    // either row passes; at x = 639 it is about 100.50000015, which is already too far from row
    // 100, so the dot must be in row 101.
    line(-2147483647, 100, 2147483647, 101);
    expect_ideal_line(-2147483647, 100, 2147483647, 101);
    cleardevice();
    line(300, -2147483647, 301, 2147483647);
    expect_ideal_line(300, -2147483647, 301, 2147483647);
    cleardevice();
    // Clipping must not bend the slope of 1/3: the line enters at (0, 110) and passes (639, 323).
    line(-300, 10, 900, 410);
    expect_ideal_line(-300, 10, 900, 410);
    cleardevice();

    // Wholly off the screen.
    line(-2147483647, -5, 2147483647, -2147483647);
    line(700, 0, 2147483647, 479);
    // The right edge stands at x = -1, one column short of the screen.
    rectangle(-2147483647, -2147483647, -1, 2147483647);
    EXPECT_TRUE(set_dots().empty());

    // A rectangle around the screen shows none of its edges; one edge on it
    // shows that edge.
    rectangle(-1, -1, 640, 480);
    EXPECT_TRUE(set_dots().empty());
    rectangle(-5, 479, 700, 900);
    // Only the top edge, on the last row, is visible; the sides and the bottom lie outside.
    EXPECT_EQ(set_dots().size(), 640u);
}

TEST_F(Graphics, RectangleIsItsFourEdges) {
    setcolor(yellow);
    rectangle(34, 18, 40, 21);
    // Built row by row to match the order in which set dots are listed. The corners appear once,
    // which gives 7 + 7 + 2 + 2 = 18 dots.
    std::vector<dot> expected;
    for (int y = 18; y <= 21; ++y)
        for (int x = 34; x <= 40; ++x)
            if (y == 18 || y == 21 || x == 34 || x == 40) expected.emplace_back(x, y);
    EXPECT_EQ(set_dots(), expected);
    for (const auto& [x, y] : expected) EXPECT_EQ(getpixel(x, y), yellow);
    const screen_copy drawn = take_screen();
    setcolor(yellow);
    rectangle(40, 21, 34, 18);
    EXPECT_EQ(screen_difference(copy_screen(), drawn), "") << "corners given the other way round";
}

TEST_F(Graphics, CurrentPositionMovesWithLinetoOnly) {
    lineto(3, 0);  // from (0, 0), where initgraph leaves the position
    EXPECT_EQ(set_dots(), dots_of({{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    cleardevice();
    moveto(10, 10);
    line(100, 100, 100, 102);  // does not move the position
    outtextxy(200, 200, "x");  // nor does text
    cleardevice();
    lineto(10, 12);  // cleardevice sent the position back to (0, 0)
    const screen_copy drawn = take_screen();
    line(0, 0, 10, 12);
    EXPECT_EQ(screen_difference(drawn, copy_screen()), "");
    cleardevice();
    moveto(50, 50);
    lineto(52, 50);
    lineto(52, 51);
    // The second lineto starts where the first ended, so the corner (52, 50) is shared and listed
    // once.
    EXPECT_EQ(set_dots(), dots_of({{50, 50}, {51, 50}, {52, 50}, {52, 51}}));
}

TEST_F(Graphics, TextPaintsTheGlyphDotsAndRedrawingInBlackErasesIt) {
    setcolor(yellow);
    outtextxy(100, 50, "Ab");
    for (int character = 0; character < 2; ++character) {
        const std::uint8_t* rows = glyph_rows("Ab"[character]);
        // All 64 dots of the cell are read, so a dot set where the glyph has none fails too. The
        // highest bit of a row byte is the leftmost column.
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                EXPECT_EQ(getpixel(100 + 8 * character + column, 50 + row),
                          (rows[row] & (0x80 >> column)) ? yellow : black);
    }
    // Text over a line paints only its own dots.
    setcolor(white);
    line(90, 53, 130, 53);
    setcolor(yellow);
    outtextxy(100, 50, "Ab");
    setcolor(black);
    outtextxy(100, 50, "Ab");
    setcolor(white);
    // The copy has to be taken before the line is drawn again, since that would fill the gaps the
    // black text left in it.
    screen_copy erased = take_screen();
    line(90, 53, 130, 53);
    // The redrawn line only supplies the coordinates to look up in the earlier copy.
    std::vector<dot> line_dots = set_dots();
    for (const auto& [x, y] : line_dots) {
        // Row 53 is glyph row 3 of text placed at y = 50. For x = 109 the offset 9 gives character
        // 1, the b, and column 1.
        const std::uint8_t* rows = x >= 100 && x < 116 ? glyph_rows("Ab"[(x - 100) / 8]) : nullptr;
        bool under_glyph = rows && (rows[3] & (0x80 >> ((x - 100) % 8)));
        EXPECT_EQ(erased[y * screen_width + x], under_glyph ? black : white) << x;
    }
}

TEST_F(Graphics, ByteWithoutGlyphLeavesAnEmptyCell) {
    for (int code : {0x01, 0x09, 0x1f, 0x7f, 0x80, 0xff}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(glyph_rows(static_cast<unsigned char>(code)), nullptr);
        // Where char is signed, 0x80 and 0xff are negative here, so the text path is tried with
        // such values as well.
        const char text[] = {'A', static_cast<char>(code), 'B', 0};
        outtextxy(10, 10, text);
        const screen_copy drawn = take_screen();
        outtextxy(10, 10, "A");
        // B stands two cells after A, at 10 + 2 * 8 = 26: the byte without a glyph still takes up
        // its cell.
        outtextxy(26, 10, "B");
        EXPECT_EQ(screen_difference(drawn, copy_screen()), "");
        cleardevice();
    }
}

TEST_F(Graphics, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<std::vector<std::uint8_t>> seen;
    for (int code = 32; code <= 126; ++code) {
        const std::uint8_t* rows = glyph_rows(static_cast<unsigned char>(code));
        ASSERT_NE(rows, nullptr) << code;
        // The rows are copied so that the set compares their content; comparing pointers would
        // never find two equal glyphs.
        std::vector<std::uint8_t> glyph(rows, rows + 8);
        bool empty = true;
        for (auto row : glyph) empty = empty && row == 0;
        EXPECT_EQ(empty, code == ' ') << char(code);
        EXPECT_TRUE(seen.insert(glyph).second) << char(code) << " looks like another character";
    }
}

TEST_F(Graphics, TextIsClippedAtEveryEdge) {
    // Only the top left 4 by 4 dots of the first M fit; the second starts at x = 644.
    outtextxy(636, 476, "MM");
    outtextxy(-4, -4, "MM");
    outtextxy(-2147483000, 0, "far left");
    // Nine characters end 72 dots further on, still within int, but far beyond the screen.
    outtextxy(2147483000, 0, "far right");
    outtextxy(0, -2147483000, "far up");
    const screen_copy drawn = take_screen();
    // What stays visible is the corner of an M drawn in full.
    outtextxy(636, 476, "M");
    outtextxy(-4, -4, "MM");
    EXPECT_EQ(screen_difference(drawn, copy_screen()), "");
    for (const auto& [x, y] : set_dots()) EXPECT_TRUE((x < 12 && y < 4) || (x >= 636 && y >= 476));
}

TEST_F(Graphics, InitgraphClearsTheScreenInWhiteAtTheOrigin) {
    int driver = 0, mode = 0;
    detectgraph(&driver, &mode);
    EXPECT_EQ(driver, 9);
    // Colour, dots and position are all moved away from their starting values, so each must be
    // reset by initgraph for the checks below to hold.
    setcolor(yellow);
    line(0, 0, 639, 479);
    moveto(300, 300);
    driver = mode = 0;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(driver, 9);
    EXPECT_TRUE(set_dots().empty());
    // One short line tests two things: from any other position (0, 0) would stay black, and with
    // the old colour it would be yellow.
    lineto(0, 1);
    EXPECT_EQ(getpixel(0, 0), white);
    EXPECT_EQ(getpixel(0, 1), white);
}

TEST_F(Graphics, PaletteIsTheDefaultSixteenColours) {
    const rgb_colour expected[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                     {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                     {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                     {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) {
        rgb_colour c = palette_colour(i);
        EXPECT_EQ(c.red, expected[i].red) << i;
        EXPECT_EQ(c.green, expected[i].green) << i;
        EXPECT_EQ(c.blue, expected[i].blue) << i;
    }
}

// Drawing without a started display: the library's own message on standard
// output and status 255.
void draw_without_display(int operation) {
    // The numbers are shared with the loop over 0 to 6 below and with the single call for case 3.
    // A new operation needs a case here and a higher bound there; a number without a case draws
    // nothing, and the check that the program ended fails.
    switch (operation) {
        case 0: setcolor(white); break;
        case 1: outtextxy(0, 0, "x"); break;
        case 2: rectangle(0, 0, 1, 1); break;
        case 3: line(0, 0, 1, 1); break;
        case 4: moveto(0, 0); break;
        case 5: lineto(1, 1); break;
        case 6: cleardevice(); break;
    }
}

void expect_library_message(int operation) {
    const ended_run end = capture_program_end([&] { draw_without_display(operation); });
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 255);
    EXPECT_EQ(end.out, "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
}

TEST(GraphicsNotStarted, EveryDrawingOperationEndsWithTheLibraryMessage) {
    for (int operation = 0; operation < 7; ++operation) {
        SCOPED_TRACE(operation);
        expect_library_message(operation);
    }
}

TEST_F(Graphics, DrawingAfterClosegraphEndsWithTheLibraryMessage) {
    closegraph();
    EXPECT_FALSE(graphics_started());
    closegraph();  // a second time does nothing
    expect_library_message(3);
}

}  // namespace
