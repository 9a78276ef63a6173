/*
 * Chooses tick values for time and F0 axes, formats them, and draws text at an anchor. Tick
 * functions return plain numbers, leaving their placement to the caller. Text to be drawn first
 * passes through the UTF-8 repair, and the font, size and colour are whatever the cairo context
 * already holds.
 */
#include "plot/plot_axes.hpp"

#include <cmath>
#include <cstdio>

double time_tick_step(double seconds) {
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
    for (double step : steps)
        if (seconds / step <= 10.0 + 1e-9) return step;
    // Past 6000 s the step stays 600, so 12000 s gets 20 steps.
    return 600;
}

std::vector<double> hz_ticks(double low, double high) {
    std::vector<double> ticks;
    for (double decade = 10; decade <= 10000; decade *= 10)
        for (double mantissa : {1.0, 1.5, 2.0, 3.0, 5.0, 7.0}) {
            const double value = mantissa * decade;
            if (value >= low && value <= high) ticks.push_back(value);
        }
    return ticks;
}

std::vector<double> semitone_ticks(double low, double high) {
    // Needs low above 0. For 60 to 600 Hz this gives about -8.8 to 31.0, under 7 steps of 6, so
    // the ticks run from -6 to 30.
    const double st_low = 12 * std::log2(low / 100), st_high = 12 * std::log2(high / 100);
    double step = 6;
    if ((st_high - st_low) / step > 8) step = 12;
    std::vector<double> ticks;
    for (double st = std::ceil(st_low / step) * step; st <= st_high; st += step) ticks.push_back(st);
    return ticks;
}

std::string tick_label(double value, double step) {
    char text[32];
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string label = text;
    // Rounding -0.04 to one decimal gives "-0.0", and ceil in semitone_ticks can yield a negative
    // zero; "-0.5" keeps its sign.
    if (label[0] == '-' && label.find_first_not_of("-0.") == std::string::npos) label.erase(0, 1);  // no "-0.0"
    return label;
}

std::string valid_utf8(const std::string& text) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        // The length test comes first so that the reads of following bytes below stay inside the
        // text.
        bool good = length > 0 && i + static_cast<std::size_t>(length) <= n && c != 0xc0 && c != 0xc1 && c < 0xf5;
        for (int k = 1; good && k < length; ++k) good = (s[i + static_cast<std::size_t>(k)] & 0xc0) == 0x80;
        if (good && length == 3) {
            const unsigned next = s[i + 1];
            good = !(c == 0xe0 && next < 0xa0) && !(c == 0xed && next >= 0xa0);  // overlong, surrogates
        }
        if (good && length == 4) {
            const unsigned next = s[i + 1];
            good = !(c == 0xf0 && next < 0x90) && !(c == 0xf4 && next >= 0x90);
        }
        // Replacing NUL as well keeps c_str() in draw_label from ending the text early.
        if (good && c >= 0x20 && c != 0x7f) {
            out.append(text, i, static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
        } else {
            out += "\xef\xbf\xbd";  // controls too: nothing a title can show
            // A bad byte advances by one only, so a valid character right after a broken sequence
            // survives.
            i += good ? static_cast<std::size_t>(length) : 1;
        }
    }
    return out;
}

void draw_label(cairo_t* cr, const std::string& text, double x, double y, text_anchor anchor) {
    const std::string shown = valid_utf8(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, shown.c_str(), &extents);
    double left = x;
    if (anchor == text_anchor::centre) left = x - extents.x_advance / 2;
    if (anchor == text_anchor::right) left = x - extents.x_advance;
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, shown.c_str());
    // cairo_show_text leaves a current point after the text; clearing it keeps the next path from
    // starting there.
    cairo_new_path(cr);
}
