// Start-up, banner and the page's end: the prompt by driver and end of data,
// the banner gone before the prompt, one key, a cleared screen. The key wait
// writes the page's hard copy, which shows the screen as the user sees it at
// the prompt.
#include <cstring>

#include "display_fixture.hpp"
#include "support/png_reader.hpp"

namespace {

using Prompt = DisplayTest;

TEST_F(Prompt, GraphicsStartOnTheVgaLayout) {
    EXPECT_EQ(layout.graph_driver, 9);
    EXPECT_TRUE(graphics_started());
    EXPECT_EQ(prompt_y(9), 463);
    EXPECT_EQ(prompt_y(12), 383);
    EXPECT_EQ(prompt_y(13), 463);
    EXPECT_EQ(prompt_y(-3), 463);
}

TEST_F(Prompt, BannerIs26CharactersInWhiteOnThePromptLine) {
    EXPECT_EQ(std::strlen(banner_text), 26u);
    for (int driver : {9, 12}) {
        SCOPED_TRACE(driver);
        setcolor(yellow);
        show_banner(driver);
        line(0, 0, 0, 0);  // the colour stays white
        const screen_copy drawn = take_screen();
        setcolor(white);
        outtextxy(415, driver == 12 ? 383 : 463, "Velmarn pitch analyser 1.0");
        line(0, 0, 0, 0);
        EXPECT_EQ(screen_difference(drawn, copy_screen()), "");
        cleardevice();
    }
}

TEST_F(Prompt, PromptNamesTheHardCopyKeyOfTheLayout) {
    const struct {
        int driver;
        bool data_ended;
        int y;
        const char* text;
    } cases[] = {
        {12, false, 383, "Hit RETURN for NEXT, SHIFT+COPY for HARDCOPY."},
        {12, true, 383, "Hit RETURN to EXIT, SHIFT+COPY for HARDCOPY."},
        {13, false, 463, "Hit RETURN for NEXT, PrintScreen for HARDCOPY."},
        {13, true, 463, "Hit RETURN to EXIT, PrintScreen for HARDCOPY."},
        {9, false, 463, "Hit RETURN for NEXT, PrintScreen for HARDCOPY."},
        {9, true, 463, "Hit RETURN to EXIT, PrintScreen for HARDCOPY."},
    };
    int hard_copy = 0;
    for (const auto& c : cases) {
        for (std::int64_t page_index : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.text << " on page " << page_index);
            EXPECT_STREQ(prompt_text(c.data_ended, c.driver), c.text);
            // The first page shows the banner until its prompt; a later page
            // keeps what stands where the banner would be.
            setcolor(yellow);
            rectangle(34, 18, 634, 98);
            if (page_index == 0) show_banner(c.driver);
            if (page_index == 1) {
                setcolor(white);
                outtextxy(415, c.y, "Velmarn pitch analyser 1.0");
            }
            end_page(page_index, c.data_ended, c.driver);
            EXPECT_TRUE(set_dots().empty()) << "the screen is cleared after the key";

            setcolor(yellow);
            rectangle(34, 18, 634, 98);
            setcolor(white);
            if (page_index == 1) outtextxy(415, c.y, "Velmarn pitch analyser 1.0");
            outtextxy(0, c.y, c.text);
            char name[32];
            std::snprintf(name, sizeof name, "speech-%03d.png", ++hard_copy);
            png_picture shown = read_png(name);
            ASSERT_TRUE(shown.read) << name;
            EXPECT_EQ(screen_difference(shown.indices, copy_screen()), "");
            cleardevice();
            // The prompt leaves the colour white for the next page's traces.
            line(1, 1, 1, 1);
            EXPECT_EQ(getpixel(1, 1), white);
            cleardevice();
        }
    }
}

// A whole run of two pages whose key waits read a pipe with more keys than
// pages, and one with no input at all: both run through every page.
TEST(PromptRun, AnyKeyOrTheEndOfInputEndsEachWait) {
    for (const char* input : {"xq\n\n\n", ""}) {
        SCOPED_TRACE(input);
        scratch_dir dir;
        dir.write("korvel.cfg", "Sample=10000\nMin=80\nMax=500\nFrame=10.0\nWindow=40.0\nDots=6\n");
        dir.write("two.raw", sample_bytes(std::vector<std::int16_t>(100 * 150, 300)));
        process_options options;
        options.cwd = dir.path();
        options.input = input;
        process_result result = run_velmarn({"two.raw", "korvel.cfg", "out.txt"}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(dir.exists("two-002.png"));
        EXPECT_FALSE(dir.exists("two-003.png"));
    }
}

}  // namespace
