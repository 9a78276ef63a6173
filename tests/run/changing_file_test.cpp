// A data file that changes while it is analysed: the second pass reads what
// is there and ends where its data ends, never past the pages counted when
// the file was measured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/listing_text.hpp"
#include "support/process.hpp"
#include "support/terminal_run.hpp"

namespace {

}  // namespace

TEST(ChangingFile, ShrinkingEndsTheDataEarly) {
    // Frames of 10 samples, lead_frames 4, 600 frames a page: ten pages
    // measured, cut to 9000 samples while the first page waits.
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(std::vector<std::int16_t>(60000, 500)));
    dir.write("c.cfg", "f=10000\nmin=80\nmax=500\nframe=1\nwindow=8\ndots=1\nv=0.8\nampl=32767\norder=10\n");
    terminal_run run = start_on_terminal(dir, {"s.raw", "c.cfg", "out.txt"});
    ASSERT_TRUE(read_until(run, "s-001.png", 20000)) << run.seen;
    std::filesystem::resize_file(dir / "s.raw", 2 * 9000);
    type_keys(run, "\n");
    ASSERT_TRUE(read_until(run, "s-002.png", 20000)) << run.seen;
    type_keys(run, "\n");
    EXPECT_EQ(finish(run), 0);
    EXPECT_EQ(static_cast<long>(listing_row_count(dir.read("out.txt"))), 9000 / 10 + 1 - 4);
    EXPECT_TRUE(dir.exists("s-002.png"));
    EXPECT_FALSE(dir.exists("s-003.png"));
}

TEST(ChangingFile, GrowingNeverReadsPastTheCountedPages) {
    // Frames of 100, no lead-in, 600 frames a page: 601 frames measured make
    // two pages; the file grows while the first waits, so the second page
    // fills up and the run ends after it.
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(std::vector<std::int16_t>(60050, 500)));
    dir.write("c.cfg", "f=10000\nmin=80\nmax=500\nframe=10\nwindow=10\ndots=1\nv=0.8\nampl=32767\norder=10\n");
    terminal_run run = start_on_terminal(dir, {"s.raw", "c.cfg", "out.txt"});
    ASSERT_TRUE(read_until(run, "s-001.png", 20000)) << run.seen;
    {
        std::ofstream more(dir / "s.raw", std::ios::binary | std::ios::app);
        std::string bytes = sample_bytes(std::vector<std::int16_t>(200000, 700));
        more.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    type_keys(run, "\n");
    ASSERT_TRUE(read_until(run, "s-002.png", 20000)) << run.seen;
    type_keys(run, "\n");
    EXPECT_EQ(finish(run), 0);
    EXPECT_EQ(static_cast<long>(listing_row_count(dir.read("out.txt"))), 1200);
    EXPECT_TRUE(dir.exists("s-002.png"));
    EXPECT_FALSE(dir.exists("s-003.png"));
}
