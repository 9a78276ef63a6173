// The corpus report: one HTML page (index.html) for a browser, opened
// straight from disk.
//
// Its data are inline (a script element of JSON), so nothing is fetched: a
// table of the recordings' summaries, sortable by any column (a click on
// its header, again for the other order) and filtered by a text that the
// file's name must hold, led by the recordings most likely to need a look
// (the most octave jumps, then the lowest voiced fraction). A click on a row
// opens that recording's overview picture (an SVG beside the page) with its
// audio under it; while the audio plays a cursor moves over the picture's
// row at the time played. Plain HTML, CSS and a small script of its own.
#pragma once

#include <string>
#include <vector>

#include "plot/overview_plot.hpp"
#include "recording/recording_summary.hpp"

struct report_entry {
    recording_summary summary;
    std::string overview;  // the overview picture, relative to the report's folder
    std::string audio;     // the audio, relative to the report's folder (or a relative link out of it)
    overview_layout layout;  // where the overview's rows stand, for the cursor
};

// The entries as the page's inline JSON (an array of objects), safe inside a
// script element.
std::string report_data_json(const std::vector<report_entry>& entries);

// The page's text.
std::string corpus_report_page(const std::vector<report_entry>& entries, const std::string& title);

// Writes DIR/index.html (a fresh file renamed into place); "" or why not.
std::string write_corpus_report(const std::string& folder, const std::vector<report_entry>& entries);
