/*
 * Turns a drawn cairo image surface into a 4-bit palette PNG on an open stream. write_png_page
 * maps each pixel to a palette index, builds the colour table by asking for the colour of each
 * index in turn, and hands both to write_indices, which makes the libpng calls. The two mapping
 * functions must keep the same index layout: greys first, then the red, then the mixes. A libpng
 * fault comes back from write_indices as false and leaves write_png_page as a message; the stream
 * is neither flushed nor closed here.
 */
#include "plot/png_page.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <vector>

#include "plot/plot_settings.hpp"

namespace {

constexpr int grey_levels = png_grey_levels;
constexpr int mixed_greys = 3;
// With n mixes the palette holds red at coverage k / (n + 1) for k from 1 to n.
constexpr int mixes = 1;  // the red at a half
constexpr int red_index = grey_levels;
constexpr int first_mixed = red_index + 1;
// Must stay at 16 or less, as write_indices stores each index in 4 bits.
constexpr int palette_size = first_mixed + mixes * mixed_greys;

int grey_of(int level, int levels) { return static_cast<int>(std::lround(level * 255.0 / (levels - 1))); }

// Undoes grey_of: with 3 levels the greys are 0, 128 and 255, and 128 * 2 / 255 = 1.004 rounds
// back to 1. The clamp keeps the level in range when the caller's estimate overshoots.
int level_of(double grey, int levels) {
    return static_cast<int>(std::lround(std::clamp(grey, 0.0, 255.0) * (levels - 1) / 255.0));
}

// Where a write fails: libpng calls this, which leaves through png_error.
void write_data(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) png_error(png, "cannot write the picture");
}

void flush_data(png_structp) {}

// An error handler of libpng must not return, so this jumps to the setjmp in write_indices.
void fault_handler(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }

void warning_handler(png_structp, png_const_charp) {}

// The libpng calls, alone in a function whose locals are all plain, since
// a fault comes back by longjmp.
bool write_indices(std::FILE* file, int width, int height, png_bytepp lines, const png_color* palette) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fault_handler, warning_handler);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Set before the calls that write, since the handler jumps to this buffer; both structs are
    // freed on that path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, write_data, flush_data);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, palette_size);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_mem_level(png, 9);
    png_write_info(png, info);
    // The lines hold one index a byte, which libpng packs two to a byte. This follows
    // png_write_info, which sets the bit depth packing relies on.
    png_set_packing(png);
    png_write_image(png, lines);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int page_palette_size() { return palette_size; }

std::uint8_t page_palette_index(int red, int green, int blue) {
    // An exact grey has coverage 0 and would get the same index below; this only skips the
    // arithmetic.
    if (red == green && green == blue) return static_cast<std::uint8_t>(level_of(green, grey_levels));
    // A grey g under the red at coverage a: red = a 214 + (1 - a) g and
    // green = a 32 + (1 - a) g, so red - green = a (214 - 32).
    const double coverage = std::clamp((red - (green + blue) / 2.0) / (contour_red - contour_green), 0.0, 1.0);
    // Coverage under a quarter counts as grey and from three quarters as full red. The pixel (235,
    // 144, 144) gives 91 / 182 = 0.5, so mix 1.
    const auto mix = static_cast<int>(std::lround(coverage * (mixes + 1)));
    if (mix == 0) return static_cast<std::uint8_t>(level_of((red + green + blue) / 3.0, grey_levels));
    if (mix > mixes) return red_index;
    const double a = static_cast<double>(mix) / (mixes + 1);
    // Solves the green equation for the grey beneath: (144 - 16) / 0.5 = 256, clamped to white,
    // level 2. The divisor is never 0, as mix is at most mixes here.
    const double under = ((green + blue) / 2.0 - a * contour_green) / (1 - a);
    return static_cast<std::uint8_t>(first_mixed + (mix - 1) * mixed_greys + level_of(under, mixed_greys));
}

void page_palette_colour(int index, std::uint8_t rgb[3]) {
    if (index < 0 || index >= palette_size) {
        rgb[0] = rgb[1] = rgb[2] = 0;
    } else if (index < grey_levels) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>(grey_of(index, grey_levels));
    } else if (index == red_index) {
        rgb[0] = contour_red, rgb[1] = contour_green, rgb[2] = contour_blue;
    } else {
        // Reverses the index arithmetic of page_palette_index: the quotient gives the coverage,
        // the remainder the grey level.
        const int mix = (index - first_mixed) / mixed_greys + 1;
        const double a = static_cast<double>(mix) / (mixes + 1);
        const int grey = grey_of((index - first_mixed) % mixed_greys, mixed_greys);
        const unsigned char red[3] = {contour_red, contour_green, contour_blue};
        for (int k = 0; k < 3; ++k) rgb[k] = static_cast<std::uint8_t>(std::lround(a * red[k] + (1 - a) * grey));
    }
}

std::string write_png_page(std::FILE* file, cairo_surface_t* surface) {
    // Finishes pending drawing, so that the pixels read below are complete.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0) return "cannot draw the picture";
    std::vector<png_byte> indices(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::vector<png_bytep> lines(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may be more than four times the width, so rows are found by
        // it.
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        png_bytep line = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        lines[static_cast<std::size_t>(y)] = line;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[x];
            line[x] = page_palette_index(static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                                         static_cast<int>(p & 0xff));
        }
    }
    std::vector<png_color> palette(static_cast<std::size_t>(palette_size));
    for (int i = 0; i < palette_size; ++i) {
        std::uint8_t rgb[3];
        page_palette_colour(i, rgb);
        palette[static_cast<std::size_t>(i)] = png_color{rgb[0], rgb[1], rgb[2]};
    }
    if (!write_indices(file, width, height, lines.data(), palette.data())) return "cannot write the picture";
    return "";
}
