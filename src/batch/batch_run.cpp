#include "batch/batch_run.hpp"

#include <malloc.h>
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

#include "base/version.hpp"
#include "batch/analysis_pool.hpp"
#include "recording/audio_source.hpp"
#include "batch/batch_inputs.hpp"
#include "batch/batch_options.hpp"
#include "batch/batch_pages.hpp"
#include "batch/batch_progress.hpp"
#include "batch/interrupt_relay.hpp"
#include "batch/pooled_recording.hpp"
#include "batch/worker_context.hpp"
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
        std::fprintf(stderr, "%s%s: %s: %s\n", bar_ ? "\r\033[K" : "", program_name, path.c_str(), why.c_str());
        std::fflush(stderr);
    }

private:
    bool bar_;
    std::mutex lock_;
};

// One input's place in the batch.
struct input_work {
    bool done = false;
    bool failed = false;
    std::unique_ptr<table_part> part;  // the rows for the one table
};

std::string folder_table_path(const std::string& folder, const std::string& name, table_format format) {
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + name + table_extension(format);
}

}  // namespace

int run_batch(int argc, char** argv) {
    // The stretches' buffers come and go by the thousand across threads:
    // freed memory is kept for the next rather than handed back to the
    // system, whose every unmapping interrupts all the threads' processors.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    batch_options options;
    option_outcome parsed = parse_batch_options(argc, argv, options);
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
    const bool raw = options.recording.raw_rate != 0;
    gathered_inputs gathered = gather_inputs(options.inputs, std::cin,
                                             [raw](const std::string& name) { return is_audio_file_name(name, raw); });
    if (options.shard_count > 0) take_shard(gathered.inputs, options.shard_index, options.shard_count);
    std::vector<batch_input>& inputs = gathered.inputs;

    std::error_code error;
    const bool folder_output =
        !options.output.empty() && (options.output.back() == '/' || fs::is_directory(options.output, error));
    const bool to_stdout = options.output.empty();
    // A device or a pipe named as the one table (/dev/stdout, a FIFO) is
    // written straight through, never replaced by a renamed file.
    const bool to_device = !folder_output && !to_stdout && fs::exists(options.output, error) &&
                           !fs::is_regular_file(options.output, error);
    const bool streamed = to_stdout || to_device;
    if (!folder_output && options.recording.format == table_format::pitchtier && inputs.size() > 1) {
        std::fprintf(stderr, "%s: a PitchTier holds one recording: give -o FOLDER/ for %zu inputs\nTry '%s --help'.\n",
                     program_name, inputs.size(), program_name);
        return 2;
    }
    if (!folder_output && options.skip_existing) {
        std::fprintf(stderr, "%s: --skip-existing needs -o FOLDER/ (one table per input)\nTry '%s --help'.\n",
                     program_name, program_name);
        return 2;
    }
    // The one table against every input: the table's own status once (a
    // table not yet there is none of them), one status a file.
    struct stat table_status {};
    if (!folder_output && !streamed && stat(options.output.c_str(), &table_status) == 0) {
        for (const batch_input& input : inputs) {
            struct stat input_status {};
            if (stat(input.path.c_str(), &input_status) == 0 && input_status.st_dev == table_status.st_dev &&
                input_status.st_ino == table_status.st_ino) {
                std::fprintf(stderr, "%s: the table %s would replace the input %s\nTry '%s --help'.\n", program_name,
                             options.output.c_str(), input.path.c_str(), program_name);
                return 2;
            }
        }
    }
    install_batch_interrupts();
    interrupt_relay relay;
    const bool bar = !options.quiet && isatty(STDERR_FILENO);
    message_board messages(bar);
    progress_counts counts;
    counts.files_total = static_cast<std::int64_t>(inputs.size() + gathered.faults.size());
    for (const input_fault& fault : gathered.faults) {
        messages.fault(fault.path, fault.why);
        ++counts.failures;
        ++counts.files_done;
    }
    // The length of the whole batch, for the time left, measured from the
    // files' headers while the work goes on.
    std::thread measuring;
    if (bar) {
        measuring = std::thread([&] {
            relayed_scope relayed(&relay);
            std::int64_t total = 0;
            for (const batch_input& input : inputs) {
                if (pending_batch_interrupt()) return;
                audio_source probe(pending_batch_interrupt);
                if (probe.open(input.path, options.recording.raw_rate, options.recording.channel).empty() && probe.format().frames > 0)
                    total += probe.format().frames * 1000000LL / probe.format().rate;
            }
            counts.audio_microseconds_total = total;
        });
    }
    batch_progress progress(counts, bar);

    const int jobs = options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    analysis_pool pool(jobs);
    stretch_semaphore slots(stretch_slot_count(jobs));
    const frame_method* method = find_frame_method(options.recording.method);
    batch_plan plan{&options, method, &pool, &slots, &counts};

    part_memory memory;  // outlives the parts that count against it
    std::vector<input_work> work(inputs.size());
    std::mutex work_lock;
    std::condition_variable work_done;
    std::atomic<std::size_t> next_input{0};
    const std::string combined_name = to_stdout ? std::string("-") : options.output;

    // The one table: each recording's rows in input order, whatever order
    // they were finished in.
    bool combined_failed = false;
    table_file combined;
    std::FILE* out = stdout;
    if (!folder_output) {
        if (to_device) {
            out = std::fopen(options.output.c_str(), "w");
            if (!out) {
                messages.fault(options.output, std::string("cannot write: ") + std::strerror(errno));
                combined_failed = true;
            }
        } else if (!to_stdout) {
            std::string why = combined.create(options.output);
            if (!why.empty()) {
                messages.fault(options.output, why);
                combined_failed = true;
            }
            out = combined.stream();
        }
        std::string header = table_header(options.recording.format, true);
        if (out) std::fwrite(header.data(), 1, header.size(), out);
    }
    // The first input's rows go straight into a one table that is a file of
    // its own (cut back to the header should the input fail), not through a
    // part copied afterwards.
    const bool first_in_place = !folder_output && !streamed && out && options.recording.format != table_format::pitchtier;
    std::atomic<bool> in_place_fault{false};

    auto recording_thread = [&] {
        relayed_scope relayed(&relay);
        worker_context context;
        while (true) {
            const std::size_t index = next_input++;
            if (index >= inputs.size()) return;
            if (pending_batch_interrupt()) {
                // Every input is accounted for, so the one table's writer
                // never waits for an input nobody took.
                std::lock_guard<std::mutex> hold(work_lock);
                work[index].done = work[index].failed = true;
                work_done.notify_all();
                continue;
            }
            const batch_input& input = inputs[index];
            std::error_code file_error;
            recording_table table;
            table.format = options.recording.format;
            table.data_file_name = input.path;
            auto file = std::make_unique<table_file>();
            auto part = std::make_unique<table_part>();
            std::string why;
            bool skipped = false;
            if (folder_output) {
                std::string path = folder_table_path(options.output, input.table_name, options.recording.format);
                table.result_file_name = path;
                if (fs::equivalent(path, input.path, file_error)) why = "its table " + path + " would replace it";
                else if (options.skip_existing && fs::exists(path, file_error)) skipped = true;
                else why = file->create(path);
            } else {
                table.result_file_name = combined_name;
                if (options.recording.format == table_format::csv || options.recording.format == table_format::tsv ||
                    options.recording.format == table_format::jsonl)
                    table.file_column = input.path;
                std::string beside = streamed ? (fs::temp_directory_path(file_error) / "velmarn-batch").string()
                                               : combined_name;
                if (!(index == 0 && first_in_place)) why = part->open(memory, beside);
            }
            if (!skipped && why.empty()) {
                if (folder_output) {
                    std::string header = table_header(options.recording.format, false);
                    std::fwrite(header.data(), 1, header.size(), file->stream());
                }
                std::FILE* rows = folder_output ? file->stream() : part->stream() ? part->stream() : out;
                const long rows_from = rows == out ? std::ftell(out) : 0;
                recording_result result = analyse_recording(plan, input, table, rows, context);
                why = result.fault;
                if (why.empty() && folder_output) why = file->commit();
                if (why.empty() && !options.pages_dir.empty())
                    why = write_recording_pages(options, input, table.condition, result.page_pitches);
                if (rows == out) {
                    const bool kept = std::fflush(out) == 0 && !std::ferror(out);
                    if ((!why.empty() || !kept) &&
                        (ftruncate(fileno(out), rows_from) != 0 || std::fseek(out, rows_from, SEEK_SET) != 0 || !kept))
                        in_place_fault = true;
                }
            }
            if (!why.empty() || folder_output) file->discard();
            if (!why.empty()) part->discard();
            if (!why.empty() && why != "interrupted") messages.fault(input.path, why);
            {
                std::lock_guard<std::mutex> hold(work_lock);
                work[index].done = true;
                work[index].failed = !why.empty();
                if (!folder_output && why.empty() && part->stream()) work[index].part = std::move(part);
            }
            if (!why.empty()) ++counts.failures;
            ++counts.files_done;
            work_done.notify_all();
        }
    };
    const std::size_t recording_threads = std::min<std::size_t>(static_cast<std::size_t>(jobs), inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < recording_threads; ++i) threads.emplace_back(recording_thread);

    if (!folder_output) {
        for (std::size_t index = 0; index < inputs.size(); ++index) {
            std::unique_lock<std::mutex> hold(work_lock);
            work_done.wait(hold, [&] { return work[index].done; });
            std::unique_ptr<table_part> part = std::move(work[index].part);
            hold.unlock();
            if (index == 0 && in_place_fault && !combined_failed) {
                messages.fault(combined_name, "cannot write the table");
                combined_failed = true;
            }
            if (part && out && !part->copy_to(out) && !combined_failed) {
                messages.fault(combined_name, "cannot write the table");
                combined_failed = true;
            }
        }
        for (std::thread& thread : threads) thread.join();
        threads.clear();
        if (!streamed && out && !pending_batch_interrupt() && !combined_failed) {
            std::string why = combined.commit();
            if (!why.empty()) {
                messages.fault(options.output, why);
                combined_failed = true;
            }
        }
        if (to_stdout && std::fflush(stdout) != 0) combined_failed = true;
        if (to_device && out && std::fclose(out) != 0) combined_failed = true;
    }
    for (std::thread& thread : threads) thread.join();
    if (measuring.joinable()) measuring.join();
    progress.stop();
    remove_temporary_tables();
    if (int signal_number = pending_batch_interrupt()) return 128 + signal_number;
    if (!options.quiet && !bar) std::fprintf(stderr, "%s\n", progress.summary().c_str());
    return counts.failures > 0 || combined_failed ? 1 : 0;
}
