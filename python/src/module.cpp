// velmarn._velmarn: the analysis of velmarn-batch for Python.
//
// The settings arrive as keyword and text pairs and go through the recording
// library's settings table, as velmarn-batch's options do: the same checks
// and messages, the settings named by their keywords. The module links the
// recording library alone (no thread pool, no option parser). The analysis
// runs without the GIL: the caller's samples are read in place when they are
// 16-bit mono at their analysis rate, and otherwise converted (mixed, scaled,
// resampled) exactly as velmarn-batch converts a file of them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/cancellation.hpp"
#include "base/version.hpp"
#include "condition/analysis_condition.hpp"
#include "recording/audio_source.hpp"
#include "recording/frame_method.hpp"
#include "recording/recording_conditions.hpp"
#include "recording/recording_settings.hpp"
#include "recording/signal_analysis.hpp"
#include "recording/table_writer.hpp"
#include "recording/recording_summary.hpp"
#include "plot/overview_plot.hpp"

namespace py = pybind11;

namespace {

struct parsed_options {
    recording_settings options;
    const frame_method* method = nullptr;
};

using setting_pairs = std::vector<std::pair<std::string, std::string>>;

// Sets each named setting from its text through the settings table and
// weighs them together; ValueError with the table's message when refused,
// TypeError for a name the call does not take.
parsed_options parse_settings(const setting_pairs& pairs, bool files) {
    settings_reader reader;
    reader.settings.names = setting_names::keywords;
    for (const auto& [name, text] : pairs) {
        const setting_entry* entry = find_setting(name, setting_names::keywords);
        if (!entry || entry->use == setting_use::batch_only || (entry->use == setting_use::files_only && !files))
            throw py::type_error("unknown condition '" + name + "'");
        std::string refusal = give_setting(reader, *entry, text);
        if (!refusal.empty()) throw py::value_error(refusal);
    }
    std::string refusal = finish_settings(reader);
    if (!refusal.empty()) throw py::value_error(refusal);
    parsed_options parsed;
    parsed.options = reader.settings;
    parsed.method = find_frame_method(parsed.options.method);
    if (!parsed.method) throw py::value_error("unknown method '" + parsed.options.method + "'");
    return parsed;
}

template <typename T>
py::array_t<T> column(std::size_t count) {
    return py::array_t<T>(static_cast<py::ssize_t>(count));
}

// The table's columns as NumPy arrays (f0 in single precision, as the
// contour is computed, NaN where not voiced).
py::dict table_columns(const analysis_condition_record& condition, const std::vector<frame_row>& rows) {
    const std::size_t n = rows.size();
    auto frame = column<std::int64_t>(n);
    auto time = column<double>(n);
    auto f0 = column<float>(n);
    auto voiced = column<bool>(n);
    auto level = column<std::int32_t>(n);
    auto c_max = column<float>(n);
    auto k1 = column<float>(n);
    auto frame_out = frame.mutable_unchecked<1>();
    auto time_out = time.mutable_unchecked<1>();
    auto f0_out = f0.mutable_unchecked<1>();
    auto voiced_out = voiced.mutable_unchecked<1>();
    auto level_out = level.mutable_unchecked<1>();
    auto c_max_out = c_max.mutable_unchecked<1>();
    auto k1_out = k1.mutable_unchecked<1>();
    for (std::size_t i = 0; i < n; ++i) {
        const frame_row& row = rows[i];
        const auto at = static_cast<py::ssize_t>(i);
        frame_out(at) = row.frame;
        time_out(at) = frame_time(condition, row.frame - 1);
        f0_out(at) = row.voiced ? row.f0 : std::numeric_limits<float>::quiet_NaN();
        voiced_out(at) = row.voiced;
        level_out(at) = row.level;
        c_max_out(at) = row.c_max;
        k1_out(at) = row.k1;
    }
    py::dict table;
    table["frame"] = frame;
    table["time"] = time;
    table["f0"] = f0;
    table["voiced"] = voiced;
    table["level"] = level;
    table["c_max"] = c_max;
    table["k1"] = k1;
    return table;
}

// What one analysis leaves for the table, made without the GIL.
struct analysis_outcome {
    std::string refusal;  // a condition refused: ValueError
    std::string fault;    // the signal could not be read or analysed: RuntimeError
    analysis_condition_record condition;
    std::vector<frame_row> rows;
};

void analyse_held(const parsed_options& parsed, int rate, const std::int16_t* samples, std::int64_t count,
                  analysis_outcome& out) {
    out.refusal = signal_conditions(parsed.options, rate, samples, count, out.condition);
    if (!out.refusal.empty()) return;
    out.fault = analyse_signal(*parsed.method, out.condition, method_settings_of(parsed.options), samples, count,
                               out.rows);
}

// Reads a started source whole at rate and analyses it.
void analyse_source(const parsed_options& parsed, audio_source& source, analysis_outcome& out) {
    const int rate = analysis_rate(parsed.options, source.format().rate);
    out.fault = source.start(rate);
    if (!out.fault.empty()) return;
    std::vector<std::int16_t> samples;
    out.fault = read_whole_signal(source, samples);
    if (!out.fault.empty()) return;
    if (samples.empty()) {
        out.fault = "no audio samples";
        return;
    }
    analyse_held(parsed, rate, samples.data(), static_cast<std::int64_t>(samples.size()), out);
}

py::dict finish(const analysis_outcome& out, const std::string& prefix) {
    if (!out.refusal.empty()) throw py::value_error(prefix + out.refusal);
    if (!out.fault.empty()) throw std::runtime_error(prefix + out.fault);
    return table_columns(out.condition, out.rows);
}

py::dict analyse_samples(py::buffer samples, int rate, const setting_pairs& settings) {
    parsed_options parsed = parse_settings(settings, false);
    py::buffer_info view = samples.request();
    if (view.ndim != 1 && view.ndim != 2) throw py::value_error("samples must be one- or two-dimensional");
    memory_sample type;
    if (view.format == py::format_descriptor<std::int16_t>::format() && view.itemsize == 2) type = memory_sample::int16;
    else if (view.format == py::format_descriptor<float>::format() && view.itemsize == 4) type = memory_sample::float32;
    else if (view.format == py::format_descriptor<double>::format() && view.itemsize == 8) type = memory_sample::float64;
    else throw py::value_error("samples must be int16, float32 or float64");
    const std::int64_t frames = view.shape[0];
    const std::int64_t channels = view.ndim == 2 ? view.shape[1] : 1;
    if (view.strides.back() != view.itemsize || (view.ndim == 2 && view.strides[0] != channels * view.itemsize))
        throw py::value_error("samples must be C-contiguous");
    if (channels < 1 || channels > 1024) throw py::value_error("samples must have 1 to 1024 channels");
    if (rate < 1 || rate > 1000000) throw py::value_error("rate takes the samples' rate in Hz, not " + std::to_string(rate));
    if (frames == 0) throw py::value_error("no audio samples");

    analysis_outcome out;
    {
        py::gil_scoped_release unlocked;
        const int analysed_rate = analysis_rate(parsed.options, rate);
        const bool in_place =
            type == memory_sample::int16 && channels == 1 && parsed.options.channel <= 1 && analysed_rate == rate;
        if (in_place) {
            analyse_held(parsed, rate, static_cast<const std::int16_t*>(view.ptr), frames, out);
        } else {
            audio_source source;
            source.name_channel_setting(setting_name("channel", setting_names::keywords));
            out.refusal = source.open_memory(view.ptr, frames, static_cast<int>(channels), rate, type,
                                             parsed.options.channel);
            if (!out.refusal.empty()) out.refusal = "samples: " + out.refusal;
            else analyse_source(parsed, source, out);
        }
    }
    return finish(out, "");
}

py::dict analyse_path(const std::string& path, const setting_pairs& settings) {
    parsed_options parsed = parse_settings(settings, true);
    analysis_outcome out;
    bool cannot_open = false;
    {
        py::gil_scoped_release unlocked;
        cancellation_token cancel;  // this call's own: nothing in the module cancels it yet
        audio_source source(&cancel);
        source.name_channel_setting(setting_name("channel", setting_names::keywords));
        out.fault = source.open(path, parsed.options.raw_rate, parsed.options.channel);
        if (!out.fault.empty()) cannot_open = true;
        else analyse_source(parsed, source, out);
    }
    if (cannot_open) {
        PyErr_SetString(PyExc_OSError, (path + ": " + out.fault).c_str());
        throw py::error_already_set();
    }
    return finish(out, path + ": ");
}

void check_settings(const setting_pairs& settings, bool files) { parse_settings(settings, files); }

// The summary numbers of one recording's columns (frame order); duration_s
// from the frame step the table's times give.
py::dict summarise_columns(py::array_t<float, py::array::c_style | py::array::forcecast> f0,
                           py::array_t<bool, py::array::c_style | py::array::forcecast> voiced,
                           py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> level,
                           double frame_step) {
    const py::ssize_t n = f0.size();
    if (voiced.size() != n || level.size() != n) throw py::value_error("the columns differ in length");
    std::vector<contour_frame> frames(static_cast<std::size_t>(n));
    auto f0_in = f0.unchecked<1>();
    auto voiced_in = voiced.unchecked<1>();
    auto level_in = level.unchecked<1>();
    for (py::ssize_t i = 0; i < n; ++i)
        frames[static_cast<std::size_t>(i)] = {voiced_in(i) ? f0_in(i) : 0.0f, level_in(i), voiced_in(i)};
    const recording_summary s = summarise_frames("", frames, frame_step);
    py::dict d;
    d["duration_s"] = s.duration_s;
    d["frames"] = s.frames;
    d["voiced_fraction"] = s.voiced_fraction;
    const char* statistics[] = {"mean", "median", "sd", "p5", "p95", "min", "max"};
    for (const auto& [prefix, values] : {std::pair{"f0_", s.hz}, std::pair{"f0_st_", s.st}}) {
        const double numbers[] = {values.mean, values.median, values.sd, values.p5,
                                  values.p95, values.min, values.max};
        for (int k = 0; k < 7; ++k) d[py::str(std::string(prefix) + statistics[k])] = numbers[k];
    }
    d["level_db_median"] = s.level_db_median;
    d["octave_jumps"] = s.octave_jumps;
    return d;
}

// Analyses the file at path and draws its overview picture into out.
void plot_path(const std::string& path, const std::string& out, const setting_pairs& settings,
               const std::string& format, const std::string& units, double row_seconds) {
    parsed_options parsed = parse_settings(settings, true);
    plot_settings plot;
    if (!plot_format_named(format, plot.format))
        throw py::value_error("format takes svg, pdf or png, not '" + format + "'");
    if (units != "hz" && units != "st") throw py::value_error("units takes hz or st, not '" + units + "'");
    plot.units = units == "st" ? plot_units::semitones : plot_units::hz;
    if (!(row_seconds >= 1 && row_seconds <= 600)) throw py::value_error("row_seconds takes 1 to 600 seconds");
    plot.row_seconds = row_seconds;
    analysis_outcome outcome;
    std::string drawn;
    bool cannot_open = false;
    {
        py::gil_scoped_release unlocked;
        cancellation_token cancel;
        audio_source source(&cancel);
        source.name_channel_setting(setting_name("channel", setting_names::keywords));
        outcome.fault = source.open(path, parsed.options.raw_rate, parsed.options.channel);
        cannot_open = !outcome.fault.empty();
        const int rate = cannot_open ? 0 : analysis_rate(parsed.options, source.format().rate);
        std::vector<std::int16_t> samples;
        if (!cannot_open) outcome.fault = source.start(rate);
        if (outcome.fault.empty() && !cannot_open) outcome.fault = read_whole_signal(source, samples);
        if (outcome.fault.empty() && !cannot_open && samples.empty()) outcome.fault = "no audio samples";
        if (outcome.fault.empty() && !cannot_open)
            analyse_held(parsed, rate, samples.data(), static_cast<std::int64_t>(samples.size()), outcome);
        if (outcome.fault.empty() && outcome.refusal.empty() && !cannot_open) {
            recording_contour contour{outcome.condition, {}, static_cast<double>(samples.size()) / rate};
            for (const frame_row& row : outcome.rows) contour.frames.push_back({row.f0, row.level, row.voiced});
            overview_recording recording;
            recording.name = path;
            recording.method = parsed.options.method;
            recording.rate = rate;
            recording.sample_count = static_cast<std::int64_t>(samples.size());
            recording.contour = &contour;
            std::int64_t at = 0;
            recording.read = [&](std::int16_t* to, std::int64_t count) -> std::int64_t {
                const std::int64_t got = std::min(count, recording.sample_count - at);
                std::copy(samples.begin() + at, samples.begin() + at + got, to);
                at += got;
                return got;
            };
            drawn = write_overview(out, recording, plot);
        }
    }
    if (cannot_open) {
        PyErr_SetString(PyExc_OSError, (path + ": " + outcome.fault).c_str());
        throw py::error_already_set();
    }
    finish(outcome, path + ": ");
    if (!drawn.empty()) {
        PyErr_SetString(PyExc_OSError, (out + ": " + drawn).c_str());
        throw py::error_already_set();
    }
}

py::dict condition_dict(const analysis_condition_record& c) {
    py::dict d;
    d["sample_freq"] = c.sample_freq;
    d["min_pitch"] = c.min_pitch;
    d["max_pitch"] = c.max_pitch;
    d["frame_length"] = c.frame_length;
    d["window_length"] = c.window_length;
    d["dots_per_frame"] = c.dots_per_frame;
    d["voiced_thres"] = c.voiced_thres;
    d["ampl_thres"] = c.ampl_thres;
    d["lpc_order"] = c.lpc_order;
    return d;
}

py::dict read_conditions(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    analysis_condition_record record;
    const cancellation_token cancel;  // this call's own, never cancelled
    condition_outcome outcome = parse_analysis_condition(file, record, cancel);
    std::fclose(file);
    if (outcome.fault != condition_fault::none) throw py::value_error(condition_fault_message(outcome));
    return condition_dict(record);
}

}  // namespace

// The settings table as (keyword, default text, where taken) triples.
py::list setting_list() {
    py::list table;
    for (const setting_entry* e = setting_table_begin(); e != setting_table_end(); ++e) {
        const char* use = e->use == setting_use::everywhere ? "everywhere"
                          : e->use == setting_use::files_only ? "files" : "batch";
        table.append(py::make_tuple(e->keyword, e->default_text, use));
    }
    return table;
}

PYBIND11_MODULE(_velmarn, m) {
    m.doc() = "The pitch analysis of velmarn-batch on NumPy arrays and audio files.";
    m.attr("__version__") = velmarn_version;
    m.attr("DEFAULT_METHOD") = recording_settings{}.method;
    m.attr("LOWEST_ANALYSIS_RATE") = lowest_sample_freq;
    m.attr("HIGHEST_ANALYSIS_RATE") = highest_sample_freq;
    m.attr("SETTINGS") = setting_list();
    m.def("analyse_samples", &analyse_samples, py::arg("samples"), py::arg("rate"), py::arg("settings"),
          "The table columns of samples at rate Hz under the (keyword, text) settings.");
    m.def("analyse_path", &analyse_path, py::arg("path"), py::arg("settings"),
          "The table columns of the audio file at path under the (keyword, text) settings.");
    m.def("check_settings", &check_settings, py::arg("settings"), py::arg("files"),
          "Raises ValueError when the settings are refused, TypeError for a keyword not taken.");
    m.def("summarise_columns", &summarise_columns, py::arg("f0"), py::arg("voiced"), py::arg("level"),
          py::arg("frame_step"), "The summary numbers of one recording's f0, voiced and level columns.");
    m.def("plot_path", &plot_path, py::arg("path"), py::arg("out"), py::arg("settings"), py::arg("format"),
          py::arg("units"), py::arg("row_seconds"),
          "Draws the overview picture of the audio file at path into out.");
    m.def("read_conditions", &read_conditions, py::arg("path"), "The nine conditions of a classic condition file.");
}
