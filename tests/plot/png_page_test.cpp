// A PNG page through libpng: the palette maps each of its colours to
// itself, a page read back has every grey within half a step and the
// contour's red exact, and a write fault is a message, not a crash.
#include "plot/png_page.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plot/plot_settings.hpp"

namespace {

TEST(PngPage, EveryPaletteColourMapsToItself) {
    ASSERT_LE(page_palette_size(), 16);  // a 4-bit palette
    for (int index = 0; index < page_palette_size(); ++index) {
        // Index to colour and back must return the same index, so two entries with the same colour
        // would fail here.
        std::uint8_t rgb[3];
        page_palette_colour(index, rgb);
        EXPECT_EQ(page_palette_index(rgb[0], rgb[1], rgb[2]), index) << index;
    }
    std::uint8_t rgb[3];
    page_palette_colour(page_palette_index(contour_red, contour_green, contour_blue), rgb);
    EXPECT_EQ(rgb[0], contour_red);
    EXPECT_EQ(rgb[1], contour_green);
    EXPECT_EQ(rgb[2], contour_blue);
}

// Every grey in a row, then the red, on a surface of 257 x 2.
cairo_surface_t* test_surface() {
    // The caller destroys the surface. Each RGB24 pixel is a native 32-bit word with red in bits
    // 16 to 23, green in 8 to 15 and blue in 0 to 7. The width is 256 greys plus one red pixel.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 257, 2);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride is in bytes and may exceed 257 * 4, so a row is located in bytes before the cast
    // to words.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 257; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                x < 256 ? (x << 16 | x << 8 | x) : (std::uint32_t{contour_red} << 16 | contour_green << 8 | contour_blue);
    cairo_surface_mark_dirty(surface);
    return surface;
}

TEST(PngPage, APageReadsBackAsAPaletteOfGreysAndTheRed) {
    // mkstemp puts the real name into this array, which the reading and the removal below then
    // use.
    char path[] = "/tmp/png_page_testXXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    std::FILE* file = fdopen(descriptor, "wb");
    cairo_surface_t* surface = test_surface();
    EXPECT_EQ(write_png_page(file, surface), "");
    cairo_surface_destroy(surface);
    std::fclose(file);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path)) << image.message;
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
    EXPECT_LE(image.colormap_entries, 16u);
    ASSERT_EQ(image.width, 257u);
    ASSERT_EQ(image.height, 2u);
    // Set only after the stored format has been checked, and before the buffer is sized:
    // PNG_IMAGE_SIZE depends on it, here 257 * 2 * 3 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    std::remove(path);
    // The bound is half the distance between grey levels, rounded up. With 15 levels, say, 255 /
    // 14 gives 18 and the bound is 9.
    const int half_step = (255 / (png_grey_levels - 1) + 1) / 2;
    for (int y = 0; y < 2; ++y) {
        const png_byte* line = pixels.data() + y * 257 * 3;
        for (int x = 0; x < 256; ++x) {
            EXPECT_EQ(line[3 * x], line[3 * x + 1]) << x;
            EXPECT_EQ(line[3 * x], line[3 * x + 2]) << x;
            EXPECT_LE(std::abs(line[3 * x] - x), half_step) << x;
        }
        EXPECT_EQ(line[3 * 256], contour_red);
        EXPECT_EQ(line[3 * 256 + 1], contour_green);
        EXPECT_EQ(line[3 * 256 + 2], contour_blue);
    }
}

TEST(PngPage, AFullDeviceIsAFaultToReport) {
    std::FILE* file = std::fopen("/dev/full", "wb");
    if (!file) GTEST_SKIP() << "no /dev/full";
    // Without a buffer the device's refusal reaches write_png_page itself; buffered bytes might
    // fail only at fclose, after the result was checked.
    std::setvbuf(file, nullptr, _IONBF, 0);
    cairo_surface_t* surface = test_surface();
    EXPECT_EQ(write_png_page(file, surface), "cannot write the picture");
    cairo_surface_destroy(surface);
    std::fclose(file);
}

}  // namespace
