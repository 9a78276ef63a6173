// Hard copies: their names, their content read back, and their report on
// standard error in a whole run.
#include <filesystem>

#include "display/hard_copy.hpp"
#include "display_fixture.hpp"
#include "support/png_reader.hpp"

namespace {

using hard_copy_test = display_test;

TEST(hard_copy_naming, base_name_is_the_last_component_without_its_extension) {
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
}

TEST_F(hard_copy_test, screen_is_written_as_a_sixteen_colour_palette_png) {
    name_hard_copies("recordings/vowel.raw");
    for (int colour = 0; colour < 16; ++colour) {
        setcolor(colour);
        line(colour * 40, 0, colour * 40 + 39, 479);
    }
    setcolor(yellow);
    outtextxy(300, 200, "Hz");
    // An existing file of the same name is replaced.
    write_file(dir / "vowel-001.png", "not a picture");

    ASSERT_TRUE(write_hard_copy());
    png_picture picture = read_png("vowel-001.png");
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_EQ(picture.colour_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(picture.palette.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(picture.palette[i].red, palette_colour(i).red) << i;
        EXPECT_EQ(picture.palette[i].green, palette_colour(i).green) << i;
        EXPECT_EQ(picture.palette[i].blue, palette_colour(i).blue) << i;
    }
    EXPECT_EQ(screen_difference(picture.indices, copy_screen()), "");

    cleardevice();
    ASSERT_TRUE(write_hard_copy());
    png_picture second = read_png("vowel-002.png");
    ASSERT_TRUE(second.read);
    EXPECT_EQ(screen_difference(second.indices, copy_screen()), "");
}

TEST_F(hard_copy_test, unwritable_hard_copy_is_reported_and_the_run_goes_on) {
    std::filesystem::create_directory(dir / "speech-001.png");
    EXPECT_FALSE(write_hard_copy());
    EXPECT_TRUE(write_hard_copy());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "speech-002.png"));
}

// A whole run off screen: one hard copy per page, each named on standard
// error, nothing of them on standard output.
TEST(hard_copy_run, every_page_leaves_a_numbered_hard_copy) {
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
