// The graphics operations the display draws with, in the manner of the
// classic BGI library: one 640 x 480 screen of colour indices (the default
// 16-colour palette), a current colour and a current position.
//
// The screen lives in memory; an adapter shows it (a window) or writes it as
// PNG hard copies at every key wait (off screen). Drawing before initgraph, or
// after closegraph, prints the library's own message and ends with status 255.
#pragma once

#include <cstdint>

#include "base/cancellation.hpp"

constexpr int screen_width = 640;
constexpr int screen_height = 480;

// Colour indices of the default palette used by the display.
constexpr int black = 0;
constexpr int yellow = 14;
constexpr int white = 15;

// Writes the driver number of the adapter found (9, a 640 x 480 VGA screen,
// for both the window and the off-screen adapter) and its mode.
void detectgraph(int* graph_driver, int* graph_mode);

// Starts graphics with the adapter detectgraph chose: the screen cleared,
// colour 15, current position (0, 0). driver_path is accepted and unused.
void initgraph(int* graph_driver, int* graph_mode, const char* driver_path);

// Later lines and text use colour (0..15).
void setcolor(int colour);

// Draws text in the 8 x 8 font with its top-left corner at (x, y), 8 dots per
// character; only the glyphs' set dots are painted, so the same text drawn in
// colour 0 erases it exactly. The current position does not move.
void outtextxy(int x, int y, const char* text);

// Draws the four edges of the rectangle, corners included, in the current
// colour; dots off the screen are clipped.
void rectangle(int left, int top, int right, int bottom);

// Draws a one-dot line from (x1, y1) to (x2, y2), both end points included,
// in the current colour; dots off the screen are clipped. The current
// position does not move.
void line(int x1, int y1, int x2, int y2);

// Sets the current position.
void moveto(int x, int y);

// Draws a line from the current position to (x, y), both end points included,
// and makes (x, y) the current position.
void lineto(int x, int y);

// Sets every dot to colour 0 and the current position to (0, 0).
void cleardevice();

// Ends graphics (the window closes); nothing happens when none was started.
void closegraph();

// Waits for one key and returns its code. Off screen: first writes the page's
// hard copy; then reads one byte of standard input (one key without echo on a
// terminal), returning at once at end of input. The token of
// set_key_wait_cancellation, once cancelled, ends the program at the wait.
int getch();

// --- beyond the classic library: inspection and hard copies ---------------

// The title a window is given when initgraph opens one.
void set_display_title(const char* title);

// Starts graphics on the in-memory screen alone, never a window and with no
// end hook: for programs that draw pages to write them (write_screen_png),
// not to show them. The screen is cleared, colour 15, position (0, 0).
void start_offscreen_graphics();

// Whether initgraph has started graphics (and closegraph not ended them).
bool graphics_started();

// The colour index of a dot; 0 for dots off the screen.
int getpixel(int x, int y);

// The whole screen, screen_width * screen_height colour indices, row by row.
const std::uint8_t* screen_dots();

// The RGB colour of a palette index.
struct rgb_colour { std::uint8_t red, green, blue; };
rgb_colour palette_colour(int colour);

// Hard copies are named after the data file's base name without its
// extension and their number in the run: speech.raw gives speech-001.png, ...
void name_hard_copies(const char* data_file_name);

// Writes the screen as the next numbered hard copy and names it on standard
// error, followed by waiting_for when given ("; press a key to end"). A hard
// copy that cannot be written ends the run: its cause on standard error,
// "** Error to write <name> **", status 1, and no partial file left.
void write_hard_copy(const char* waiting_for = nullptr);

// The run's token that every key wait answers (null: none, as at the start).
void set_key_wait_cancellation(const cancellation_token* cancel);

// Whether the coming key wait ends the run (the page's prompt says EXIT).
void note_key_wait(bool ends_run);
bool key_wait_ends_run();

// Writes the screen as a 640 x 480 palette PNG at path (opened as it is:
// callers that must not write through a link write a fresh name and rename).
bool write_screen_png(const char* path);
