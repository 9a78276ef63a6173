// velmarn._velmarn: the analysis of velmarn-batch for Python.
//
// The options arrive as the words of a velmarn-batch command line (the
// package's Python side turns keywords into them), so the checks and
// messages are the batch's own. The analysis runs without the GIL: the
// caller's samples are read in place when they are 16-bit mono at their
// analysis rate, and otherwise converted (mixed, scaled, resampled) exactly
// as velmarn-batch converts a file of them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "batch/audio_source.hpp"
#include "batch/batch_conditions.hpp"
#include "batch/batch_options.hpp"
#include "batch/frame_method.hpp"
#include "batch/signal_analysis.hpp"
#include "batch/table_writer.hpp"
#include "condition/analysis_condition.hpp"

namespace py = pybind11;

namespace {

struct parsed_options {
    batch_options options;
    const frame_method* method = nullptr;
};

// Parses the option words as velmarn-batch parses its command line (the
// caller holds the GIL, which also guards getopt's state).
parsed_options parse_words(const std::vector<std::string>& words) {
    std::vector<std::string> argv_text;
    argv_text.emplace_back("velmarn-batch");
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    argv_text.emplace_back("--");
    argv_text.emplace_back("(samples)");
    std::vector<char*> argv;
    for (std::string& word : argv_text) argv.push_back(word.data());
    argv.push_back(nullptr);
    parsed_options parsed;
    option_outcome outcome = parse_batch_options(static_cast<int>(argv_text.size()), argv.data(), parsed.options);
    if (outcome.action == option_outcome::refused) throw py::value_error(outcome.message);
    if (outcome.action == option_outcome::help) throw py::value_error("unknown option '--help'");
    if (outcome.action == option_outcome::version) throw py::value_error("unknown option '--version'");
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

py::dict analyse_samples(py::buffer samples, int rate, const std::vector<std::string>& words) {
    parsed_options parsed = parse_words(words);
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
            out.refusal = source.open_memory(view.ptr, frames, static_cast<int>(channels), rate, type,
                                             parsed.options.channel);
            if (!out.refusal.empty()) out.refusal = "samples: " + out.refusal;
            else analyse_source(parsed, source, out);
        }
    }
    return finish(out, "");
}

py::dict analyse_path(const std::string& path, const std::vector<std::string>& words) {
    parsed_options parsed = parse_words(words);
    analysis_outcome out;
    bool cannot_open = false;
    {
        py::gil_scoped_release unlocked;
        audio_source source;
        cancellation_token cancel;  // this call's own: nothing in the module cancels it yet
        out.fault = source.open(path, parsed.options.raw_rate, parsed.options.channel, &cancel);
        if (!out.fault.empty()) cannot_open = true;
        else analyse_source(parsed, source, out);
    }
    if (cannot_open) {
        PyErr_SetString(PyExc_OSError, (path + ": " + out.fault).c_str());
        throw py::error_already_set();
    }
    return finish(out, path + ": ");
}

void check_words(const std::vector<std::string>& words) { parse_words(words); }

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

PYBIND11_MODULE(_velmarn, m) {
    m.doc() = "The pitch analysis of velmarn-batch on NumPy arrays and audio files.";
    m.attr("DEFAULT_METHOD") = batch_options{}.method;
    m.attr("LOWEST_ANALYSIS_RATE") = lowest_analysis_rate;
    m.attr("HIGHEST_ANALYSIS_RATE") = highest_analysis_rate;
    m.def("analyse_samples", &analyse_samples, py::arg("samples"), py::arg("rate"), py::arg("words"),
          "The table columns of samples at rate Hz under the option words of velmarn-batch.");
    m.def("analyse_path", &analyse_path, py::arg("path"), py::arg("words"),
          "The table columns of the audio file at path under the option words of velmarn-batch.");
    m.def("check_words", &check_words, py::arg("words"), "Raises ValueError when the option words are refused.");
    m.def("read_conditions", &read_conditions, py::arg("path"), "The nine conditions of a classic condition file.");
    m.def("method_exists", [](const std::string& name) { return find_frame_method(name) != nullptr; },
          py::arg("name"));
}
