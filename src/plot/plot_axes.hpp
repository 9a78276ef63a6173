// The axes of the overview: tick values chosen for a range, and the text of
// its labels, drawn with cairo's text in DejaVu Sans.
#pragma once

#include <string>
#include <vector>

#include <cairo.h>

// The tick step of a time axis of that many seconds: the smallest of 0.1,
// 0.2, 0.5, 1, 2, 5, 10, ... s that gives at most 10 steps.
double time_tick_step(double seconds);

// The ticks of a logarithmic F0 axis from low to high Hz: in Hz, the
// values of 1, 1.5, 2, 3, 5, 7 x 10^k in the range; in semitones re 100 Hz,
// the multiples of 6 (or 12 when there are more than 8).
std::vector<double> hz_ticks(double low, double high);
std::vector<double> semitone_ticks(double low, double high);

// A number's label: at most the digits the step needs ("1.5", "12").
std::string tick_label(double value, double step);

// Valid UTF-8 of text: each byte that starts no well-formed sequence
// replaced by U+FFFD, so that cairo draws every name it is given.
std::string valid_utf8(const std::string& text);

enum class text_anchor { left, centre, right };
// Draws text with its baseline at y, anchored at x, in the current colour.
void draw_label(cairo_t* cr, const std::string& text, double x, double y, text_anchor anchor);
