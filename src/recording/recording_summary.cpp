/*
 * Reduces a recording's frames to one record of statistics and writes that record as a line of a
 * table. summarise_frames gathers the voiced F0 in two units and the levels in one pass, then
 * statistics_of and percentile_of_sorted reduce them. summary_columns fixes the column order that
 * summary_header prints and summary_row must follow. A missing statistic travels as NaN and
 * becomes an empty field or null only when append_number writes it.
 */
#include "recording/recording_summary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "recording/table_numbers.hpp"
#include "recording/table_writer.hpp"

namespace {

constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

// Sorts the caller's vector in place. The sums are taken before the sort because rounding depends
// on the order of adding, and frame order is the documented one. With no values every field stays
// NaN; with one, only sd does.
f0_statistics statistics_of(std::vector<double>& values) {
    f0_statistics s{no_value, no_value, no_value, no_value, no_value, no_value, no_value};
    const std::size_t n = values.size();
    if (n == 0) return s;
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / static_cast<double>(n);
    if (n > 1) {
        double squares = 0;
        for (double v : values) squares += (v - s.mean) * (v - s.mean);
        // Divides by n - 1: for 100, 110 and 120 the mean is 110, the squares add up to 200 and sd
        // is the root of 100, which is 10.
        s.sd = std::sqrt(squares / static_cast<double>(n - 1));
    }
    std::sort(values.begin(), values.end());
    s.median = percentile_of_sorted(values, 50);
    s.p5 = percentile_of_sorted(values, 5);
    s.p95 = percentile_of_sorted(values, 95);
    s.min = values.front();
    s.max = values.back();
    return s;
}

// The absolute value treats jumps up and down alike. From 100 to 170 Hz is 0.77 octaves, within a
// quarter of 1, and counts; 100 to 160 Hz is 0.68 and does not. Both values must be above zero for
// the logarithm.
bool octave_jump(float from, float to) {
    const double octaves = std::fabs(std::log2(static_cast<double>(to) / static_cast<double>(from)));
    return std::fabs(octaves - 1.0) <= 0.25;
}

// The order must match the hz and st arrays in summary_row, or values land under the wrong names.
const char* const statistic_names[] = {"mean", "median", "sd", "p5", "p95", "min", "max"};

// A real of the summary: its shortest text, empty (null in JSON) for NaN.
void append_number(std::string& text, table_format format, double value) {
    if (std::isnan(value)) {
        if (format == table_format::jsonl) text += "null";
        return;
    }
    char digits[table_number_capacity];
    text.append(digits, write_real(digits, value));
}

void append_integer(std::string& text, std::int64_t value) {
    char digits[table_number_capacity];
    text.append(digits, write_integer(digits, value));
}

}  // namespace

// For 100, 110, 120, 140 and p = 95 the rank is 0.95 x 3 = 2.85, so the result is 120 + 0.85 x 20
// = 137. An empty vector would make size() - 1 wrap round, so callers test for it first.
double percentile_of_sorted(const std::vector<double>& sorted, double p) {
    const double rank = p / 100.0 * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(rank));
    // At p = 100 below is already the last index, and min keeps above from passing it.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double share = rank - static_cast<double>(below);
    return sorted[below] + share * (sorted[above] - sorted[below]);
}

recording_summary summarise_frames(const std::string& file, const std::vector<contour_frame>& frames,
                                   double frame_step_seconds) {
    recording_summary summary;
    summary.file = file;
    summary.frames = static_cast<std::int64_t>(frames.size());
    summary.duration_s = std::round(static_cast<double>(frames.size()) * frame_step_seconds * 1e6) / 1e6;
    std::vector<double> hz, st, decibels;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const contour_frame& frame = frames[i];
        // Comes before the voicing test, so the median level covers unvoiced frames too. Levels of
        // 0 are left out because their NaN would break the ordering std::sort relies on.
        if (frame.level > 0) decibels.push_back(level_decibels(frame.level));
        if (!frame.voiced) continue;
        hz.push_back(frame.f0);
        st.push_back(semitones_re_100_hz(frame.f0));
        // Only the frame directly before is compared, so an unvoiced gap between two voiced frames
        // hides any jump across it.
        if (i > 0 && frames[i - 1].voiced && octave_jump(frames[i - 1].f0, frame.f0)) ++summary.octave_jumps;
    }
    summary.voiced_fraction =
        frames.empty() ? no_value : static_cast<double>(hz.size()) / static_cast<double>(frames.size());
    summary.hz = statistics_of(hz);
    // Computed from the semitone values and not converted from the Hz results: 100 and 200 Hz have
    // a mean of 150 Hz, but 0 and 12 semitones have a mean of 6, which is about 141 Hz.
    summary.st = statistics_of(st);
    std::sort(decibels.begin(), decibels.end());
    summary.level_db_median = decibels.empty() ? no_value : percentile_of_sorted(decibels, 50);
    return summary;
}

std::vector<std::string> summary_columns() {
    std::vector<std::string> names = {"file", "duration_s", "frames", "voiced_fraction"};
    for (const char* unit : {"f0_", "f0_st_"})
        for (const char* statistic : statistic_names) names.push_back(std::string(unit) + statistic);
    names.push_back("level_db_median");
    names.push_back("octave_jumps");
    return names;
}

bool summary_format_of(const std::string& path, table_format& format) {
    auto ends_with = [&](const char* end) {
        const std::string tail = end;
        // The strict comparison refuses a path that is nothing but the extension. Case matters, so
        // ".CSV" is not recognised.
        return path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with(".csv")) format = table_format::csv;
    else if (ends_with(".tsv")) format = table_format::tsv;
    else if (ends_with(".jsonl")) format = table_format::jsonl;
    else return false;
    return true;
}

std::string summary_header(table_format format) {
    // A jsonl row carries its column names as keys, so it needs no header.
    if (format == table_format::jsonl) return "";
    std::string line;
    for (const std::string& name : summary_columns()) {
        if (!line.empty()) line += format == table_format::tsv ? '\t' : ',';
        line += name;
    }
    return line + "\n";
}

std::string summary_row(table_format format, const recording_summary& summary) {
    const std::vector<std::string> names = summary_columns();
    const double hz[] = {summary.hz.mean, summary.hz.median, summary.hz.sd, summary.hz.p5,
                         summary.hz.p95, summary.hz.min, summary.hz.max};
    const double st[] = {summary.st.mean, summary.st.median, summary.st.sd, summary.st.p5,
                         summary.st.p95, summary.st.min, summary.st.max};
    std::string text = format == table_format::jsonl ? "{" : "";
    const char separator = format == table_format::tsv ? '\t' : ',';
    std::size_t column = 0;
    // Must run exactly once before each value: it writes the separator and, for jsonl, the key,
    // then moves to the next column. A skipped or extra call would shift the keys after it.
    auto start = [&]() {
        if (column > 0) text += separator;
        if (format == table_format::jsonl) text += "\"" + names[column] + "\":";
        ++column;
    };
    start();
    text += table_field(format, summary.file);
    start();
    append_number(text, format, summary.duration_s);
    start();
    append_integer(text, summary.frames);
    start();
    append_number(text, format, summary.voiced_fraction);
    for (double value : hz) start(), append_number(text, format, value);
    for (double value : st) start(), append_number(text, format, value);
    start();
    append_number(text, format, summary.level_db_median);
    start();
    append_integer(text, summary.octave_jumps);
    return text + (format == table_format::jsonl ? "}\n" : "\n");
}
