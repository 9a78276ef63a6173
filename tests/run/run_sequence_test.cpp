// The run end to end: command line, file opening, how long a run goes and
// where it stops, the listing's header and rows. Quiet frames throughout
// (an amplitude gate above the file's level), so no pitch is involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/listing_text.hpp"
#include "support/process.hpp"

namespace {

// The expected listing row, 34 bytes long while every number fits its field; the tests cut rows
// out by that length. The defaults are those of a quiet frame, with no pitch and both reals zero.
// C_MAX and k1 are passed as text already six wide.
std::string row(long frame, int Ampl, int Pitch = 0, const char* C_MAX = " 0.000", const char* k1 = " 0.000") {
    char text[80];
    std::snprintf(text, sizeof text, "%4ld  %5d  %3d  %s  %s \n", frame, Ampl, Pitch, C_MAX, k1);
    return text;
}

// A directory is iterated in no particular order, so the names are sorted before they are compared
// with a list.
std::vector<std::string> hard_copies(const scratch_dir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The level of a frame is its root mean square, so a whole frame of one positive value has exactly
// that value as its Ampl.
std::vector<std::int16_t> constant(std::size_t count, std::int16_t value) {
    return std::vector<std::int16_t>(count, value);
}

}  // namespace

// Usage is not counted as an error: the status is 0. The comparison is exact, so there is no
// newline after the last bracket.
TEST(CommandLine, NoArgumentPrintsUsage) {
    auto result = run_velmarn({});
    EXPECT_EQ(result.out, std::string("\nUsage: ") + VELMARN_BINARY + " data_file [condition_file] [out_file]");
    EXPECT_EQ(result.status, 0);
}

TEST(CommandLine, ArgumentsChooseConditionFileAndListing) {
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(constant(100, 5)));
    dir.write("korvel.cfg", condition_text(10000, 80, 500, "1", "8", 2, 32767, 10));
    dir.write("other.cfg", "freq=99999\n");

    // Only korvel.cfg holds valid conditions here, so a run that succeeds without naming a
    // condition file must have taken that one. The listing does not go to standard output either.
    auto one = run_velmarn({"s.raw"}, in_dir(dir.path()));
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(one.status, 0);

    // The message can only come from other.cfg, which shows that the second argument replaces the
    // default.
    auto two = run_velmarn({"s.raw", "other.cfg"}, in_dir(dir.path()));
    EXPECT_EQ(two.out, "** Illegal file data #1 **");
    EXPECT_EQ(two.status, 1);

    // Arguments after the third are neither refused nor taken for file names.
    auto four = run_velmarn({"s.raw", "korvel.cfg", "out.txt", "ignored", "also ignored"}, in_dir(dir.path()));
    EXPECT_EQ(four.status, 0);
    EXPECT_EQ(listing_rows(dir.read("out.txt")).substr(0, 34), row(1, 5));
    EXPECT_FALSE(dir.exists("ignored"));
}

// korvel.cfg is deliberately never written, so the messages give away the order of opening: data
// file, result file, condition file. The first three cases lack the condition file as well, yet
// each names the file that comes before it.
TEST(CommandLine, OpenFaults) {
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(constant(100, 5)));
    std::filesystem::create_directory(dir / "folder");
    struct open_case {
        std::vector<std::string> args;
        std::string message;
        bool listing_left;  // out.txt exists (and is empty) afterwards
    } cases[] = {
        {{"missing.raw", "korvel.cfg", "out.txt"}, "** Error to open missing.raw **", false},
        {{"folder", "korvel.cfg", "out.txt"}, "** Error to open folder **", false},
        {{"s.raw", "korvel.cfg", "no/such/dir/out.txt"}, "** Error to open no/such/dir/out.txt **", false},
        {{"s.raw", "korvel.cfg", "out.txt"}, "** Error to open configuration file:korvel.cfg **", true},
        {{"s.raw", "folder", "out.txt"}, "** Error to open configuration file:folder **", true},
    };
    for (const auto& c : cases) {
        // The cases share one folder, so a listing left by the one before would upset the check
        // below. Removing a file that is not there is no error.
        std::filesystem::remove(dir / "out.txt");
        auto result = run_velmarn(c.args, in_dir(dir.path()));
        EXPECT_EQ(result.out, c.message);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(dir.exists("out.txt"), c.listing_left) << c.message;
        if (c.listing_left) {
            // The result file is already created when the condition file turns out not to open,
            // but nothing has been written to it.
            EXPECT_EQ(dir.read("out.txt"), "");
        }
    }
}

TEST(CommandLine, LongConditionFileNameIsUsedWhole) {
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(constant(100, 5)));
    // 124 characters with the extension, within what common file systems take for a name. Cut
    // short anywhere, it would name no file and the run would end with the open message.
    std::string name(120, 'c');
    name += ".cfg";
    dir.write(name, condition_text(10000, 80, 500, "1", "8", 2, 32767, 10));
    auto result = run_velmarn({"s.raw", name, "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
}

// The result file is recognised as an input by what it refers to and not by its spelling: a "./"
// prefix and a symbolic link are refused too. The check must come before the file is opened for
// writing, since that would empty the input.
TEST(CommandLine, ResultFileNamingAnInputIsRefused) {
    scratch_dir dir;
    const std::string data = sample_bytes(constant(100, 5));
    const std::string cfg = condition_text(10000, 80, 500, "1", "8", 2, 32767, 10);
    dir.write("s.raw", data);
    dir.write("c.cfg", cfg);
    std::filesystem::create_symlink("s.raw", dir / "link.raw");
    for (const std::string result_name : {"s.raw", "./s.raw", "link.raw", "c.cfg"}) {
        auto result = run_velmarn({"s.raw", "c.cfg", result_name}, in_dir(dir.path()));
        EXPECT_EQ(result.out, "** Error to open " + result_name + " **");
        EXPECT_EQ(result.status, 1);
        // Reading s.raw back covers the link as well, as the link points to it.
        EXPECT_EQ(dir.read("s.raw"), data);
        EXPECT_EQ(dir.read("c.cfg"), cfg);
    }
}

// An empty speech file leaves the header alone in the listing, so it can be compared as a whole.
TEST(Listing, HeaderBytes) {
    scratch_dir dir;
    dir.write("speech.raw", "");
    dir.write("a.cfg", condition_text(10000, 80, 500, "10", "40", 2, 0, 10));
    // 1.5625 ms at 6400 Hz is 10 samples, printed as 1.6 ms, and 200 ms is 1280, which outgrows
    // the three columns meant for the window length.
    dir.write("b.cfg", condition_text(6400, 80, 500, "1.5625", "200", 2, 0, 10));
    auto a = run_velmarn({"speech.raw", "a.cfg", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(dir.read("out.txt"),
              "Velmarn analysis result \n"
              "\nSpeech File: speech.raw \n"
              "Result File: out.txt \n"
              "\nAnalysis condition: \n"
              "    Sample Freq = 10000 Hz \n"
              "    Min. Pitch  =  80 Hz \n"
              "    Max. Pitch  = 500 Hz \n"
              "    Frame Length= 100 (10.0 ms) \n"
              "    WindowLength= 400 (40.0 ms) \n"
              "    Voiced Thres=  0.80 \n"
              "    Ampl. Thres = 0 \n"
              "    LPC Order   = 10 \n"
              "\nFrame  Ampl Pitch  C_MAX      k1\n");
    EXPECT_TRUE(hard_copies(dir).empty()) << "an empty file shows no page";

    auto b = run_velmarn({"speech.raw", "b.cfg", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(b.status, 0);
    std::string listing = dir.read("out.txt");
    EXPECT_NE(listing.find("    Sample Freq = 6400 Hz \n"), std::string::npos);
    EXPECT_NE(listing.find("    Frame Length=  10 ( 1.6 ms) \n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("    WindowLength= 1280 (200.0 ms) \n"), std::string::npos) << listing;
}

TEST(Listing, ExactTieInMillisecondsUsesTheLibraryRounding) {
    // 500 samples at 16000 Hz are 31.25 ms exactly.
    scratch_dir dir;
    // No samples are needed, as the line under test belongs to the header.
    dir.write("s.raw", "");
    dir.write("c.cfg", condition_text(16000, 80, 500, "10", "31.25", 2, 0, 10));
    run_velmarn({"s.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    // 31.25 lies midway between 31.2 and 31.3 and is held exactly in binary, so printf takes the
    // even digit; rounding halves up would give 31.3.
    EXPECT_NE(dir.read("out.txt").find("    WindowLength= 500 (31.2 ms) \n"), std::string::npos);
}

TEST(Listing, FullDiskIsAFault) {
    scratch_dir dir;
    // 400 frames of 10 samples with a lead-in of 4 make 397 rows, about 13 KB of listing that the
    // device refuses.
    dir.write("s.raw", sample_bytes(constant(4000, 5)));
    dir.write("c.cfg", condition_text(10000, 80, 500, "1", "8", 2, 32767, 10));
    auto result = run_velmarn({"s.raw", "c.cfg", "/dev/full"}, in_dir(dir.path()));
    EXPECT_EQ(result.out, "** Error to write /dev/full **");
    EXPECT_EQ(result.status, 1);
}

// frame_length 40, window_length 200 (lead_frames 2), dots_per_frame 6 (100
// frames a page), at 10000 Hz: 4.0 ms and 20.0 ms.
TEST(RunLength, StopsWhereTheLeadInRunsOut) {
    // 4000 samples are 100 whole reads; the empty read after them makes 101, less the lead-in of 2
    // gives 99 rows. With 4020 that last read brings 20 samples, so the count stays 99 and only
    // the last level differs. 20 samples still give one row, with level 0; an empty file gives
    // neither row nor page.
    struct length_case {
        std::size_t samples;
        long rows;
        std::size_t pages_shown;
    } cases[] = {
        {4000, 99, 1},
        {4020, 99, 1},  // two pages counted, the data ends on the first
        {20, 1, 1},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        dir.write("s.raw", sample_bytes(constant(c.samples, 1000)));
        dir.write("c.cfg", condition_text(10000, 80, 500, "4", "20", 6, 32767, 10));
        auto result = run_velmarn({"s.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
        EXPECT_EQ(result.status, 0);
        std::string expected;
        // Read n + 2 starts at sample (n + 1) * 40, and what it delivers is limited to between
        // none and a whole frame.
        for (long n = 1; n <= c.rows; ++n) {
            // The row's level is that of read n + 2, two frames ahead.
            long delivered = std::clamp(static_cast<long>(c.samples) - (n + 1) * 40, 0L, 40L);
            // A short read is still averaged over the 40 samples of a frame: 20 samples of 1000
            // give 1000 * sqrt(0.5), printed as 707.
            expected += row(n, static_cast<int>(std::lround(1000 * std::sqrt(delivered / 40.0))));
        }
        EXPECT_EQ(listing_rows(dir.read("out.txt")), expected) << c.samples << " samples";
        EXPECT_EQ(hard_copies(dir).size(), c.pages_shown) << c.samples << " samples";
    }
}

// 30000 samples are exactly one page of 300 frames. The run ends with that page, so the row of
// zeros that a short read leaves in the other tests does not appear here.
TEST(RunLength, WithoutLeadInThePagesCanRunOutFirst) {
    // frame 100, window 100 (lead_frames 0), dots 2 (300 a page), 300 frames.
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(constant(30000, 1000)));
    dir.write("c.cfg", condition_text(10000, 80, 500, "10", "10", 2, 32767, 10));
    auto result = run_velmarn({"s.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(result.status, 0);
    std::string expected;
    for (long n = 1; n <= 300; ++n) expected += row(n, 1000);
    EXPECT_EQ(listing_rows(dir.read("out.txt")), expected);
    // The picture is named after the speech file without its extension, with a page number of
    // three digits.
    EXPECT_EQ(hard_copies(dir), std::vector<std::string>{"s-001.png"});
}

TEST(RunLength, OddByteFormsNoSample) {
    // 2001 bytes: 1000 samples; frames of 10 samples, window of 80 (lead_frames 4).
    scratch_dir dir;
    std::string bytes = sample_bytes(constant(1000, 1000));
    // Taken for a sample of 64, this byte would lift the level of the last frame to 20; the
    // expected last row has 0.
    bytes.push_back('\x40');
    dir.write("s.raw", bytes);
    dir.write("c.cfg", condition_text(10000, 80, 500, "1", "8", 1, 32767, 10));
    run_velmarn({"s.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    std::string rows = listing_rows(dir.read("out.txt"));
    // 100 whole reads and one short one, less the lead-in of 4.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 97);
    // 68 bytes are the last two rows.
    EXPECT_EQ(rows.substr(rows.size() - 68), row(96, 1000) + row(97, 0));
}

// A frame must be louder than the gate to be analysed for pitch; at 1000 against 1000 the pitch
// and both reals stay zero. Window and frame are equal, so there is no lead-in: three whole
// frames, then a row for the empty read.
TEST(AmplitudeGate, LevelEqualToTheGateIsQuiet) {
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(constant(300, 1000)));
    dir.write("c.cfg", condition_text(10000, 80, 500, "10", "10", 2, 1000, 10));
    run_velmarn({"s.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(listing_rows(dir.read("out.txt")), row(1, 1000) + row(2, 1000) + row(3, 1000) + row(4, 0));
}

TEST(Pages, EveryPageWaitsForAKeyAndFramesKeepCounting) {
    // 1 dot a frame: 600 frames a page; 1300 frames of 10 samples, lead_frames 4.
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(constant(13000, 7)));
    dir.write("c.cfg", condition_text(10000, 80, 500, "1", "8", 1, 32767, 10));
    // One key for each page, and letters serve as well as a newline.
    auto result = run_velmarn({"s.raw", "c.cfg", "out.txt"}, in_dir(dir.path(), "abc"));
    EXPECT_EQ(result.status, 0);
    // 1297 rows at 600 a page fill two pages and leave 97 for a third.
    EXPECT_EQ(hard_copies(dir), (std::vector<std::string>{"s-001.png", "s-002.png", "s-003.png"}));
    std::string rows = listing_rows(dir.read("out.txt"));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1297);
    // Numbers above 600 show that the count does not start again on a new page; the last row
    // belongs to the read that found no more data.
    EXPECT_EQ(rows.substr(rows.size() - 68), row(1296, 7) + row(1297, 0));
}
