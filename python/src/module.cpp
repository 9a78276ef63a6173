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


#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
#include "recording/table_paths.hpp"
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
// With tables, the table format ("format") is taken too.
parsed_options parse_settings(const setting_pairs& pairs, bool files, bool tables = false) {
    settings_reader reader;
    reader.settings.names = setting_names::keywords;
    for (const auto& [name, text] : pairs) {
        const setting_entry* entry = find_setting(name, setting_names::keywords);
        const bool table_format_setting = tables && name == "format";
        if (!entry || (entry->use == setting_use::batch_only && !table_format_setting) ||
            (entry->use == setting_use::files_only && !files))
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

// A one-dimensional array of count elements that are not initialised, so the caller has to write
// every one. It creates a Python object and therefore needs the GIL.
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
    // Unchecked views skip the bounds test on each access; the loop below stays inside them
    // because every column was made with n elements.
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
        // Rows number their frames from 1 while frame_time is given an index from 0, so the row
        // with frame 1 gets the time of index 0.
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
    // Filled by signal_conditions; table_columns reads it and the rows only after finish has found
    // both messages empty.
    analysis_condition_record condition;
    std::vector<frame_row> rows;
};

// The method context of the calling thread (a Dask or pool worker's, say),
// kept from call to call so that its recordings one after another reuse the
// method's state rather than allocate it each. The thread lends it to the
// work of one call, which it waits for; a call made while it is lent (from
// a signal handler run in the wait) gets a context of its own.
class thread_method_context {
public:
    thread_method_context() {
        if (!lent_) {
            lent_ = true;
            context_ = &kept();
        } else {
            own_ = std::make_unique<method_context>();
            context_ = own_.get();
        }
    }
    ~thread_method_context() {
        if (!own_) lent_ = false;
    }
    thread_method_context(const thread_method_context&) = delete;
    thread_method_context& operator=(const thread_method_context&) = delete;
    method_context& get() { return *context_; }

private:
    static method_context& kept() {
        thread_local method_context context;
        return context;
    }
    static thread_local bool lent_;
    method_context* context_ = nullptr;
    std::unique_ptr<method_context> own_;
};
thread_local bool thread_method_context::lent_ = false;

// The rows of samples held whole, through the method a stretch at a time
// as velmarn-batch cuts them (the same rows as one stretch of the whole),
// so that an interrupt is looked for between stretches.
std::string analyse_in_stretches(const frame_method& method, const analysis_condition_record& condition,
                                 const method_settings& settings, const std::int16_t* samples, std::int64_t count,
                                 std::vector<frame_row>& rows, method_context& context,
                                 const cancellation_token& cancel) {
    const std::int64_t total = reported_frame_count(condition, count);
    if (total == 0) return "";
    const stretch_layout layout = stretch_layout_of(condition, method.context_frames(condition));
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
                  analysis_outcome& out, method_context& context, const cancellation_token& cancel) {
    out.refusal = signal_conditions(parsed.options, rate, samples, count, out.condition);
    if (!out.refusal.empty()) return;
    out.fault = analyse_in_stretches(*parsed.method, out.condition, method_settings_of(parsed.options), samples,
                                     count, out.rows, context, cancel);
}

// Whether this is Python's main thread, the only one that runs signal
// handlers: in any other (a Dask or pool worker) no signal can cancel a
// call's work.
bool in_main_thread() {
    static const unsigned long main_thread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    return PyThread_get_thread_ident() == main_thread;
}

// Runs work without the GIL in a thread of its own while the calling thread
// looks for Python's signals every 100 ms, taking the GIL for each look. A
// signal whose handler raises (Ctrl-C's KeyboardInterrupt) cancels the work's
// token; once the work has given up, the handler's exception is raised. A
// FIFO at fifo (when given) whose open still waits for a writer is let go by
// opening its writing end, which the work's open then sees end at once.
// Outside the main thread the work runs in the calling thread, without the
// GIL, as nothing there could interrupt it.
void run_interruptibly(cancellation_token& cancel, const std::function<void()>& work,
                       const std::string* fifo = nullptr) {
    if (!in_main_thread()) {
        py::gil_scoped_release unlocked;
        work();
        return;
    }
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
                    method_context& context, const cancellation_token& cancel) {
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
    analyse_held(parsed, rate, samples.data(), static_cast<std::int64_t>(samples.size()), out, context, cancel);
}

// Turns the outcome into a table or an exception, and so must be called with the GIL held again.
// The prefix names the file for analyse_path and is empty for arrays.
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
    thread_method_context context;
    run_interruptibly(cancel, [&] {
        const int analysed_rate = analysis_rate(parsed.options, rate);
        const bool in_place =
            type == memory_sample::int16 && channels == 1 && parsed.options.channel <= 1 && analysed_rate == rate;
        if (in_place) {
            analyse_held(parsed, rate, static_cast<const std::int16_t*>(view.ptr), frames, out, context.get(), cancel);
        } else {
            audio_source source(&cancel);
            source.name_channel_setting(setting_name("channel", setting_names::keywords));
            out.refusal = source.open_memory(view.ptr, frames, static_cast<int>(channels), rate, type,
                                             parsed.options.channel);
            if (!out.refusal.empty()) out.refusal = "samples: " + out.refusal;
            else analyse_source(parsed, source, out, context.get(), cancel);
        }
    });
    return finish(out, "");
}

// A recording read as a stream, a stretch at a time (stretch_plan.hpp), so
// that memory stays flat in its length: the samples of one stretch and its
// context are held, and each stretch's rows go to a sink as they are made.
// The stretches are those of velmarn-batch, and so are the rows.

// Where a streamed recording's rows go.
class row_sink {
public:
    virtual ~row_sink() = default;
    // The recording's conditions, before its first rows.
    virtual std::string begin(const analysis_condition_record& condition) = 0;
    virtual std::string take(const std::vector<frame_row>& rows) = 0;
};

// Opens the recording into source (again, for a second pass).
using source_opener = std::function<std::string(audio_source&)>;

struct stream_outcome {
    std::string refusal;  // a condition refused: ValueError
    std::string fault;    // the recording could not be read or analysed: AudioError
    std::int64_t sample_count = 0;
    int rate = 0;
};

// The level of the loudest frame of a started stream, read many frames at a
// time (the last frame completed with zeros).
std::string stream_loudest_frame(audio_source& source, int frame_length, const cancellation_token& cancel,
                                 std::int32_t& loudest) {
    std::vector<std::int16_t> block(static_cast<std::size_t>(frame_length) * 256);
    loudest = 0;
    while (true) {
        if (cancel.cancelled()) return "interrupted";
        const int got = source.read(block.data(), static_cast<int>(block.size()));
        if (got <= 0) break;
        std::fill(block.begin() + got, block.end(), std::int16_t{0});
        for (int start = 0; start < got; start += frame_length)
            loudest = std::max(loudest, frame_level(block.data() + start, frame_length));
        if (got < static_cast<int>(block.size())) break;
    }
    return source.why();
}

// Whether a started stream is read whole at once, as velmarn-batch reads it:
// a recording of one stretch that can be entered anywhere (uncompressed, not
// resampled), so that a relative gate is measured on the samples analysed
// and the file is read once.
bool read_whole(const frame_method& method, const analysis_condition_record& condition, const audio_source& source) {
    const std::int64_t frames = source.format().frames;
    const stretch_layout layout = stretch_layout_of(condition, method.context_frames(condition));
    return source.direct_access() && frames > 0 && reported_frame_count(condition, frames) <= layout.stretch_frames;
}

// Opens and starts the stream with its conditions. A gate relative to the
// loudest frame is measured on the samples read whole (left in held), or by
// a first pass of the stream, which is then opened again.
void start_stream(const recording_settings& settings, const frame_method& method, const source_opener& open,
                  audio_source& source, const cancellation_token& cancel, analysis_condition_record& condition,
                  std::vector<std::int16_t>& held, stream_outcome& out) {
    out.fault = open(source);
    if (!out.fault.empty()) return;
    out.rate = analysis_rate(settings, source.format().rate);
    out.refusal = recording_conditions(settings, out.rate, settings.gate.relative ? 0 : settings.gate.level, condition);
    if (!out.refusal.empty()) return;
    out.fault = source.start(out.rate);
    if (!out.fault.empty() || !gate_needs_loudest_frame(settings)) return;
    std::int32_t loudest = 0;
    if (read_whole(method, condition, source)) {
        const std::int64_t frames = source.format().frames;
        held.resize(static_cast<std::size_t>(frames));
        const int got = source.read(held.data(), static_cast<int>(frames));
        if (source.failed()) out.fault = source.why();
        else if (got < frames)
            out.fault = "truncated: " + std::to_string(got) + " of " + std::to_string(frames) + " samples";
        if (!out.fault.empty()) return;
        loudest = loudest_frame_level(held.data(), frames, condition.frame_length);
    } else {
        out.fault = stream_loudest_frame(source, condition.frame_length, cancel, loudest);
        if (out.fault.empty()) out.fault = open(source);
        if (out.fault.empty()) out.fault = source.start(out.rate);
    }
    condition.ampl_thres = static_cast<std::int16_t>(std::min(32767, gate_level(settings.gate, loudest)));
}

constexpr std::int64_t read_block_samples = 1 << 15;

// The stream's stretches in order through the method, their rows to sink.
// held: the recording's samples when read whole already, else empty.
void stream_stretches(const frame_method& method, const analysis_condition_record& condition,
                      const method_settings& settings, audio_source& source, const cancellation_token& cancel,
                      std::vector<std::int16_t>& held, row_sink& sink, method_context& context,
                      stream_outcome& out) {
    const stretch_layout layout = stretch_layout_of(condition, method.context_frames(condition));
    const std::int64_t F = layout.frame_length;
    std::unique_ptr<frame_analyser> serial;
    if (!method.independent_stretches()) serial = method.make_analyser(condition, settings, context);
    std::int64_t held_from = 0, total = -1;  // held: the stream's samples from held_from on
    if (!held.empty()) {
        out.sample_count = std::ssize(held);
        total = reported_frame_count(condition, out.sample_count);
    }
    std::vector<frame_row> rows;
    for (std::int64_t first = 0; total < 0 || first < total; first += layout.stretch_frames) {
        if (cancel.cancelled()) {
            out.fault = "interrupted";
            return;
        }
        const stretch_span planned = plan_stretch(layout, first, total);
        const std::int64_t from = std::min(planned.first_file_frame * F, out.sample_count);
        const auto drop = static_cast<std::ptrdiff_t>(std::min<std::int64_t>(from - held_from, std::ssize(held)));
        held.erase(held.begin(), held.begin() + drop);
        held_from += drop;
        // Read on to the stretch's end in blocks, so that a short recording
        // holds only its own samples.
        for (std::int64_t wanted = planned.end_file_frame * F - out.sample_count; total < 0 && wanted > 0;) {
            const std::int64_t block = std::min<std::int64_t>(wanted, read_block_samples);
            const std::size_t at = held.size();
            held.resize(at + static_cast<std::size_t>(block));
            const int got = source.read(held.data() + at, static_cast<int>(block));
            if (source.failed()) {
                out.fault = source.why();
                return;
            }
            held.resize(at + static_cast<std::size_t>(got));
            out.sample_count += got;
            wanted -= got;
            if (got < block) total = reported_frame_count(condition, out.sample_count);
        }
        const stretch_span span = plan_stretch(layout, first, total);
        if (span.frame_count <= 0) break;
        const std::int64_t offset = std::min(span.first_file_frame * F - held_from, std::ssize(held));
        stretch part;
        part.first_frame = first;
        part.frame_count = span.frame_count;
        part.first_file_frame = span.first_file_frame;
        part.samples = held.data() + offset;
        part.sample_count = std::ssize(held) - offset;
        part.last = span.last;
        std::unique_ptr<frame_analyser> own;
        frame_analyser* analyser = serial.get();
        if (!analyser) {
            own = method.make_analyser(condition, settings, context);
            analyser = own.get();
        }
        rows.clear();
        out.fault = analyser->analyse(part, rows);
        if (out.fault.empty()) out.fault = sink.take(rows);
        if (!out.fault.empty()) return;
    }
    if (out.sample_count == 0) out.fault = "no audio samples";
}

// The whole streamed analysis of one recording.
stream_outcome stream_recording(const parsed_options& parsed, const source_opener& open, row_sink& sink,
                                method_context& context, const cancellation_token& cancel) {
    stream_outcome out;
    audio_source source(&cancel);
    source.name_channel_setting(setting_name("channel", setting_names::keywords));
    analysis_condition_record condition;
    std::vector<std::int16_t> held;
    start_stream(parsed.options, *parsed.method, open, source, cancel, condition, held, out);
    if (out.refusal.empty() && out.fault.empty()) out.fault = sink.begin(condition);
    if (out.refusal.empty() && out.fault.empty())
        stream_stretches(*parsed.method, condition, method_settings_of(parsed.options), source, cancel, held, sink,
                         context, out);
    return out;
}

// The rows gathered for the table's columns.
class gathered_rows : public row_sink {
public:
    std::string begin(const analysis_condition_record& condition) override {
        condition_ = condition;
        return "";
    }
    std::string take(const std::vector<frame_row>& rows) override {
        rows_.insert(rows_.end(), rows.begin(), rows.end());
        return "";
    }
    py::dict columns() const { return table_columns(condition_, rows_); }

private:
    analysis_condition_record condition_;
    std::vector<frame_row> rows_;
};

// Raises the OSError of errno for name (FileNotFoundError, PermissionError,
// IsADirectoryError, ... with errno and filename).
[[noreturn]] void raise_os_error(int number, const std::string& name) {
    errno = number;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
    throw py::error_already_set();
}

// Raises velmarn.AudioError (an OSError) for a recording that cannot be
// read or decoded: "name: why", with filename.
[[noreturn]] void raise_audio_error(const std::string& name, const std::string& why) {
    py::object type = py::module_::import("velmarn").attr("AudioError");
    py::object error = type(py::none(), why, name);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

// 0 when path can be opened for reading as a file, else the errno of why
// not (a folder: EISDIR). Opened without blocking, so a FIFO is not waited on.
int path_errno(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return errno;
    struct stat status {};
    int number = fstat(descriptor, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    ::close(descriptor);
    return number;
}

void raise_stream_fault(const stream_outcome& out, const std::string& name) {
    if (!out.refusal.empty()) throw py::value_error(name + ": " + out.refusal);
    if (!out.fault.empty()) raise_audio_error(name, out.fault);
}

// The opener of a path, or of the bytes of an audio file (raw_rate: of
// headerless 16-bit little-endian samples), held by the caller.
source_opener path_opener(const std::string& path, const recording_settings& options) {
    return [&path, &options](audio_source& source) {
        return source.open(path, options.raw_rate, options.channel);
    };
}

source_opener bytes_opener(const std::string& bytes, const recording_settings& options) {
    return [&bytes, &options](audio_source& source) {
        if (!options.raw_rate)
            return source.open_encoded(bytes.data(), static_cast<std::int64_t>(bytes.size()), options.channel);
        if (std::endian::native != std::endian::little) return std::string("raw samples need a little-endian machine");
        if (bytes.size() < 2) return std::string("empty file");
        return source.open_memory(bytes.data(), static_cast<std::int64_t>(bytes.size() / 2), 1, options.raw_rate,
                                  memory_sample::int16, options.channel);
    };
}

py::dict analyse_path(const std::string& path, const setting_pairs& settings) {
    refuse_nul(path);
    parsed_options parsed = parse_settings(settings, true);
    gathered_rows rows;
    stream_outcome out;
    int cannot_open = 0;
    cancellation_token cancel;  // this call's own: set by an interrupt
    thread_method_context context;
    run_interruptibly(
        cancel,
        [&] {
            cannot_open = path_errno(path);
            if (!cannot_open)
                out = stream_recording(parsed, path_opener(path, parsed.options), rows, context.get(), cancel);
        },
        &path);
    if (cannot_open) raise_os_error(cannot_open, path);
    raise_stream_fault(out, path);
    return rows.columns();
}

// An audio file's bytes (read from a file object), named name in errors.
py::dict analyse_bytes(const py::bytes& data, const std::string& name, const setting_pairs& settings) {
    parsed_options parsed = parse_settings(settings, true);
    const std::string bytes = data;
    gathered_rows rows;
    stream_outcome out;
    cancellation_token cancel;  // this call's own: set by an interrupt
    thread_method_context context;
    run_interruptibly(cancel, [&] {
        out = stream_recording(parsed, bytes_opener(bytes, parsed.options), rows, context.get(), cancel);
    });
    raise_stream_fault(out, name);
    return rows.columns();
}

// One recording's rows written as its own table, as velmarn-batch -o DIR/
// writes them: the header, the preamble, the rows a stretch at a time and
// the ending, in a temporary file renamed into place once whole.
class table_rows : public row_sink {
public:
    table_rows(recording_table& table, std::FILE* out) : table_(table), out_(out) {}
    std::string begin(const analysis_condition_record& condition) override {
        table_.condition = condition;
        return put(recording_preamble(table_));
    }
    std::string take(const std::vector<frame_row>& rows) override {
        text_.clear();
        format_rows(table_, rows, voiced_, text_);
        row_count_ += std::ssize(rows);
        return put(text_);
    }
    std::string put(const std::string& text) {
        const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
        return written ? "" : "cannot write the table";
    }
    std::int64_t voiced_count() const { return voiced_; }
    std::int64_t row_count() const { return row_count_; }

private:
    recording_table& table_;
    std::FILE* out_;
    std::string text_;
    std::int64_t voiced_ = 0, row_count_ = 0;
};

struct table_outcome {
    stream_outcome stream;
    std::string table_fault;  // the table could not be written: OSError
    std::int64_t rows = 0;
};

table_outcome write_table_file(const parsed_options& parsed, const std::string& path, const std::string& table_path,
                               method_context& context, const cancellation_token& cancel) {
    table_outcome outcome;
    recording_table table;
    table.format = parsed.options.format;
    table.data_file_name = path;
    table.result_file_name = table_path;
    table_file file;
    outcome.table_fault = file.create(table_path);
    if (!outcome.table_fault.empty()) return outcome;
    table_rows rows(table, file.stream());
    outcome.table_fault = rows.put(table_header(table.format, false));
    if (outcome.table_fault.empty())
        outcome.stream = stream_recording(parsed, path_opener(path, parsed.options), rows, context, cancel);
    const stream_outcome& s = outcome.stream;
    if (outcome.table_fault.empty() && s.refusal.empty() && s.fault.empty()) {
        const double seconds = static_cast<double>(s.sample_count) / s.rate;
        if (!finish_recording(table, file.stream(), rows.voiced_count(), seconds))
            outcome.table_fault = "cannot write the table";
        else outcome.table_fault = file.commit();
    }
    file.discard();
    outcome.rows = rows.row_count();
    return outcome;
}

// Writes the table of the recording at path to table_path under the
// settings (with "format"); returns the number of rows.
std::int64_t write_table(const std::string& path, const std::string& table_path, const setting_pairs& settings) {
    refuse_nul(path);
    refuse_nul(table_path);
    parsed_options parsed = parse_settings(settings, true, true);
    table_outcome outcome;
    int cannot_open = 0;
    {
        // Called from the threads of a pool, where no signal is seen: this
        // call's token is never cancelled.
        const cancellation_token cancel;
        thread_method_context context;
        py::gil_scoped_release unlocked;
        cannot_open = path_errno(path);
        if (!cannot_open) outcome = write_table_file(parsed, path, table_path, context.get(), cancel);
    }
    if (cannot_open) raise_os_error(cannot_open, path);
    raise_stream_fault(outcome.stream, path);
    if (!outcome.table_fault.empty()) {
        PyErr_SetString(PyExc_OSError, (table_path + ": " + outcome.table_fault).c_str());
        throw py::error_already_set();
    }
    return outcome.rows;
}

void check_settings(const setting_pairs& settings, bool files) { parse_settings(settings, files); }

// ---- A long recording in pieces, for tasks in several processes ----------
//
// A recording that can be entered at any sample (uncompressed or FLAC, not
// resampled), of more than one stretch, under a method whose stretches go
// side by side or staged, is cut into pieces of consecutive stretches (the
// batch's stretches: stretch_plan.hpp). Each piece is analysed apart,
// opening the file itself and reading its own stretches, under the
// conditions of the plan (its gate measured once on the whole recording):
// the classic method's rows, or the tracked method's observations, primed
// as the batch primes its staged stretches. The tracked method's pieces
// then go in order through one sequencer, which gives the rows a serial
// run gives. Anything else is not cut: it is analysed as analyse_path does.

// The stretches a piece of the method goes in: the staged ones primed.
stretch_layout piece_layout(const frame_method& method, const analysis_condition_record& condition) {
    const int context = method.context_frames(condition);
    return stretch_layout_of(condition, context + (method.staged() ? method.priming_frames(condition) : 0));
}

struct piece_plan {
    stream_outcome out;
    bool split = false;
    std::int32_t loudest = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;  // reported frames [first, end)
};

// Opens the recording with its conditions as the stream does (the gate as
// given), and with a relative gate the samples' levels, read as a stream.
void open_piece_source(const parsed_options& parsed, const std::string& path, audio_source& source,
                       analysis_condition_record& condition, stream_outcome& out) {
    source.name_channel_setting(setting_name("channel", setting_names::keywords));
    out.fault = source.open(path, parsed.options.raw_rate, parsed.options.channel);
    if (!out.fault.empty()) return;
    out.rate = analysis_rate(parsed.options, source.format().rate);
    const recording_settings& settings = parsed.options;
    out.refusal = recording_conditions(settings, out.rate, settings.gate.relative ? 0 : settings.gate.level, condition);
    if (out.refusal.empty()) out.fault = source.start(out.rate);
    out.sample_count = source.format().frames;
}

void plan_recording(const parsed_options& parsed, const std::string& path, int pieces, std::int64_t most_frames,
                    const cancellation_token& cancel, piece_plan& plan) {
    audio_source source(&cancel);
    analysis_condition_record condition;
    open_piece_source(parsed, path, source, condition, plan.out);
    if (!plan.out.refusal.empty() || !plan.out.fault.empty()) return;
    const frame_method& method = *parsed.method;
    const bool cut = method.independent_stretches() || method.staged();
    if (pieces < 2 || !cut || !source.direct_access() || plan.out.sample_count <= 0) return;
    const std::int64_t total = reported_frame_count(condition, plan.out.sample_count);
    if (!method.independent_stretches() && total > most_frames) return;
    const std::vector<stretch_span> spans = plan_stretches(piece_layout(method, condition), total);
    const auto count = static_cast<std::int64_t>(spans.size());
    if (count < 2) return;
    if (gate_needs_loudest_frame(parsed.options)) {
        plan.out.fault = stream_loudest_frame(source, condition.frame_length, cancel, plan.loudest);
        if (!plan.out.fault.empty()) return;
    }
    const std::int64_t n = std::min<std::int64_t>(pieces, count);
    for (std::int64_t j = 0; j < n; ++j) {
        const stretch_span& first = spans[static_cast<std::size_t>(j * count / n)];
        const stretch_span& last = spans[static_cast<std::size_t>((j + 1) * count / n - 1)];
        plan.pieces.emplace_back(first.first_frame, last.first_frame + last.frame_count);
    }
    plan.split = true;
}

// The plan of a recording in up to pieces pieces: {"split": False} when it
// is not cut (then analysed whole), else its rate, sample count, the
// loudest frame's level and the pieces' reported frames [first, end).
// Raises as analyse_path does.
py::dict plan_pieces(const std::string& path, const setting_pairs& settings, int pieces, std::int64_t most_frames) {
    refuse_nul(path);
    parsed_options parsed = parse_settings(settings, true);
    piece_plan plan;
    int cannot_open = 0;
    cancellation_token cancel;  // this call's own: set by an interrupt
    run_interruptibly(
        cancel,
        [&] {
            cannot_open = path_errno(path);
            if (!cannot_open) plan_recording(parsed, path, pieces, most_frames, cancel, plan);
        },
        &path);
    if (cannot_open) raise_os_error(cannot_open, path);
    raise_stream_fault(plan.out, path);
    py::dict d;
    d["split"] = plan.split;
    d["rate"] = plan.out.rate;
    d["samples"] = plan.out.sample_count;
    d["loudest"] = plan.loudest;
    d["pieces"] = plan.pieces;
    return d;
}

// The conditions of a planned recording: its gate from the loudest frame
// when relative.
std::string planned_conditions(const recording_settings& settings, int rate, std::int32_t loudest,
                               analysis_condition_record& condition) {
    std::string refusal =
        recording_conditions(settings, rate, settings.gate.relative ? 0 : settings.gate.level, condition);
    if (refusal.empty() && gate_needs_loudest_frame(settings))
        condition.ampl_thres = static_cast<std::int16_t>(std::min(32767, gate_level(settings.gate, loudest)));
    return refusal;
}

// What the pieces analysed in a thread keep from one to the next, so that
// they do not map their buffers afresh (a Dask worker's nanny has malloc
// hand every large block back to the system).
struct piece_buffers {
    std::vector<std::int16_t> samples;
    std::vector<frame_row> rows;
    std::unique_ptr<stretch_observations> observed;
    std::string observations;  // lent to the calling thread's piece
};

piece_buffers& thread_piece_buffers() {
    thread_local piece_buffers buffers;
    return buffers;
}

struct piece_outcome {
    std::string fault;
    analysis_condition_record condition;
    std::vector<frame_row> rows;   // an unstaged method's
    std::string observations;      // a staged method's
};

// The piece of reported frames [first, end) of a planned recording, its
// stretches read one at a time into one buffer.
void analyse_piece_stretches(const parsed_options& parsed, const std::string& path, int rate, std::int64_t samples,
                             std::int32_t loudest, std::int64_t first, std::int64_t end, method_context& context,
                             const cancellation_token& cancel, piece_outcome& out) {
    audio_source source(&cancel);
    analysis_condition_record opened;
    stream_outcome opening;
    open_piece_source(parsed, path, source, opened, opening);
    out.fault = !opening.refusal.empty() ? opening.refusal : opening.fault;
    if (out.fault.empty() && (opening.rate != rate || opening.sample_count != samples || !source.direct_access()))
        out.fault = "the recording is not the one planned";
    if (out.fault.empty()) out.fault = planned_conditions(parsed.options, rate, loudest, out.condition);
    if (!out.fault.empty()) return;
    const frame_method& method = *parsed.method;
    const method_settings settings = method_settings_of(parsed.options);
    const stretch_layout layout = piece_layout(method, out.condition);
    const std::int64_t F = layout.frame_length;
    piece_buffers& kept = thread_piece_buffers();
    std::vector<std::int16_t>& buffer = kept.samples;
    std::vector<frame_row>& rows = kept.rows;
    const std::vector<stretch_span> spans = plan_stretches(layout, reported_frame_count(out.condition, samples));
    out.observations.clear();
    if (method.staged()) out.observations.reserve(static_cast<std::size_t>(end - first) * 96);
    for (const stretch_span& span : spans) {
        if (span.first_frame < first || span.first_frame >= end) continue;
        if (cancel.cancelled()) {
            out.fault = "interrupted";
            return;
        }
        const std::int64_t from = std::min(span.first_file_frame * F, samples);
        const std::int64_t count = std::min(span.end_file_frame * F, samples) - from;
        buffer.resize(static_cast<std::size_t>(count));
        out.fault = source.seek(from);
        if (!out.fault.empty()) return;
        if (source.read(buffer.data(), static_cast<int>(count)) < count || source.failed()) {
            out.fault = source.failed() ? source.why() : "the recording is shorter than planned";
            return;
        }
        const stretch part{span.first_frame, span.frame_count, span.first_file_frame, buffer.data(), count, span.last};
        if (method.staged()) {
            out.fault = method.observe_stretch(out.condition, settings, context, part, kept.observed);
            if (out.fault.empty()) method.save_observations(*kept.observed, out.observations);
        } else {
            rows.clear();
            out.fault = method.make_analyser(out.condition, settings, context)->analyse(part, rows);
            out.rows.insert(out.rows.end(), rows.begin(), rows.end());
        }
        if (!out.fault.empty()) return;
    }
    // A staged method that cannot save its observations is analysed whole.
    if (method.staged() && out.observations.empty() && end > first) out.fault = "no observations saved";
}

// The piece of reported frames [first, end) of a recording planned by
// plan_pieces: (fault, None), or ("", the classic method's table columns),
// or ("", the tracked method's observations as bytes). A fault here means
// the recording is to be analysed whole, which raises what it raises.
py::tuple analyse_piece(const std::string& path, const setting_pairs& settings, int rate, std::int64_t samples,
                        std::int32_t loudest, std::int64_t first, std::int64_t end) {
    refuse_nul(path);
    parsed_options parsed = parse_settings(settings, true);
    piece_outcome out;
    // The calling thread's buffer, kept from piece to piece (the work may
    // run in a thread of its own).
    std::string& kept = thread_piece_buffers().observations;
    out.observations.swap(kept);
    cancellation_token cancel;  // this call's own: set by an interrupt
    thread_method_context context;
    run_interruptibly(cancel, [&] {
        analyse_piece_stretches(parsed, path, rate, samples, loudest, first, end, context.get(), cancel, out);
    });
    out.observations.swap(kept);
    if (!out.fault.empty()) return py::make_tuple(out.fault, py::none());
    if (parsed.method->staged()) return py::make_tuple("", py::bytes(kept));
    return py::make_tuple("", table_columns(out.condition, out.rows));
}

// The table columns of a planned recording of a staged method from its
// pieces' observations, in order, through one sequencer.
py::dict sequence_pieces(const setting_pairs& settings, int rate, std::int32_t loudest, const py::list& given) {
    std::vector<std::string_view> pieces;  // the bytes objects' own, held by given
    for (const py::handle& piece : given) {
        if (!PyBytes_Check(piece.ptr())) throw py::type_error("the pieces are bytes");
        pieces.emplace_back(PyBytes_AS_STRING(piece.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(piece.ptr())));
    }
    parsed_options parsed = parse_settings(settings, true);
    const frame_method& method = *parsed.method;
    if (!method.staged()) throw py::value_error("the method '" + parsed.options.method + "' is not staged");
    analysis_condition_record condition;
    std::string fault = planned_conditions(parsed.options, rate, loudest, condition);
    piece_buffers& kept = thread_piece_buffers();
    std::vector<frame_row>& rows = kept.rows;
    rows.clear();
    thread_method_context context;
    {
        py::gil_scoped_release unlocked;
        const method_settings tracking = method_settings_of(parsed.options);
        std::unique_ptr<frame_sequencer> sequencer = method.make_sequencer(condition, tracking, context.get());
        std::unique_ptr<stretch_observations>& observed = kept.observed;  // a run of a piece's frames
        for (std::size_t k = 0; fault.empty() && k < pieces.size(); ++k) {
            for (std::size_t at = 0; fault.empty() && at < pieces[k].size();) {
                fault = method.load_observations(pieces[k], at, observed);
                const bool last = k + 1 == pieces.size() && at == pieces[k].size();
                if (fault.empty()) fault = sequencer->sequence(*observed, last, rows);
            }
        }
    }
    if (!fault.empty()) throw std::runtime_error(fault);
    return table_columns(condition, rows);
}


// The table names of recordings each named itself, by the batch's rule:
// below base, or (base "") below the deepest folder holding them all, the
// relative ones taken against working_folder. ValueError when refused.
std::vector<std::string> table_names(const std::vector<std::string>& paths, const std::string& base,
                                     const std::string& working_folder) {
    std::vector<table_path_input> inputs;
    for (const std::string& path : paths) inputs.push_back({path, "", ""});
    table_paths named = name_tables(inputs, base, working_folder);
    if (!named.fault.empty()) throw py::value_error(named.fault);
    return named.names;
}

// The extension of the tables of a format ("csv", ...), with its dot.
std::string format_extension(const std::string& format) {
    return table_extension(parse_settings({{"format", format}}, true, true).options.format);
}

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
        thread_method_context context;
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
            analyse_held(parsed, rate, samples.data(), static_cast<std::int64_t>(samples.size()), outcome,
                         context.get(), cancel);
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
    m.def("analyse_bytes", &analyse_bytes, py::arg("data"), py::arg("name"), py::arg("settings"),
          "The table columns of an audio file's bytes (named name in errors) under the settings.");
    m.def("write_table", &write_table, py::arg("path"), py::arg("table_path"), py::arg("settings"),
          "Writes the table of the audio file at path to table_path (atomically); returns its rows.");
    m.def("table_names", &table_names, py::arg("paths"), py::arg("base"), py::arg("working_folder"),
          "The table names (without extension) of recordings named themselves, below base or their common folder.");
    m.def("table_extension", &format_extension, py::arg("format"),
          "The extension of the tables of a format, with its dot; ValueError for an unknown format.");
    m.def("check_settings", &check_settings, py::arg("settings"), py::arg("files"),
          "Raises ValueError when the settings are refused, TypeError for a keyword not taken.");
    m.def("summarise_columns", &summarise_columns, py::arg("f0"), py::arg("voiced"), py::arg("level"),
          py::arg("frame_step"), "The summary numbers of one recording's f0, voiced and level columns.");
    m.def("plot_path", &plot_path, py::arg("path"), py::arg("out"), py::arg("settings"), py::arg("format"),
          py::arg("units"), py::arg("row_seconds"),
          "Draws the overview picture of the audio file at path into out.");
    m.def("read_conditions", &read_conditions, py::arg("path"), "The nine conditions of a classic condition file.");
    m.def("plan_pieces", &plan_pieces, py::arg("path"), py::arg("settings"), py::arg("pieces"), py::arg("most_frames"),
          "How the recording at path is cut into up to pieces pieces analysed apart: {'split': False} if not.");
    m.def("analyse_piece", &analyse_piece, py::arg("path"), py::arg("settings"), py::arg("rate"), py::arg("samples"),
          py::arg("loudest"), py::arg("first"), py::arg("end"),
          "One planned piece: (fault, None), or ('', its rows' columns or its observations as bytes).");
    m.def("sequence_pieces", &sequence_pieces, py::arg("settings"), py::arg("rate"), py::arg("loudest"),
          py::arg("pieces"), "The table columns of a staged method's planned pieces, in order.");
}
