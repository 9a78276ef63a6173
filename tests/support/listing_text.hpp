// The texts the end-to-end tests write and read: condition files, and the
// result listing's column header and rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// The line that ends the listing's header; one row per line follows it.
inline const std::string column_header = "Frame  Ampl Pitch  C_MAX      k1\n";

// A condition file of the nine items in order, lengths in milliseconds as
// the file gives them.
inline std::string condition_text(int sample_freq, int min_pitch, int max_pitch, const std::string& frame_ms,
                                  const std::string& window_ms, int dots_per_frame, int ampl_thres, int lpc_order) {
    return "/ test conditions\nSample Freq  = " + std::to_string(sample_freq) + "\nMin. Pitch   = " +
           std::to_string(min_pitch) + "\nMax. Pitch   = " + std::to_string(max_pitch) + "\nFrame Length = " +
           frame_ms + "\nWindowLength = " + window_ms + "\nDots/Frame   = " + std::to_string(dots_per_frame) +
           "\nVoiced Thres = 0.8\nAmpl. Thres  = " + std::to_string(ampl_thres) +
           "\nLPC Order    = " + std::to_string(lpc_order) + "\n";
}

// The rows of a listing, the header cut off; npos-safe: "<no header>" when
// the header is missing.
inline std::string listing_rows(const std::string& listing) {
    const std::size_t at = listing.find(column_header);
    return at == std::string::npos ? "<no header>" : listing.substr(at + column_header.size());
}

// The number of rows, 0 when the header is missing.
inline std::size_t listing_row_count(const std::string& listing) {
    const std::size_t at = listing.find(column_header);
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::count(listing.begin() + static_cast<long>(at + column_header.size()),
                                               listing.end(), '\n'));
}
