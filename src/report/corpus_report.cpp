/*
 * Turns the recordings' entries into a JSON array and writes the finished page into a folder. The
 * array grows by appending to one string, and the page's script reads it back by member name and,
 * for the layout, by position, so names and order here must change together with that script. The
 * page goes through a table_file, which is created first and committed last.
 */
#include "report/corpus_report.hpp"

#include <cmath>
#include <cstdio>

#include "recording/table_numbers.hpp"
#include "recording/table_writer.hpp"

namespace {

void append_json_number(std::string& out, double value) {
    // JSON has no form for NaN or infinity. null keeps the array parseable; the script shows it as
    // an empty cell, and a header click sorts it last in either direction.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char digits[table_number_capacity];
    out.append(digits, write_real(digits, value));
}

void append_field(std::string& out, const char* name, double value) {
    // The leading comma means another member must already stand before this one; the name goes in
    // unescaped.
    out += ",\"";
    out += name;
    out += "\":";
    append_json_number(out, value);
}

void append_entry(std::string& out, const report_entry& entry) {
    const recording_summary& s = entry.summary;
    out += "{\"file\":";
    append_json_string(out, s.file, true);
    out += ",\"overview\":";
    append_json_string(out, entry.overview, true);
    out += ",\"audio\":";
    append_json_string(out, entry.audio, true);
    append_field(out, "duration_s", s.duration_s);
    append_field(out, "frames", static_cast<double>(s.frames));
    append_field(out, "voiced_fraction", s.voiced_fraction);
    append_field(out, "f0_median", s.hz.median);
    append_field(out, "f0_p5", s.hz.p5);
    append_field(out, "f0_p95", s.hz.p95);
    append_field(out, "f0_st_sd", s.st.sd);
    append_field(out, "level_db_median", s.level_db_median);
    append_field(out, "octave_jumps", static_cast<double>(s.octave_jumps));
    const overview_layout& l = entry.layout;
    // The script reads these by position: 0 is the width, 1 the height, 5 the row height and 7 the
    // seconds in a row.
    out += ",\"layout\":[";
    append_json_number(out, l.width);
    for (double value : {l.height, l.plot_left, l.plot_width, l.first_row_top, l.row_height, l.rows_height,
                         l.row_seconds}) {
        out += ',';
        append_json_number(out, value);
    }
    out += "]}";
}

}  // namespace

std::string report_data_json(const std::vector<report_entry>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ",\n";
        append_entry(out, entries[i]);
    }
    return out + "]";
}

std::string write_corpus_report(const std::string& folder, const std::vector<report_entry>& entries) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += "index.html";
    table_file file;
    std::string why = file.create(path);
    if (!why.empty()) return why;
    const std::string page = corpus_report_page(entries, "Velmarn report");
    std::fwrite(page.data(), 1, page.size(), file.stream());
    return file.commit();
}
