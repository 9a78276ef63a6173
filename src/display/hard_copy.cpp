#include "display/hard_copy.hpp"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "display/graphics.hpp"

namespace {

std::string base_name = "velmarn";
int hard_copies_written = 0;

// libpng reports faults by longjmp; the rows are prepared before setjmp so
// that nothing with a destructor lives across it.
bool write_png_rows(std::FILE* file, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_width, screen_height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) {
        rgb_colour c = palette_colour(i);
        colours[i] = {c.red, c.green, c.blue};
    }
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string hard_copy_base_name(const char* data_file_name) {
    std::string name = data_file_name ? data_file_name : "";
    std::string::size_type slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string::size_type dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? "velmarn" : name;
}

std::string hard_copy_file_name(const std::string& base, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "-%03d.png", number);
    return base + digits;
}

void name_hard_copies(const char* data_file_name) {
    base_name = hard_copy_base_name(data_file_name);
    hard_copies_written = 0;
}

bool write_hard_copy() {
    std::string file_name = hard_copy_file_name(base_name, ++hard_copies_written);
    bool written = write_screen_png(file_name.c_str());
    if (written)
        std::fprintf(stderr, "velmarn: hard copy %s\n", file_name.c_str());
    else
        std::fprintf(stderr, "velmarn: cannot write hard copy %s\n", file_name.c_str());
    return written;
}

bool write_screen_png(const char* path) {
    // Two dots a byte, the left one in the high half.
    static png_byte packed[screen_height][screen_width / 2];
    static png_bytep rows[screen_height];
    const std::uint8_t* dots = screen_dots();
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; x += 2) {
            const std::uint8_t* pair = dots + y * screen_width + x;
            packed[y][x / 2] = static_cast<png_byte>((pair[0] << 4) | (pair[1] & 15));
        }
        rows[y] = packed[y];
    }
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = write_png_rows(file, rows);
    if (std::fclose(file) != 0) written = false;
    return written;
}

bool is_hard_copy_name(const std::string& base, const std::string& file_name) {
    const std::string prefix = base + "-";
    const std::string suffix = ".png";
    if (file_name.size() < prefix.size() + 3 + suffix.size()) return false;
    if (file_name.compare(0, prefix.size(), prefix) != 0) return false;
    if (file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (std::size_t i = prefix.size(); i < file_name.size() - suffix.size(); ++i)
        if (file_name[i] < '0' || file_name[i] > '9') return false;
    return true;
}
