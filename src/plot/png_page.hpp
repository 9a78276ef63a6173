// A PNG page of an overview, written through libpng as a palette image of
// 4 bits a pixel instead of cairo's 24-bit writer: a sixth of the bytes
// before any compression, and few distinct values for deflate.
//
// The page holds only greys (the paper, the waveform, the spectrogram's
// levels, the text) and the contour's red over them, so the palette is
// built for exactly that: png_grey_levels greys from black to white, the
// red itself, and the red at a half over white, mid grey and black (the
// edges of the dots where they are smoothed). Every pixel is mapped to the
// nearest of those.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <cairo.h>

// The palette index of a pixel (red, green, blue in 0..255).
std::uint8_t page_palette_index(int red, int green, int blue);
// The colour of a palette index (red, green, blue); 0 0 0 past the palette.
void page_palette_colour(int index, std::uint8_t rgb[3]);
// How many entries the palette has.
int page_palette_size();

// Writes a cairo image surface (CAIRO_FORMAT_RGB24) to file as a palette
// PNG; "" or why not.
std::string write_png_page(std::FILE* file, cairo_surface_t* surface);
