#include "batch/pooled_recording.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/speech_input.hpp"
#include "batch/spooled_input.hpp"
#include "recording/audio_source.hpp"
#include "recording/recording_conditions.hpp"
#include "recording/sample_spool.hpp"
#include "recording/signal_analysis.hpp"
#include "recording/stretch_plan.hpp"

namespace {

struct stretch_job {
    std::vector<std::int16_t> samples;  // read by the recording's stream
    std::int64_t read_from = 0, read_count = 0;  // else read by the worker: these samples
    int slots = 1;                                // of the batch's stretch_slots, held until written
    stretch part;
    std::unique_ptr<stretch_observations> observed;  // a staged method's per-frame stage
    std::vector<frame_row> rows;
    std::vector<std::int16_t> pitches;  // with pages: the rows' Pitch
    std::vector<contour_frame> contour;  // kept frames: the rows' F0, voicing, level
    std::string text;
    std::string fault;
    std::promise<void> finished;
    std::future<void> ready = finished.get_future();
    bool formatted = false;  // a staged method's rows, formatted by the pool (under the writer's emit_lock_)
};

bool interrupted(const batch_plan& plan) { return plan.cancel && plan.cancel->cancelled(); }

std::string truncated(std::int64_t got, std::int64_t of) {
    return "truncated: " + std::to_string(got) + " of " + std::to_string(of) + " samples";
}

// The level of the loudest frame of the stream (frames of frame_length from
// the start, the last one completed with zeros), read many frames at a time
// and kept in spool for the analysis (while the spool can take them).
std::string loudest_frame(const batch_plan& plan, audio_source& source, int frame_length, std::int32_t& loudest,
                          sample_spool& spool) {
    constexpr int frames_per_read = 256;
    std::vector<std::int16_t> block(static_cast<std::size_t>(frame_length) * frames_per_read);
    loudest = 0;
    while (true) {
        if (interrupted(plan)) return "interrupted";
        const int got = source.read(block.data(), static_cast<int>(block.size()));
        if (got <= 0) break;
        if (!spool.failed()) spool.append(block.data(), got);
        std::fill(block.begin() + got, block.end(), std::int16_t{0});
        for (int start = 0; start < got; start += frame_length)
            loudest = std::max(loudest, frame_level(block.data() + start, frame_length));
        if (got < static_cast<int>(block.size())) break;
    }
    return source.why();
}

// Samples [from, from + count) of a recording with direct access, read
// through the recording's one descriptor by the calling thread into its
// context's buffer (kept for the thread's next stretch, so nothing is
// allocated once it has grown).
std::string read_span(const recording_settings& settings, int descriptor, int rate, std::int64_t from,
                      std::int64_t count, worker_context& context) {
    audio_source& source = context.source;
    std::vector<std::int16_t>& buffer = context.span;
    std::string fault = source.open_descriptor(descriptor, settings.raw_rate, settings.channel);
    if (fault.empty()) fault = source.start(rate);
    if (fault.empty()) fault = source.seek(from);
    if (fault.empty()) {
        buffer.resize(static_cast<std::size_t>(count));
        const int got = source.read(buffer.data(), static_cast<int>(count));
        buffer.resize(static_cast<std::size_t>(got));
        if (source.failed()) fault = source.why();
        else if (got < count) fault = truncated(from + got, source.format().frames);
    }
    source.close();
    return fault;
}

// Samples [from, from + count) of the decoded copy (as read_span gave
// them) into the context's buffer.
std::string read_copied_span(int copy, std::int64_t from, std::int64_t count, worker_context& context) {
    std::vector<std::int16_t>& buffer = context.span;
    buffer.resize(static_cast<std::size_t>(count));
    const auto bytes = static_cast<std::size_t>(count) * sizeof(std::int16_t);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got = pread(copy, reinterpret_cast<char*>(buffer.data()) + done, bytes - done,
                                  static_cast<off_t>(from * 2 + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::string("cannot read the decoded samples back: ") +
                             (got < 0 ? std::strerror(errno) : "the copy is short");
        done += static_cast<std::size_t>(got);
    }
    return "";
}

// Keeps the span's samples at their place in the decoded copy; false when
// they cannot be kept.
bool keep_span(int copy, std::int64_t from, const std::vector<std::int16_t>& span) {
    const auto bytes = span.size() * sizeof(std::int16_t);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t put = pwrite(copy, reinterpret_cast<const char*>(span.data()) + done, bytes - done,
                                   static_cast<off_t>(from * 2 + static_cast<std::int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The loudest frame of a recording with direct access, measured by the
// pool's workers a stretch each. copy: -1, or an empty temporary file
// that keeps the decoded samples for the analysis after, so that a file
// that is costly to decode (FLAC) is decoded once; kept false when any of
// them could not be written there.
std::string loudest_frame_side_by_side(const batch_plan& plan, int descriptor, int rate,
                                       std::int64_t sample_count, int frame_length, std::int32_t& loudest,
                                       int copy, bool& kept) {
    const std::int64_t span_frames = std::max<std::int64_t>(1, stretch_samples / frame_length);
    const std::int64_t span = span_frames * frame_length;
    const std::int64_t spans = divide_rounding_up(sample_count, span);
    struct measure {
        std::mutex lock;
        std::condition_variable done;
        std::int64_t left = 0;
        std::int32_t loudest = 0;
        std::string fault;
        bool kept = true;
    };
    auto shared = std::make_shared<measure>();
    shared->left = spans;
    for (std::int64_t i = 0; i < spans; ++i) {
        const std::int64_t from = i * span, count = std::min(span, sample_count - from);
        plan.pool->submit([shared, &plan, descriptor, rate, from, count, frame_length, copy](worker_context& context) {
            std::string fault = interrupted(plan) ? "interrupted" : "";
            std::int32_t level = 0;
            bool span_kept = true;
            if (fault.empty()) {
                fault = read_span(plan.options->recording, descriptor, rate, from, count, context);
                if (fault.empty())
                    level = loudest_frame_level(context.span.data(), static_cast<std::int64_t>(context.span.size()),
                                                frame_length);
                if (fault.empty() && copy >= 0) span_kept = keep_span(copy, from, context.span);
            }
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->kept = shared->kept && span_kept;
            shared->loudest = std::max(shared->loudest, level);
            if (!fault.empty() && shared->fault.empty()) shared->fault = fault;
            if (--shared->left == 0) shared->done.notify_all();
        });
    }
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->done.wait(hold, [&] { return shared->left == 0; });
    loudest = shared->loudest;
    kept = copy >= 0 && shared->kept;
    return shared->fault;
}

// Writes a recording's stretches in order as they finish. A staged
// method's stretches are sequenced by a thread of the writer's own, in
// order, while the recording's thread goes on cutting stretches; their
// rows are then formatted and written by the pool's workers, in turn.
class stretch_writer {
public:
    stretch_writer(const batch_plan& plan, const recording_table& table, std::FILE* out)
        : plan_(plan), table_(table), out_(out) {}
    ~stretch_writer() { finish(); }

    // A staged method's stretches go through sequencer, in the writer's
    // thread, which starts here.
    void sequence_with(frame_sequencer* sequencer) {
        sequencer_ = sequencer;
        sequencing_ = std::thread([this] { sequence_all(); });
    }

    // Slots for one more stretch. Unstaged, the stretches of this recording
    // that are done are written first, and when none is free the oldest is
    // awaited, so slots held by finished stretches are always given back. (A
    // thread waits holding fewer than stretch_slots_with_samples, so the
    // pool never runs dry while every recording waits.) Staged, the writer's
    // thread gives them back as it sequences.
    void take_slots(int count) {
        if (sequencer_) {
            plan_.stretch_slots->acquire();
            for (int taken = 1; taken < count; ++taken) plan_.stretch_slots->acquire();
            return;
        }
        write_finished();
        for (int taken = 0; taken < count; ++taken) {
            while (!plan_.stretch_slots->try_acquire()) {
                if (pending_.empty()) {
                    plan_.stretch_slots->acquire();
                    break;
                }
                write(take_oldest());
            }
        }
    }

    void add(std::shared_ptr<stretch_job> job) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            pending_.push_back(std::move(job));
        }
        added_.notify_one();
    }

    // Every stretch added written (or, after a fault, given up); "" or the
    // first fault.
    std::string finish() {
        if (sequencing_.joinable()) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                closing_ = true;
            }
            added_.notify_one();
            sequencing_.join();
        }
        while (!pending_.empty()) write(take_oldest());
        std::unique_lock<std::mutex> hold(emit_lock_);
        emitted_.wait(hold, [this] { return formatting_.empty(); });
        return fault_.empty() ? write_fault_ : fault_;
    }

    std::int64_t voiced_count() const { return voiced_; }
    std::vector<std::int16_t> take_pitches() { return std::move(pitches_); }
    std::vector<contour_frame> take_contour() { return std::move(contour_); }

private:
    std::shared_ptr<stretch_job> take_oldest() {
        std::shared_ptr<stretch_job> job = std::move(pending_.front());
        pending_.pop_front();
        return job;
    }

    void write_finished() {
        while (!pending_.empty() &&
               pending_.front()->ready.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            write(take_oldest());
    }

    // The writer's thread: every stretch in order, until finish.
    void sequence_all() {
        while (true) {
            std::unique_lock<std::mutex> hold(lock_);
            added_.wait(hold, [this] { return closing_ || !pending_.empty(); });
            if (pending_.empty()) return;
            std::shared_ptr<stretch_job> job = take_oldest();
            hold.unlock();
            write(std::move(job));
        }
    }

    // Waits for the stretch and writes it (a staged one's slots given back
    // once its observations are sequenced); false when it failed.
    bool write(std::shared_ptr<stretch_job> job) {
        job->ready.wait();
        const bool failed = !job->fault.empty() || !fault_.empty();
        if (!job->fault.empty() && fault_.empty()) fault_ = job->fault;
        if (sequencer_ && !failed) sequence(*job);
        job->observed.reset();
        plan_.stretch_slots->release(job->slots);
        if (failed || !fault_.empty()) return false;
        if (sequencer_ && table_.format != table_format::pitchtier) {
            format_in_pool(std::move(job));
            return true;
        }
        if (table_.format == table_format::pitchtier) format_rows(table_, job->rows, voiced_, job->text);
        emit(*job);
        return true;
    }

    // Writes a stretch's text (in the thread that emits it, whose errno
    // says why a write failed: it is kept here, as the stream's error flag
    // alone would lose it by the time the table is closed).
    void emit(const stretch_job& job) {
        if (std::fwrite(job.text.data(), 1, job.text.size(), out_) != job.text.size() && write_fault_.empty())
            write_fault_ = std::string("cannot write the table: ") + std::strerror(errno);
        pitches_.insert(pitches_.end(), job.pitches.begin(), job.pitches.end());
        contour_.insert(contour_.end(), job.contour.begin(), job.contour.end());
        const analysis_condition_record& c = table_.condition;
        plan_.counts->audio_microseconds_done += job.part.frame_count * c.frame_length * 1000000LL / c.sample_freq;
    }

    // The sequenced rows formatted by a worker while the sequencing goes on
    // (the rows of a row format do not depend on the rows before them). The
    // worker that formats the oldest stretch waiting writes it and every
    // formatted one after it: the text goes out in order, and the sequencing
    // thread writes nothing.
    void format_in_pool(std::shared_ptr<stretch_job> job) {
        {
            std::lock_guard<std::mutex> hold(emit_lock_);
            formatting_.push_back(job);
        }
        plan_.pool->submit([this, job, table = table_copy()](worker_context&) {
            std::int64_t voiced = 0;
            format_rows(*table, job->rows, voiced, job->text);
            job->rows = {};
            std::lock_guard<std::mutex> hold(emit_lock_);
            job->formatted = true;
            while (!formatting_.empty() && formatting_.front()->formatted) {
                emit(*formatting_.front());
                formatting_.pop_front();
            }
            if (formatting_.empty()) emitted_.notify_all();
        });
    }

    std::shared_ptr<const recording_table> table_copy() {
        if (!shared_table_) shared_table_ = std::make_shared<const recording_table>(table_);
        return shared_table_;
    }

    // The stretch's observations into the recording's sequencer, in order:
    // the rows it decides are the stretch's to write.
    void sequence(stretch_job& job) {
        fault_ = sequencer_->sequence(*job.observed, job.part.last, job.rows);
        if (!plan_.options->pages_dir.empty())
            for (const frame_row& row : job.rows) job.pitches.push_back(row.Pitch);
        if (plan_.options->keeps_contour())
            for (const frame_row& row : job.rows) job.contour.push_back({row.f0, row.level, row.voiced});
    }

    const batch_plan& plan_;
    const recording_table& table_;
    std::FILE* out_;
    frame_sequencer* sequencer_ = nullptr;
    std::thread sequencing_;
    std::mutex lock_;  // pending_ and closing_, while the writer's thread runs
    std::condition_variable added_;
    bool closing_ = false;
    std::deque<std::shared_ptr<stretch_job>> pending_;
    std::mutex emit_lock_;  // formatting_, and the table while it holds stretches
    std::condition_variable emitted_;
    std::deque<std::shared_ptr<stretch_job>> formatting_;  // sequenced, formatted by the pool
    std::shared_ptr<const recording_table> shared_table_;
    std::int64_t voiced_ = 0;
    std::vector<std::int16_t> pitches_;
    std::vector<contour_frame> contour_;
    std::string fault_;
    std::string write_fault_;  // the first failed write's (under emit_lock_ while the pool emits)
};

// Analyses one stretch job in the thread that owns context: its samples read
// first when the worker reads them itself, its rows formatted unless the
// table is a PitchTier (numbered in order by the writer).
struct stretch_task {
    std::shared_ptr<stretch_job> job;
    std::shared_ptr<const recording_table> table;
    analysis_condition_record condition;
    method_settings settings;
    bool pages = false, contour = false, direct = false;
    bool staged = false;  // the per-frame stage alone: the writer sequences the rest
    int rate = 0;
    const batch_plan* plan = nullptr;
    int descriptor = -1;  // the recording's, open until its last stretch is written
    int copy = -1;        // its decoded samples, kept by the gate's measure; -1: decode them

    void operator()(worker_context& context, frame_analyser* analyser) const {
        std::unique_ptr<frame_analyser> own;
        if (!analyser && !staged) {
            own = plan->method->make_analyser(condition, settings, context.method);
            analyser = own.get();
        }
        if (interrupted(*plan)) job->fault = "interrupted";
        if (direct && job->fault.empty() && job->read_count > 0) {
            job->fault = copy >= 0 ? read_copied_span(copy, job->read_from, job->read_count, context)
                                   : read_span(plan->options->recording, descriptor, rate, job->read_from,
                                               job->read_count, context);
            job->part.samples = context.span.data();
            job->part.sample_count = static_cast<std::int64_t>(context.span.size());
        }
        if (job->fault.empty() && staged)
            job->fault = plan->method->observe_stretch(condition, settings, context.method, job->part, job->observed);
        else if (job->fault.empty())
            job->fault = analyser->analyse(job->part, job->rows);
        if (pages && !staged)
            for (const frame_row& row : job->rows) job->pitches.push_back(row.Pitch);
        if (contour && !staged)
            for (const frame_row& row : job->rows) job->contour.push_back({row.f0, row.level, row.voiced});
        if (job->fault.empty() && !staged && table->format != table_format::pitchtier) {
            std::int64_t voiced = 0;
            format_rows(*table, job->rows, voiced, job->text);
            job->rows = {};
        }
        job->samples = {};
        job->finished.set_value();
    }
};

// One recording's pass: opened, measured for its gate, and cut into
// stretches that go to the pool (or, read whole, to this thread) while the
// writer writes the finished ones in order.
class recording_pass {
public:
    recording_pass(const batch_plan& plan, const batch_input& input, recording_table& table, std::FILE* out,
                   worker_context& context)
        : plan_(plan), settings_(plan.options->recording), input_(input), table_(table), out_(out),
          context_(context), source_(plan.cancel), writer_(plan, table, out) {}
    // The writer's thread ends before the sequencer it uses.
    ~recording_pass() { writer_.finish(); }

    recording_result run() {
        recording_result result;
        result.fault = open();
        if (result.fault.empty() && whole_) result.fault = read_whole();
        if (result.fault.empty()) result.fault = measure_gate();
        if (!result.fault.empty()) return result;
        table_.condition = condition_;
        const std::string preamble = recording_preamble(table_);
        std::fwrite(preamble.data(), 1, preamble.size(), out_);
        result.fault = cut_stretches();
        if (result.fault.empty()) result.fault = writer_.finish();
        if (!result.fault.empty()) return result;
        result.duration_seconds = static_cast<double>(sample_count_) / rate_;
        result.page_pitches = writer_.take_pitches();
        result.contour = {condition_, writer_.take_contour(), result.duration_seconds};
        if (!finish_recording(table_, out_, writer_.voiced_count(), result.duration_seconds))
            result.fault = "cannot write the table";
        if (table_.format == table_format::textgrid) {
            const std::string text = textgrid_text(result.contour);
            std::fwrite(text.data(), 1, text.size(), out_);
        }
        return result;
    }

private:
    // Opens the recording, sets its conditions (the gate as given) and
    // decides how it is read: stretches whose samples the workers read
    // themselves, side by side, where the file can be entered anywhere (the
    // stream here only measures the recording); a recording of one stretch
    // read whole through the stream already open and analysed by this
    // thread (one opening of the file and no hand-over to a worker, which
    // for short files cost more than the analysis gained from it).
    std::string open() {
        // The input is opened once, here: every later reading of it goes
        // through this descriptor, whatever becomes of its path.
        std::string fault = opened_.open(input_.path, plan_.cancel);
        if (fault.empty()) fault = source_.open_descriptor(opened_.descriptor(), settings_.raw_rate, settings_.channel);
        if (!fault.empty()) return fault;
        rate_ = analysis_rate(settings_, source_.format().rate);
        fault = recording_conditions(settings_, rate_, settings_.gate.relative ? 0 : settings_.gate.level, condition_);
        if (fault.empty()) fault = source_.start(rate_);
        if (!fault.empty()) return fault;
        const frame_method& method = *plan_.method;
        const int context = method.context_frames(condition_);
        const audio_format& format = source_.format();
        const std::int64_t analysed_samples = format.rate > 0 ? format.frames * rate_ / format.rate : 0;
        const std::int64_t frames = reported_frame_count(condition_, analysed_samples);
        // A staged method's stretches side by side (primed, so longer) when
        // there are threads for them and more than one stretch, else through
        // its analyser here.
        const stretch_layout staged = stretch_layout_of(condition_, context + method.priming_frames(condition_));
        const bool one_staged_stretch = format.frames > 0 && frames <= staged.stretch_frames;
        staged_ = method.staged() && plan_.pool->threads() > 1 && !one_staged_stretch;
        layout_ = staged_ ? staged : stretch_layout_of(condition_, context);
        side_by_side_ = method.independent_stretches() || staged_;
        direct_ = side_by_side_ && source_.direct_access();
        whole_ = direct_ && frames <= layout_.stretch_frames;
        return "";
    }

    std::string read_whole() {
        const std::int64_t frames = source_.format().frames;
        context_.whole.resize(static_cast<std::size_t>(frames));
        const int got = source_.read(context_.whole.data(), static_cast<int>(frames));
        if (source_.failed()) return source_.why();
        if (got < frames) return truncated(got, frames);
        return "";
    }

    // A gate relative to the loudest frame: the level measured on the
    // samples read whole, by the workers, or on the stream, whose samples
    // the spool keeps for the analysis (the file is decoded once; twice
    // should the spool's temporary file fail, the stream started again on
    // the one descriptor).
    std::string measure_gate() {
        if (!gate_needs_loudest_frame(settings_)) return "";
        std::int32_t loudest = 0;
        std::string fault;
        if (whole_)
            loudest = loudest_frame_level(context_.whole.data(), source_.format().frames, condition_.frame_length);
        else if (direct_) {
            if (source_.decodes()) decoded_.adopt(unnamed_temporary_file());
            bool kept = false;
            fault = loudest_frame_side_by_side(plan_, opened_.descriptor(), rate_, source_.format().frames,
                                               condition_.frame_length, loudest, decoded_.descriptor(), kept);
            if (!kept) decoded_.close();
        }
        else
            fault = loudest_frame(plan_, source_, condition_.frame_length, loudest, spool_);
        if (!fault.empty()) return fault;
        condition_.ampl_thres = static_cast<std::int16_t>(std::min(32767, gate_level(settings_.gate, loudest)));
        if (direct_ || whole_) return "";
        source_.close();
        if (!spool_.failed() && spool_.start_reading()) {
            spooled_ = true;
            return "";
        }
        fault = source_.open_descriptor(opened_.descriptor(), settings_.raw_rate, settings_.channel);
        return fault.empty() ? source_.start(rate_) : fault;
    }

    std::string cut_stretches() {
        task_.table = std::make_shared<const recording_table>(table_);
        task_.condition = condition_;
        task_.settings = method_settings_of(settings_);
        task_.pages = !plan_.options->pages_dir.empty();
        task_.contour = plan_.options->keeps_contour();
        task_.direct = direct_;
        task_.staged = staged_;
        task_.rate = rate_;
        task_.plan = &plan_;
        task_.descriptor = opened_.descriptor();
        task_.copy = decoded_.descriptor();
        if (!side_by_side_) serial_analyser_ = plan_.method->make_analyser(condition_, task_.settings, context_.method);
        if (staged_) {
            sequencer_ = plan_.method->make_sequencer(condition_, task_.settings);
            writer_.sequence_with(sequencer_.get());
            running_ = std::make_shared<running_stretches>();
            running_->most = std::max(1, plan_.pool->threads() - 1);
        }
        if (direct_) {
            sample_count_ = source_.format().frames;
            stream_ended_ = true;
            total_frames_ = reported_frame_count(condition_, sample_count_);
            source_.close();
        }
        for (std::int64_t first = 0;; first += layout_.stretch_frames) {
            if (interrupted(plan_)) {
                writer_.finish();
                return "interrupted";
            }
            if (total_frames_ >= 0 && first >= total_frames_) break;
            auto job = std::make_shared<stretch_job>();
            std::string fault = fill_stretch(*job, first);
            if (!fault.empty()) {
                writer_.finish();
                return fault;
            }
            if (job->part.frame_count <= 0) break;
            dispatch(std::move(job));
        }
        return "";
    }

    // The stretch from reported frame first: its samples (kept from the
    // last stretch and read on from the stream, or the span a worker reads)
    // and its part.
    std::string fill_stretch(stretch_job& job, std::int64_t first) {
        const stretch_span planned = plan_stretch(layout_, first, total_frames_);
        const std::int64_t F = layout_.frame_length;
        if (direct_) {
            job.read_from = std::min(planned.first_file_frame * F, sample_count_);
            job.read_count = std::min(planned.end_file_frame * F, sample_count_) - job.read_from;
        }
        // The samples from first_file_frame on that were read already.
        const std::int64_t kept_from = (planned.first_file_frame - carry_first_frame_) * F;
        if (!direct_ && kept_from < static_cast<std::int64_t>(carry_.size()))
            job.samples.assign(carry_.begin() + kept_from, carry_.end());
        if (!stream_ended_) {
            std::string fault = read_on(job.samples, planned.end_file_frame * F - sample_count_);
            if (!fault.empty()) return fault;
        }
        const stretch_span span = plan_stretch(layout_, first, total_frames_);
        if (span.frame_count <= 0) return "";
        if (!direct_) {
            const stretch_span next = plan_stretch(layout_, first + layout_.stretch_frames, -1);
            keep_carry(job.samples, span.first_file_frame, next.first_file_frame);
        }
        job.part.first_frame = first;
        job.part.frame_count = span.frame_count;
        job.part.first_file_frame = span.first_file_frame;
        job.part.samples = job.samples.data();
        job.part.sample_count = static_cast<std::int64_t>(job.samples.size());
        job.part.last = span.last;
        if (whole_) {
            job.part.samples = context_.whole.data() + job.read_from;
            job.part.sample_count = job.read_count;
            job.read_count = 0;
        }
        return "";
    }

    // Appends up to wanted samples of the stream; at its end the recording's
    // length is known.
    std::string read_on(std::vector<std::int16_t>& samples, std::int64_t wanted) {
        const std::size_t held = samples.size();
        samples.resize(held + static_cast<std::size_t>(wanted));
        const int got = spooled_ ? static_cast<int>(spool_.read(samples.data() + held, wanted))
                                 : source_.read(samples.data() + held, static_cast<int>(wanted));
        if (spooled_ && spool_.failed()) return spool_.why();
        if (!spooled_ && source_.failed()) return source_.why();
        samples.resize(held + static_cast<std::size_t>(got));
        sample_count_ += got;
        if (got < wanted) {
            stream_ended_ = true;
            total_frames_ = reported_frame_count(condition_, sample_count_);
        }
        return "";
    }

    // The samples of the next stretch's context, kept from this one's.
    void keep_carry(const std::vector<std::int16_t>& samples, std::int64_t first_file_frame,
                    std::int64_t next_first_file_frame) {
        const std::int64_t carried_frames = next_first_file_frame - first_file_frame;
        const std::int64_t carry_from =
            std::min<std::int64_t>(carried_frames * layout_.frame_length, static_cast<std::int64_t>(samples.size()));
        carry_.assign(samples.begin() + carry_from, samples.end());
        carry_first_frame_ = next_first_file_frame;
    }

    // A stretch analysed here is written before the next is made: it holds
    // no slot.
    void dispatch(std::shared_ptr<stretch_job> job) {
        job->slots = whole_ ? 0 : direct_ && !staged_ ? 1 : stretch_slots_with_samples;
        writer_.take_slots(job->slots);
        writer_.add(job);
        stretch_task task = task_;
        task.job = std::move(job);
        if (whole_) task(context_, nullptr);
        else if (staged_) submit_staged(std::move(task));
        else if (side_by_side_) plan_.pool->submit([task](worker_context& worker) { task(worker, nullptr); });
        else task(context_, serial_analyser_.get());
    }

    // A staged recording's stretches keep at most all threads but one
    // observing, so that its path search, which every stretch waits for,
    // has a processor of its own.
    void submit_staged(stretch_task task) {
        running_stretches& running = *running_;
        {
            std::unique_lock<std::mutex> hold(running.lock);
            running.done.wait(hold, [&] { return running.count < running.most; });
            ++running.count;
        }
        plan_.pool->submit([task, shared = running_](worker_context& worker) {
            task(worker, nullptr);
            std::lock_guard<std::mutex> hold(shared->lock);
            --shared->count;
            shared->done.notify_one();
        });
    }

    struct running_stretches {
        std::mutex lock;
        std::condition_variable done;
        int count = 0;
        int most = 1;
    };

    const batch_plan& plan_;
    const recording_settings& settings_;
    const batch_input& input_;
    recording_table& table_;
    std::FILE* out_;
    worker_context& context_;
    input_file opened_;  // before the source that reads it, so closed after it
    input_file decoded_;  // a decoding file's samples, decoded once for the gate and the stretches
    audio_source source_;
    stretch_writer writer_;
    analysis_condition_record condition_;
    int rate_ = 0;
    bool side_by_side_ = false, direct_ = false, whole_ = false, staged_ = false;
    stretch_layout layout_;
    stretch_task task_;
    std::unique_ptr<frame_analyser> serial_analyser_;
    std::unique_ptr<frame_sequencer> sequencer_;
    std::shared_ptr<running_stretches> running_;
    std::int64_t sample_count_ = 0;    // read so far
    std::int64_t total_frames_ = -1;   // known once the stream has ended
    bool stream_ended_ = false;
    std::vector<std::int16_t> carry_;  // samples read for the next stretch
    sample_spool spool_;               // the stream's samples, read while the gate was measured
    bool spooled_ = false;             // the stretches read from spool_
    std::int64_t carry_first_frame_ = 0;
};

}  // namespace

recording_result analyse_recording(const batch_plan& plan, const batch_input& input, recording_table& table,
                                   std::FILE* out, worker_context& context) {
    recording_pass pass(plan, input, table, out, context);
    return pass.run();
}
