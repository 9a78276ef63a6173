// Hard copies: their names, their content read back, and their report on
// standard error in a whole run.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "display/hard_copy.hpp"
#include "display_fixture.hpp"
#include "support/listing_text.hpp"
#include "support/png_reader.hpp"
#include "support/program_end_capture.hpp"

namespace {

using HardCopy = DisplayTest;

TEST(HardCopyNaming, BaseNameIsTheLastComponentWithoutItsExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"speech.raw", "speech"},
        {"samples/take.1.raw", "take.1"},
        {"/data/vowels.d/aa", "aa"},
        {"noext", "noext"},
        {".hidden", ".hidden"},
        {"dir/.hidden", ".hidden"},
        {"speech.", "speech"},
        {"../x.raw", "x"},
        {"", "velmarn"},
        {"dir/", "velmarn"},
    };
    for (const auto& [data_file_name, base] : cases)
        EXPECT_EQ(hard_copy_base_name(data_file_name), base) << data_file_name;
    EXPECT_EQ(hard_copy_file_name("speech", 1), "speech-001.png");
    EXPECT_EQ(hard_copy_file_name("speech", 42), "speech-042.png");
    EXPECT_EQ(hard_copy_file_name("speech", 1000), "speech-1000.png");
    EXPECT_TRUE(is_hard_copy_name("speech", "speech-001.png"));
    EXPECT_TRUE(is_hard_copy_name("speech", "speech-1000.png"));
    EXPECT_FALSE(is_hard_copy_name("speech", "speech-01.png"));
    EXPECT_FALSE(is_hard_copy_name("speech", "speech-00a.png"));
    EXPECT_FALSE(is_hard_copy_name("speech", "other-001.png"));
    EXPECT_FALSE(is_hard_copy_name("speech", "speech-001.png.txt"));
}

TEST_F(HardCopy, ScreenIsWrittenAsASixteenColourPalettePng) {
    name_hard_copies("recordings/vowel.raw");
    for (int colour = 0; colour < 16; ++colour) {
        setcolor(colour);
        line(colour * 40, 0, colour * 40 + 39, 479);
    }
    setcolor(yellow);
    outtextxy(300, 200, "Hz");
    // An existing file of the same name is replaced.
    write_file(dir / "vowel-001.png", "not a picture");

    write_hard_copy();
    png_picture picture = read_png("vowel-001.png");
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_EQ(picture.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(picture.bit_depth, 4);
    ASSERT_EQ(picture.palette.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(picture.palette[i].red, palette_colour(i).red) << i;
        EXPECT_EQ(picture.palette[i].green, palette_colour(i).green) << i;
        EXPECT_EQ(picture.palette[i].blue, palette_colour(i).blue) << i;
    }
    EXPECT_EQ(screen_difference(picture.indices, copy_screen()), "");

    cleardevice();
    write_hard_copy();
    png_picture second = read_png("vowel-002.png");
    ASSERT_TRUE(second.read);
    EXPECT_EQ(screen_difference(second.indices, copy_screen()), "");
}

TEST_F(HardCopy, AScreenThatDoesNotCompressIsStillCopiedDotForDot) {
    // Every dot of a random colour: the compressed image is no smaller than
    // the image itself.
    std::uint32_t state = 12345;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            state = state * 1664525u + 1013904223u;
            setcolor(static_cast<int>(state >> 28));
            line(x, y, x, y);
        }
    ASSERT_TRUE(write_screen_png("noise.png"));
    png_picture picture = read_png("noise.png");
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(screen_difference(picture.indices, copy_screen()), "");
}

// The names in the folder other than the given ones: what a hard copy left.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(HardCopy, UnwritableHardCopyEndsTheRunAndLeavesNoPartialFile) {
    std::filesystem::create_directory(dir / "speech-001.png");
    const ended_run end = capture_program_end([] { write_hard_copy(); });
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.out, "** Error to write speech-001.png **");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"speech-001.png"});
}

// Whatever stands at the name is replaced, never written through: a link to
// a file elsewhere, a second name of a file, a FIFO without a reader.
TEST_F(HardCopy, LinksAndFifosAtTheNameAreReplacedNotFollowed) {
    write_file(dir / "victim.txt", "keep me");
    std::filesystem::create_symlink(dir / "victim.txt", dir / "speech-001.png");
    std::filesystem::create_hard_link(dir / "victim.txt", dir / "speech-002.png");
    ASSERT_EQ(mkfifo((dir / "speech-003.png").c_str(), 0600), 0);
    write_hard_copy();
    write_hard_copy();
    write_hard_copy();
    EXPECT_EQ(read_file(dir / "victim.txt"), "keep me");
    for (const char* name : {"speech-001.png", "speech-002.png", "speech-003.png"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name))) << name;
        EXPECT_TRUE(read_png((dir / name).string()).read) << name;
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"speech-001.png", "speech-002.png", "speech-003.png", "victim.txt"}));
}

// A page is as readable as any file the user makes: 0666 less the umask,
// whatever umask is in force, and again on the next page.
TEST_F(HardCopy, APageHasThePermissionsTheUmaskLeaves) {
    const mode_t before = umask(0);
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    int page = 0;
    for (const auto& [mask, mode] : cases) {
        umask(mask);
        write_hard_copy();
        struct stat status {};
        ASSERT_EQ(stat(hard_copy_file_name("speech", ++page).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << mask;
    }
    umask(before);
}

// A name too long for the file system: the run ends with the write message,
// the listing is whole up to its last row, and no page is left half written.
TEST(HardCopyRun, AHardCopyThatCannotBeWrittenEndsTheRunWithStatus1) {
    scratch_dir dir;
    const std::string base(250, 'n');
    dir.write(base + ".raw", sample_bytes(std::vector<std::int16_t>(10000, 500)));
    dir.write("c.cfg", condition_text(10000, 80, 500, "10", "40", 2, 1000, 10));
    const auto result = run_velmarn({base + ".raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "** Error to write " + base + "-001.png **");
    EXPECT_NE(result.err.find("name too long"), std::string::npos) << result.err;
    EXPECT_EQ(listing_row_count(dir.read("out.txt")), 99u);  // 101 reads, less the lead-in of 2
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"c.cfg", base + ".raw", "out.txt"}));
}

// A whole run off screen: one hard copy per page, each named on standard
// error, nothing of them on standard output.
TEST(HardCopyRun, EveryPageLeavesANumberedHardCopy) {
    scratch_dir dir;
    dir.write("korvel.cfg", "Sample=10000\nMin=80\nMax=500\nFrame=10.0\nWindow=40.0\nDots=6\n");
    std::vector<std::int16_t> samples(100 * 250);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 80) * 100 - 4000);
    dir.write("take.two.raw", sample_bytes(samples));

    process_options options;
    options.cwd = dir.path();
    process_result result = run_velmarn({"take.two.raw"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "velmarn: hard copy take.two-001.png\n"
              "velmarn: hard copy take.two-002.png\n"
              "velmarn: hard copy take.two-003.png\n");
    for (const char* name : {"take.two-001.png", "take.two-002.png", "take.two-003.png"}) {
        png_picture picture = read_png((dir / name).string());
        EXPECT_TRUE(picture.read) << name;
        EXPECT_EQ(picture.width, 640) << name;
    }
    EXPECT_FALSE(dir.exists("take.two-004.png"));
}

}  // namespace
