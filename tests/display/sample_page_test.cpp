// The first page of the bundled sample, dot for dot, against a kept hard
// copy. To regenerate it on purpose (after a deliberate change of the page or
// of samples/korvel.cfg), run:
//     VELMARN_UPDATE_GOLDEN=1 ctest --test-dir <build> -R SamplePage
// On a mismatch the test writes <build>/sample_page_diff.png: the golden page
// dimmed, every differing dot in magenta-pink (255, 0, 128), a colour that
// the palette does not have.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/png_reader.hpp"
#include "support/process.hpp"

namespace {

// Runs the program on the bundled sample in a scratch directory and compares its first hard copy
// with the golden page by palette index, not by colour. In update mode the fresh page replaces the
// golden file before either is read. When any dot differs, the two decoded pictures go to the diff
// writer before the test reports the count.
const std::filesystem::path source_dir = VELMARN_SOURCE_DIR;

// Walks the golden page's size and indexes both pictures with it, so the caller must have checked
// that the sizes agree. A path that cannot be opened gives no picture and no failure.
void write_diff(const std::string& path, const png_picture& golden, const png_picture& page) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports its errors by jumping back here, so a failed write ends in this cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, golden.width, golden.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(golden.width) * 3);
    for (int y = 0; y < golden.height; ++y) {
        for (int x = 0; x < golden.width; ++x) {
            // Rows lie end to end: in a picture 640 dots wide, x 5 of row 2 is index 1285.
            std::size_t at = static_cast<std::size_t>(y) * golden.width + x;
            png_color colour = golden.palette[golden.indices[at]];
            png_byte* dot = &row[static_cast<std::size_t>(x) * 3];
            if (golden.indices[at] != page.indices[at]) {
                dot[0] = 255, dot[1] = 0, dot[2] = 128;
            } else {
                // A third of a channel is at most 85, so no dimmed dot can look like the 255 red
                // of a differing one.
                dot[0] = colour.red / 3, dot[1] = colour.green / 3, dot[2] = colour.blue / 3;
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

}  // namespace

TEST(SamplePage, FirstPageMatchesItsGoldenHardCopy) {
    scratch_dir dir;
    dir.write("speech.raw", read_file(source_dir / "samples" / "speech.raw"));
    dir.write("korvel.cfg", read_file(source_dir / "samples" / "korvel.cfg"));
    auto result = run_velmarn({"speech.raw", "korvel.cfg", "speech.txt"}, in_dir(dir.path()));
    ASSERT_EQ(result.status, 0) << result.out;

    const auto golden_path = source_dir / "tests" / "display" / "golden" / "speech-001.png";
    if (std::getenv("VELMARN_UPDATE_GOLDEN")) {
        // Throws if the run left no page, which fails the test.
        std::filesystem::copy_file(dir / "speech-001.png", golden_path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    png_picture golden = read_png(golden_path.string());
    png_picture page = read_png((dir / "speech-001.png").string());
    ASSERT_TRUE(golden.read) << golden_path << " missing; run with VELMARN_UPDATE_GOLDEN=1";
    ASSERT_TRUE(page.read);
    // These must stop the test, since the loop below and the diff use the golden page's measures
    // for both pictures.
    ASSERT_EQ(page.width, golden.width);
    ASSERT_EQ(page.height, golden.height);
    ASSERT_EQ(page.palette.size(), golden.palette.size());

    long differing = 0;
    // Each comparison adds 0 or 1.
    for (std::size_t i = 0; i < golden.indices.size(); ++i) differing += golden.indices[i] != page.indices[i];
    if (differing) write_diff("sample_page_diff.png", golden, page);
    EXPECT_EQ(differing, 0) << "dots differ; see sample_page_diff.png in the test's working directory";
}
