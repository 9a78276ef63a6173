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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/cancellation.hpp"
#include "base/version.hpp"
#include "condition/analysis_condition.hpp"
#include "recording/audio_source.hpp"
#include "recording/frame_method.hpp"
#include "recording/recording_conditions.hpp"
#include "recording/recording_settings.hpp"
#include "recording/signal_analysis.hpp"
#include "recording/stretch_plan.hpp"
#include "recording/table_writer.hpp"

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

// The rows of samples held whole, through the method a stretch at a time
// as velmarn-batch cuts them (the same rows as one stretch of the whole),
// so that an interrupt is looked for between stretches.
std::string analyse_in_stretches(const frame_method& method, const analysis_condition_record& condition,
                                 const method_settings& settings, const std::int16_t* samples, std::int64_t count,
                                 std::vector<frame_row>& rows, const cancellation_token& cancel) {
    const std::int64_t total = reported_frame_count(condition, count);
    if (total == 0) return "";
    const stretch_layout layout = stretch_layout_of(condition, method.context_frames(condition));
    method_context context;
    std::unique_ptr<frame_analyser> analyser;
    std::vector<frame_row> stretch_rows;
    for (const stretch_span& span : plan_stretches(layout, total)) {
        if (cancel.cancelled()) return "interrupted";
        if (!analyser || method.independent_stretches())
            analyser = method.make_analyser(condition, settings, context);
        stretch part;
        part.first_frame = span.first_frame;
        part.frame_count = span.frame_count;
        part.first_file_frame = span.first_file_frame;
        const std::int64_t from = std::min(span.first_file_frame * layout.frame_length, count);
        const std::int64_t to = std::min(span.end_file_frame * layout.frame_length, count);
        part.samples = samples + from;
        part.sample_count = to - from;
        part.last = span.last;
        stretch_rows.clear();
        std::string fault = analyser->analyse(part, stretch_rows);
        if (!fault.empty()) return fault;
        rows.insert(rows.end(), stretch_rows.begin(), stretch_rows.end());
    }
    return "";
}

void analyse_held(const parsed_options& parsed, int rate, const std::int16_t* samples, std::int64_t count,
                  analysis_outcome& out, const cancellation_token& cancel) {
    out.refusal = signal_conditions(parsed.options, rate, samples, count, out.condition);
    if (!out.refusal.empty()) return;
    out.fault = analyse_in_stretches(*parsed.method, out.condition, method_settings_of(parsed.options), samples,
                                     count, out.rows, cancel);
}

// Runs work without the GIL in a thread of its own while the calling thread
// looks for Python's signals every 100 ms, taking the GIL for each look. A
// signal whose handler raises (Ctrl-C's KeyboardInterrupt) cancels the work's
// token; once the work has given up, the handler's exception is raised. A
// FIFO at fifo (when given) whose open still waits for a writer is let go by
// opening its writing end, which the work's open then sees end at once.
void run_interruptibly(cancellation_token& cancel, const std::function<void()>& work,
                       const std::string* fifo = nullptr) {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false, raised = false;
    std::exception_ptr failure;
    {
        py::gil_scoped_release unlocked;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> hold(lock);
            done = true;
            finished.notify_all();
        });
        std::unique_lock<std::mutex> hold(lock);
        while (!finished.wait_for(hold, std::chrono::milliseconds(100), [&] { return done; })) {
            hold.unlock();
            if (!raised) {
                py::gil_scoped_acquire held;
                raised = PyErr_CheckSignals() != 0;  // the exception stays set for the raise below
            }
            if (raised) {
                cancel.cancel(SIGINT);
                struct stat status {};
                if (fifo && stat(fifo->c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
                    const int writer = open(fifo->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (writer >= 0) close(writer);
                }
            }
            hold.lock();
        }
        hold.unlock();
        worker.join();
    }
    if (raised) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
}

void refuse_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        throw py::value_error("the path holds a NUL byte, which no path can hold");
}

// Reads a started source whole at rate and analyses it.
void analyse_source(const parsed_options& parsed, audio_source& source, analysis_outcome& out,
                    const cancellation_token& cancel) {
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
    analyse_held(parsed, rate, samples.data(), static_cast<std::int64_t>(samples.size()), out, cancel);
}

py::dict finish(const analysis_outcome& out, const std::string& prefix) {
    if (!out.refusal.empty()) throw py::value_error(prefix + out.refusal);
    if (!out.fault.empty()) throw std::runtime_error(prefix + out.fault);
    return table_columns(out.condition, out.rows);
}

// The samples' rate: a whole number of Hz from the lowest rate taken to
// 1000000, whatever the size of the Python int.
int samples_rate(const py::int_& given) {
    int overflow = 0;
    const long long rate = PyLong_AsLongLongAndOverflow(given.ptr(), &overflow);
    if (overflow == 0 && rate >= lowest_file_rate && rate <= 1000000) return static_cast<int>(rate);
    PyErr_Clear();
    throw py::value_error("rate takes the samples' rate in Hz (" + std::to_string(lowest_file_rate) +
                          " to 1000000), not " + std::string(py::str(static_cast<const py::handle&>(given))));
}

py::dict analyse_samples(py::buffer samples, const py::int_& given_rate, const setting_pairs& settings) {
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
    const int rate = samples_rate(given_rate);
    if (frames == 0) throw py::value_error("no audio samples");

    analysis_outcome out;
    cancellation_token cancel;  // this call's own: set by an interrupt
    run_interruptibly(cancel, [&] {
        const int analysed_rate = analysis_rate(parsed.options, rate);
        const bool in_place =
            type == memory_sample::int16 && channels == 1 && parsed.options.channel <= 1 && analysed_rate == rate;
        if (in_place) {
            analyse_held(parsed, rate, static_cast<const std::int16_t*>(view.ptr), frames, out, cancel);
        } else {
            audio_source source(&cancel);
            source.name_channel_setting(setting_name("channel", setting_names::keywords));
            out.refusal = source.open_memory(view.ptr, frames, static_cast<int>(channels), rate, type,
                                             parsed.options.channel);
            if (!out.refusal.empty()) out.refusal = "samples: " + out.refusal;
            else analyse_source(parsed, source, out, cancel);
        }
    });
    return finish(out, "");
}

py::dict analyse_path(const std::string& path, const setting_pairs& settings) {
    refuse_nul(path);
    parsed_options parsed = parse_settings(settings, true);
    analysis_outcome out;
    bool cannot_open = false;
    cancellation_token cancel;  // this call's own: set by an interrupt
    run_interruptibly(
        cancel,
        [&] {
            audio_source source(&cancel);
            source.name_channel_setting(setting_name("channel", setting_names::keywords));
            out.fault = source.open(path, parsed.options.raw_rate, parsed.options.channel);
            if (!out.fault.empty()) cannot_open = true;
            else analyse_source(parsed, source, out, cancel);
        },
        &path);
    if (cannot_open) {
        PyErr_SetString(PyExc_OSError, (path + ": " + out.fault).c_str());
        throw py::error_already_set();
    }
    return finish(out, path + ": ");
}

void check_settings(const setting_pairs& settings, bool files) { parse_settings(settings, files); }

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
    refuse_nul(path);
    std::FILE* file = std::fopen(path.c_str(), "r");
    struct stat status {};
    if (file && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        file = nullptr;
        errno = EISDIR;
    }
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
    m.def("read_conditions", &read_conditions, py::arg("path"), "The nine conditions of a classic condition file.");
}
