// Reads a hard copy back with libpng: its size, palette and colour indices.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Loads a PNG into memory as palette entries and one index byte a dot. read_png opens the file and
// hands it to read_png_file, which copies the header fields and palette before it decodes the
// rows. A file that cannot be opened leaves the defaults, while a fault during decoding leaves
// read false with whatever was filled in by then, so check read first.
struct png_picture {
    bool read = false;
    int width = 0, height = 0, colour_type = -1, bit_depth = 0;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> indices;  // one byte a dot, row by row
};

// libpng reports faults by longjmp; a fault only leaks the row pointers.
inline bool read_png_file(std::FILE* file, png_picture& picture) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    picture.colour_type = png_get_color_type(png, info);
    picture.bit_depth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count)) picture.palette.assign(colours, colours + count);
    // Spreads dots of 1, 2 or 4 bits to a byte each, so a row 640 dots wide at 4 bits fills 640
    // bytes, not 320. It must precede png_read_update_info to take effect; bit_depth above keeps
    // the file's own value.
    png_set_packing(png);
    png_read_update_info(png, info);
    picture.indices.resize(static_cast<std::size_t>(picture.width) * picture.height);
    std::vector<png_bytep> rows(picture.height);
    // libpng decodes straight into indices through these pointers, so the vector must not be
    // resized before png_read_image is done.
    for (int y = 0; y < picture.height; ++y) rows[y] = picture.indices.data() + y * picture.width;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

inline png_picture read_png(const std::string& path) {
    png_picture picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return picture;
    picture.read = read_png_file(file, picture);
    std::fclose(file);
    return picture;
}
