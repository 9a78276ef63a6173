#include "batch/batch_run.hpp"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cancellation.hpp"
#include "base/interrupts.hpp"
#include "base/version.hpp"
#include "batch/analysis_pool.hpp"
#include "batch/batch_inputs.hpp"
#include "batch/batch_options.hpp"
#include "batch/batch_pages.hpp"
#include "batch/batch_progress.hpp"
#include "batch/batch_views.hpp"
#include "batch/interrupt_relay.hpp"
#include "batch/pooled_recording.hpp"
#include "batch/spooled_input.hpp"
#include "batch/worker_context.hpp"
#include "recording/audio_source.hpp"
#include "recording/table_part.hpp"
#include "recording/table_writer.hpp"

namespace fs = std::filesystem;

namespace {

const char program_name[] = "velmarn-batch";

// Messages go to standard error, one line each, clear of the progress bar.
class message_board {
public:
    explicit message_board(bool bar) : bar_(bar) {}
    void fault(const std::string& path, const std::string& why) {
        std::lock_guard<std::mutex> hold(lock_);
        // With the bar on, the prefix returns to the line's start and erases what the bar last
        // drew; the bar's next redraw puts it back.
        std::fprintf(stderr, "%s%s: %s: %s\n", bar_ ? "\r\033[K" : "", program_name, path.c_str(), why.c_str());
        std::fflush(stderr);
    }

private:
    bool bar_;
    std::mutex lock_;
};

// One input's place in the batch.
struct input_work {
    // Set under work_lock; the main thread takes part only after seeing it true.
    bool done = false;
    bool failed = false;
    std::unique_ptr<table_part> part;  // the rows for the one table
};

std::string folder_table_path(const std::string& folder, const std::string& name, table_format format) {
    std::string path = folder;
    // folder must not be empty, since back() needs a character. "out" and "out/" lead to the same
    // path.
    if (path.back() != '/') path += '/';
    return path + name + table_extension(format);
}

// Help, version or a refused command line: the status to end with, or -1
// to run.
int early_status(const option_outcome& parsed) {
    if (parsed.action == option_outcome::help) {
        std::fputs(batch_help_text(), stdout);
        return 0;
    }
    if (parsed.action == option_outcome::version) {
        std::printf("%s Velmarn pitch analyser %s\n", program_name, velmarn_version);
        return 0;
    }
    if (parsed.action == option_outcome::refused) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program_name, parsed.message.c_str(), program_name);
        return 2;
    }
    return -1;
}

// Where the tables go.
struct table_target {
    bool folder_output = false;  // one table per input in a folder
    bool to_stdout = false;      // the one table on standard output
    // A device or a pipe named as the one table (/dev/stdout, a FIFO) is
    // written straight through, never replaced by a renamed file.
    bool to_device = false;
    bool streamed = false;       // to_stdout or to_device
};

table_target table_target_of(const batch_options& options) {
    std::error_code error;
    table_target target;
    target.folder_output = !options.output.empty() && options.output != "-" &&
                           (options.output.back() == '/' || fs::is_directory(options.output, error));
    target.to_stdout = options.output.empty() || options.output == "-";
    target.to_device = !target.folder_output && !target.to_stdout && fs::exists(options.output, error) &&
                       !fs::is_regular_file(options.output, error);
    target.streamed = target.to_stdout || target.to_device;
    return target;
}

// --raw reads every input as headerless samples, also one that begins like
// an audio file: said once for each such input, and the input read all the same.
void warn_of_containers(const std::vector<batch_input>& inputs) {
    for (const batch_input& input : inputs) {
        if (input.path == standard_input_path) continue;
        if (const char* container = announced_container(input.path))
            std::fprintf(stderr,
                         "%s: %s begins like a %s file; --raw reads it as headerless 16-bit samples all the same\n",
                         program_name, input.path.c_str(), container);
    }
}

// The stack of every thread started from here on: a worker goes less than
// 128 KiB deep (the tracked method, resampling, the pictures), and a batch's
// stacks of 1 MiB, unlike those of the 8 MiB stack limit, all fit the C
// library's cache of stacks, so joining the threads unmaps none of them, one
// after another at the end of the run.
void use_thread_stacks_of(std::size_t bytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (pthread_attr_setstacksize(&attributes, bytes) == 0) pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

int refuse(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program_name, message.c_str(), program_name);
    return 2;
}

// A batch whose tables cannot go where they are asked to: status 2, else 0.
int refuse_target(const batch_options& options, const table_target& target, const std::vector<batch_input>& inputs) {
    if (!target.folder_output && options.recording.format == table_format::pitchtier && inputs.size() > 1)
        return refuse("a PitchTier holds one recording: give -o FOLDER/ for " + std::to_string(inputs.size()) +
                      " inputs");
    if (!target.folder_output && options.recording.format == table_format::textgrid && inputs.size() > 1)
        return refuse("a TextGrid holds one recording: give -o FOLDER/ for " + std::to_string(inputs.size()) +
                      " inputs");
    if (!target.folder_output && options.skip_existing)
        return refuse("--skip-existing needs -o FOLDER/ (one table per input)");
    if (target.folder_output) {
        // Made and writable before any work, or one message for the batch.
        std::error_code error;
        fs::create_directories(options.output, error);
        if (!error && access(options.output.c_str(), W_OK | X_OK) != 0) error.assign(errno, std::generic_category());
        if (error) return refuse("cannot write tables in the folder " + options.output + ": " + error.message());
    }
    // The one table against every input: the table's own status once (a
    // table not yet there is none of them), one status a file.
    struct stat table_status {};
    if (!target.folder_output && !target.streamed && stat(options.output.c_str(), &table_status) == 0) {
        for (const batch_input& input : inputs) {
            struct stat input_status {};
            if (stat(input.path.c_str(), &input_status) == 0 && input_status.st_dev == table_status.st_dev &&
                input_status.st_ino == table_status.st_ino)
                return refuse("the table " + options.output + " would replace the input " + input.path);
        }
    }
    return 0;
}

// The analysis of a gathered batch: recording threads take the inputs in
// turn, and the one table (when there is one) is written in input order
// from the parts they leave.
class batch_session {
public:
    batch_session(const batch_options& options, std::vector<batch_input>& inputs, const table_target& target,
                  const std::vector<input_fault>& faults, cancellation_token& cancel)
        : options_(options), inputs_(inputs), target_(target), cancel_(cancel), relay_(cancel),
          bar_(!options.quiet && isatty(STDERR_FILENO)), messages_(bar_) {
        counts_.files_total = static_cast<std::int64_t>(inputs.size() + faults.size());
        for (const input_fault& fault : faults) {
            messages_.fault(fault.path, fault.why);
            ++counts_.failures;
            ++counts_.files_done;
        }
        if (bar_) measuring_ = std::thread([this] { measure_length(); });
        progress_ = std::make_unique<batch_progress>(counts_, bar_);
        jobs_ = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        pool_ = std::make_unique<analysis_pool>(jobs_, &cancel_);
        slots_ = std::make_unique<stretch_semaphore>(stretch_slot_count(jobs_));
        plan_ = batch_plan{&options_, find_frame_method(options.recording.method), pool_.get(), slots_.get(), &counts_,
                           &cancel_};
        work_ = std::vector<input_work>(inputs.size());
        views_.start(options_, inputs_, &cancel_, [](const std::string& folder, const batch_input& input) {
            const std::string path = folder_table_path(folder, input.table_name, table_format::csv);
            return path.substr(0, path.size() - std::strlen(table_extension(table_format::csv)));
        });
        combined_name_ = target.to_stdout ? std::string("-") : options.output;
    }

    int run() {
        if (!target_.folder_output) open_one_table();
        // The first input's rows go straight into a one table that is a
        // file of its own (cut back to the header should the input fail),
        // not through a part copied afterwards.
        first_in_place_ = !target_.folder_output && !target_.streamed && out_ &&
                          options_.recording.format != table_format::pitchtier;
        const std::size_t recording_threads = std::min<std::size_t>(static_cast<std::size_t>(jobs_), inputs_.size());
        for (std::size_t i = 0; i < recording_threads; ++i) threads_.emplace_back([this] { take_inputs(); });
        if (!target_.folder_output) write_one_table();
        for (std::thread& thread : threads_) thread.join();
        if (!cancel_.cancelled()) finish_views();
        if (measuring_.joinable()) measuring_.join();
        progress_->stop();
        remove_temporary_tables();
        if (int signal_number = cancel_.signal()) return 128 + signal_number;
        if (!options_.quiet) std::fprintf(stderr, "%s\n", progress_->summary().c_str());
        return counts_.failures > 0 || combined_failed_ ? 1 : 0;
    }

private:
    // The length of the whole batch, for the time left, measured from the
    // files' headers while the work goes on.
    void measure_length() {
        relayed_scope relayed(&relay_);
        std::int64_t total = 0;
        for (const batch_input& input : inputs_) {
            if (cancel_.cancelled()) return;
            // An input read once (a pipe) is read by its analysis alone.
            std::error_code error;
            if (input.path == standard_input_path || !fs::is_regular_file(input.path, error)) continue;
            audio_source probe(&cancel_);
            if (probe.open(input.path, options_.recording.raw_rate, options_.recording.channel).empty() &&
                probe.format().frames > 0)
                total += probe.format().frames * 1000000LL / probe.format().rate;
        }
        counts_.audio_microseconds_total = total;
    }

    // A table on standard output whose reader has gone (`| head`): the run
    // ends quietly as a program killed by SIGPIPE would, with 128 + 13 and no
    // temporary file left, while SIGPIPE itself stays ignored so that a
    // closed standard error never ends the run. True when it is so.
    bool end_if_reader_gone() {
        if (!target_.to_stdout) return false;
        pollfd out{STDOUT_FILENO, 0, 0};
        if (poll(&out, 1, 0) != 1 || !(out.revents & POLLERR)) return false;
        cancel_.cancel(SIGPIPE);
        return true;
    }

    // The summary file and the report, once every recording is done.
    void finish_views() {
        for (const input_fault& fault : views_.finish())
            table_fault(fault.path, fault.why);
    }

    void table_fault(const std::string& path, const std::string& why) {
        messages_.fault(path, why);
        combined_failed_ = true;
    }

    void open_one_table() {
        if (target_.to_device) {
            out_ = std::fopen(options_.output.c_str(), "w");
            if (!out_) table_fault(options_.output, std::string("cannot write: ") + std::strerror(errno));
        } else if (!target_.to_stdout) {
            std::string why = combined_.create(options_.output);
            if (!why.empty()) table_fault(options_.output, why);
            out_ = combined_.stream();
        }
        std::string header = table_header(options_.recording.format, true, options_.columns);
        if (out_) std::fwrite(header.data(), 1, header.size(), out_);
    }

    void take_inputs() {
        relayed_scope relayed(&relay_);
        worker_context context(&cancel_);
        while (true) {
            const std::size_t index = next_input_++;
            if (index >= inputs_.size()) return;
            if (cancel_.cancelled()) {
                // Every input is accounted for, so the one table's writer
                // never waits for an input nobody took.
                std::lock_guard<std::mutex> hold(work_lock_);
                work_[index].done = work_[index].failed = true;
                work_done_.notify_all();
                continue;
            }
            analyse_input(index, context);
        }
    }

    // How an input is named in messages and the file column.
    const std::string& shown_name(const batch_input& input) const {
        return input.path == standard_input_path ? options_.standard_input_name : input.path;
    }

    // Where input index's rows go: its own table file, a part of the one
    // table, or the one table itself. Returns "" or why not; skipped when
    // its table is there and --skip-existing is given.
    std::string place_rows(std::size_t index, recording_table& table, table_file& file, table_part& part,
                           spooled_input& spooled, bool& skipped) {
        const batch_input& input = inputs_[index];
        std::error_code file_error;
        table.format = options_.recording.format;
        table.columns = options_.columns;
        table.data_file_name = shown_name(input);
        if (target_.folder_output) {
            std::string path = folder_table_path(options_.output, input.table_name, options_.recording.format);
            table.result_file_name = path;
            if (input.path != standard_input_path && fs::equivalent(path, input.path, file_error))
                return "its table " + path + " would replace it";
            if (options_.skip_existing && fs::exists(path, file_error)) {
                skipped = true;
                return "";
            }
            if (std::string fault = spooled.take(input.path, &cancel_); !fault.empty()) return fault;
            return file.create(path);
        }
        if (std::string fault = spooled.take(input.path, &cancel_); !fault.empty()) return fault;
        table.result_file_name = combined_name_;
        const table_format format = options_.recording.format;
        if (format == table_format::csv || format == table_format::tsv || format == table_format::jsonl)
            table.file_column = shown_name(input);
        std::string beside =
            target_.streamed ? (fs::temp_directory_path(file_error) / "velmarn-batch").string() : combined_name_;
        if (!(index == 0 && first_in_place_)) return part.open(memory_, beside);
        return "";
    }

    // The rows of input index into rows (a new file, a part, or the one
    // table, cut back to where they began when the input fails).
    // The input is read through spooled, opened (or copied) before its table
    // was begun.
    std::string write_rows(std::size_t index, recording_table& table, std::FILE* rows, table_file& file,
                           const spooled_input& spooled, worker_context& context) {
        batch_input input = inputs_[index];
        input.path = spooled.path();
        if (target_.folder_output) {
            std::string header = table_header(options_.recording.format, false, options_.columns);
            std::fwrite(header.data(), 1, header.size(), file.stream());
        }
        const long rows_from = rows == out_ ? std::ftell(out_) : 0;
        recording_result result = analyse_recording(plan_, input, table, rows, context);
        std::string why = result.fault;
        if (why.empty() && target_.folder_output) why = file.commit();
        if (why.empty() && !options_.pages_dir.empty())
            why = write_recording_pages(options_, input, shown_name(inputs_[index]), table.condition,
                                        result.page_pitches, &cancel_);
        if (why.empty() && options_.keeps_contour())
            why = views_.add_recording(index, input, shown_name(inputs_[index]),
                                      spooled.copied() ? std::string() : inputs_[index].path, result);
        if (rows == out_) {
            const bool kept = std::fflush(out_) == 0 && !std::ferror(out_);
            if ((!why.empty() || !kept) &&
                (ftruncate(fileno(out_), rows_from) != 0 || std::fseek(out_, rows_from, SEEK_SET) != 0 || !kept))
                in_place_fault_ = true;
        }
        return why;
    }

    void analyse_input(std::size_t index, worker_context& context) {
        recording_table table;
        auto file = std::make_unique<table_file>();
        auto part = std::make_unique<table_part>();
        spooled_input spooled;
        bool skipped = false;
        std::string why = place_rows(index, table, *file, *part, spooled, skipped);
        if (skipped) ++counts_.skipped;
        if (!skipped && why.empty()) {
            std::FILE* rows = target_.folder_output ? file->stream() : part->stream() ? part->stream() : out_;
            why = write_rows(index, table, rows, *file, spooled, context);
        }
        if (!why.empty() || target_.folder_output) file->discard();
        if (!why.empty()) part->discard();
        if (!why.empty() && why != "interrupted") messages_.fault(shown_name(inputs_[index]), why);
        {
            std::lock_guard<std::mutex> hold(work_lock_);
            work_[index].done = true;
            work_[index].failed = !why.empty();
            if (!target_.folder_output && why.empty() && part->stream()) work_[index].part = std::move(part);
        }
        if (!why.empty()) ++counts_.failures;
        ++counts_.files_done;
        work_done_.notify_all();
    }

    // The one table: each recording's rows in input order, whatever order
    // they were finished in; then renamed into place.
    void write_one_table() {
        for (std::size_t index = 0; index < inputs_.size(); ++index) {
            std::unique_lock<std::mutex> hold(work_lock_);
            work_done_.wait(hold, [&] { return work_[index].done; });
            std::unique_ptr<table_part> part = std::move(work_[index].part);
            hold.unlock();
            if (index == 0 && in_place_fault_ && !combined_failed_)
                table_fault(combined_name_, "cannot write the table");
            if (part && out_ && !part->copy_to(out_) && !end_if_reader_gone() && !combined_failed_)
                table_fault(combined_name_, "cannot write the table");
        }
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        if (!target_.streamed && out_ && !cancel_.cancelled() && !combined_failed_) {
            std::string why = combined_.commit();
            if (!why.empty()) table_fault(options_.output, why);
        }
        if (target_.to_stdout && std::fflush(stdout) != 0 && !end_if_reader_gone()) combined_failed_ = true;
        if (target_.to_device && out_ && std::fclose(out_) != 0) combined_failed_ = true;
    }

    const batch_options& options_;
    std::vector<batch_input>& inputs_;
    const table_target target_;
    cancellation_token& cancel_;
    interrupt_relay relay_;
    const bool bar_;
    message_board messages_;
    progress_counts counts_;
    std::thread measuring_;
    std::unique_ptr<batch_progress> progress_;
    int jobs_ = 1;
    std::unique_ptr<analysis_pool> pool_;
    std::unique_ptr<stretch_semaphore> slots_;
    batch_plan plan_;
    part_memory memory_;  // outlives the parts that count against it
    batch_views views_;
    std::vector<input_work> work_;
    std::mutex work_lock_;
    std::condition_variable work_done_;
    std::atomic<std::size_t> next_input_{0};
    std::string combined_name_;
    bool combined_failed_ = false;
    table_file combined_;
    std::FILE* out_ = stdout;
    bool first_in_place_ = false;
    std::atomic<bool> in_place_fault_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

int run_batch(int argc, char** argv) {
    // The stretches' buffers come and go by the thousand across threads:
    // freed memory is kept for the next rather than handed back to the
    // system, whose every unmapping interrupts all the threads' processors.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    use_thread_stacks_of(1 << 20);
    batch_options options;
    const int status = early_status(parse_batch_options(argc, argv, options));
    if (status >= 0) return status;
    const bool raw = options.recording.raw_rate != 0;
    input_naming naming;
    naming.standard_input_name = options.standard_input_name;
    naming.relative_to = options.relative_to;
    gathered_inputs gathered = gather_inputs(
        options.inputs, std::cin, [raw](const std::string& name) { return is_audio_file_name(name, raw); }, naming);
    if (!gathered.refusal.empty()) return refuse(gathered.refusal);
    if (raw) warn_of_containers(gathered.inputs);
    if (options.shard_count > 0) take_shard(gathered.inputs, options.shard_index, options.shard_count);
    const table_target target = table_target_of(options);
    if (int refused = refuse_target(options, target, gathered.inputs)) return refused;
    // SIGINT, SIGTERM, SIGHUP and SIGQUIT cancel the run, unless the caller
    // ignored them (nohup, a script's background job); SIGPIPE and SIGXFSZ
    // are ignored, so a vanished reader or a file-size limit is a failed
    // write with its message.
    cancellation_token cancel;
    interrupt_rules rules;
    rules.quit = rules.keep_ignored = rules.writes_fail = true;
    const interrupt_handlers handlers(cancel, rules);
    batch_session session(options, gathered.inputs, target, gathered.faults, cancel);
    return session.run();
}
