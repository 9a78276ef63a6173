#include "batch/recording_analysis.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/speech_input.hpp"
#include "batch/audio_source.hpp"
#include "batch/batch_conditions.hpp"
#include "batch/signal_analysis.hpp"

namespace {

constexpr std::int64_t stretch_samples = 320000;

struct stretch_job {
    std::vector<std::int16_t> samples;  // read by the recording's stream
    std::int64_t read_from = 0, read_count = 0;  // else read by the worker: these samples
    int slots = 1;                                // of the batch's stretch_slots, held until written
    stretch part;
    std::vector<frame_row> rows;
    std::vector<std::int16_t> pitches;  // with pages: the rows' Pitch
    std::string text;
    std::string fault;
    std::promise<void> finished;
    std::future<void> ready = finished.get_future();
};

std::int64_t divide_rounding_up(std::int64_t count, std::int64_t size) {
    return count / size + (count % size > 0 ? 1 : 0);
}

// The level of the loudest frame of the stream (frames of frame_length from
// the start, the last one completed with zeros), read many frames at a time.
std::string loudest_frame(audio_source& source, int frame_length, std::int32_t& loudest) {
    constexpr int frames_per_read = 256;
    std::vector<std::int16_t> block(static_cast<std::size_t>(frame_length) * frames_per_read);
    loudest = 0;
    while (true) {
        if (pending_batch_interrupt()) return "interrupted";
        const int got = source.read(block.data(), static_cast<int>(block.size()));
        if (got <= 0) break;
        std::fill(block.begin() + got, block.end(), std::int16_t{0});
        for (int start = 0; start < got; start += frame_length)
            loudest = std::max(loudest, frame_level(block.data() + start, frame_length));
        if (got < static_cast<int>(block.size())) break;
    }
    return source.why();
}

// Samples [from, from + count) of a recording with direct access, read by
// the calling thread into its own buffer (kept for the thread's next
// stretch, so nothing is allocated once it has grown).
std::string read_span(const batch_options& options, const batch_input& input, int rate, std::int64_t from,
                      std::int64_t count, std::vector<std::int16_t>*& samples) {
    thread_local audio_source source;
    thread_local std::vector<std::int16_t> buffer;
    std::string fault = source.open(input.path, options.raw_rate, options.channel);
    if (fault.empty()) fault = source.start(rate);
    if (fault.empty()) fault = source.seek(from);
    if (fault.empty()) {
        buffer.resize(static_cast<std::size_t>(count));
        const int got = source.read(buffer.data(), static_cast<int>(count));
        buffer.resize(static_cast<std::size_t>(got));
        if (source.failed()) fault = source.why();
        else if (got < count)
            fault = "truncated: " + std::to_string(from + got) + " of " + std::to_string(source.format().frames) +
                    " samples";
    }
    source.close();
    samples = &buffer;
    return fault;
}

// The loudest frame of a recording with direct access, measured by the
// pool's workers a stretch each.
std::string loudest_frame_side_by_side(const batch_plan& plan, const batch_input& input, int rate,
                                       std::int64_t sample_count, int frame_length, std::int32_t& loudest) {
    const std::int64_t span_frames = std::max<std::int64_t>(1, stretch_samples / frame_length);
    const std::int64_t span = span_frames * frame_length;
    const std::int64_t spans = divide_rounding_up(sample_count, span);
    struct measure {
        std::mutex lock;
        std::condition_variable done;
        std::int64_t left = 0;
        std::int32_t loudest = 0;
        std::string fault;
    };
    auto shared = std::make_shared<measure>();
    shared->left = spans;
    for (std::int64_t i = 0; i < spans; ++i) {
        const std::int64_t from = i * span, count = std::min(span, sample_count - from);
        plan.pool->submit([shared, &plan, &input, rate, from, count, frame_length] {
            std::string fault = pending_batch_interrupt() ? "interrupted" : "";
            std::int32_t level = 0;
            if (fault.empty()) {
                std::vector<std::int16_t>* samples = nullptr;
                fault = read_span(*plan.options, input, rate, from, count, samples);
                if (fault.empty())
                    level = loudest_frame_level(samples->data(), static_cast<std::int64_t>(samples->size()),
                                                frame_length);
            }
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->loudest = std::max(shared->loudest, level);
            if (!fault.empty() && shared->fault.empty()) shared->fault = fault;
            if (--shared->left == 0) shared->done.notify_all();
        });
    }
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->done.wait(hold, [&] { return shared->left == 0; });
    loudest = shared->loudest;
    return shared->fault;
}

class stretch_writer {
public:
    stretch_writer(const batch_plan& plan, const recording_table& table, std::FILE* out)
        : plan_(plan), table_(table), out_(out) {}

    // Waits for the oldest stretch in flight and writes it; false when it
    // failed (fault() says why).
    bool write_oldest() {
        std::shared_ptr<stretch_job> job = pending_.front();
        pending_.pop_front();
        job->ready.wait();
        plan_.stretch_slots->release(job->slots);
        if (!job->fault.empty()) {
            if (fault_.empty()) fault_ = job->fault;
            return false;
        }
        if (!fault_.empty()) return false;
        if (table_.format == table_format::pitchtier) format_rows(table_, job->rows, voiced_, job->text);
        std::fwrite(job->text.data(), 1, job->text.size(), out_);
        pitches_.insert(pitches_.end(), job->pitches.begin(), job->pitches.end());
        const analysis_condition_record& c = table_.condition;
        plan_.counts->audio_microseconds_done +=
            job->part.frame_count * c.frame_length * 1000000LL / c.sample_freq;
        return true;
    }

    void write_finished() {
        while (!pending_.empty() && pending_.front()->ready.wait_for(std::chrono::seconds(0)) ==
                                        std::future_status::ready)
            write_oldest();
    }

    // Slots for one more stretch: the stretches of this recording that are
    // done are written first, and when none is free the oldest is awaited, so
    // slots held by finished stretches are always given back. (A thread
    // waits holding fewer than stretch_slots_with_samples, so the pool never
    // runs dry while every recording waits.)
    void take_slots(int count) {
        write_finished();
        for (int taken = 0; taken < count; ++taken) {
            while (!plan_.stretch_slots->try_acquire()) {
                if (pending_.empty()) {
                    plan_.stretch_slots->acquire();
                    break;
                }
                write_oldest();
            }
        }
    }

    void add(std::shared_ptr<stretch_job> job) { pending_.push_back(std::move(job)); }

    std::string finish() {
        while (!pending_.empty()) write_oldest();
        return fault_;
    }

    std::int64_t voiced_count() const { return voiced_; }
    std::vector<std::int16_t> take_pitches() { return std::move(pitches_); }

private:
    const batch_plan& plan_;
    const recording_table& table_;
    std::FILE* out_;
    std::deque<std::shared_ptr<stretch_job>> pending_;
    std::int64_t voiced_ = 0;
    std::vector<std::int16_t> pitches_;
    std::string fault_;
};

}  // namespace

std::int64_t reported_frame_count(const analysis_condition_record& condition, std::int64_t sample_count) {
    if (sample_count <= 0) return 0;
    const std::int64_t F = condition.frame_length, lead = lead_frames_of(condition);
    const std::int64_t frames_per_page = 600 / condition.dots_per_frame;
    const std::int64_t page_frames =
        divide_rounding_up(divide_rounding_up(sample_count, F), frames_per_page) * frames_per_page;
    return std::min(std::max<std::int64_t>(1, sample_count / F + 1 - lead), page_frames);
}

recording_result analyse_recording(const batch_plan& plan, const batch_input& input, recording_table& table,
                                   std::FILE* out) {
    const batch_options& options = *plan.options;
    recording_result result;
    audio_source source;
    result.fault = source.open(input.path, options.raw_rate, options.channel);
    if (!result.fault.empty()) return result;
    const int rate = analysis_rate(options, source.format().rate);
    analysis_condition_record condition;
    result.fault = recording_conditions(options, rate, options.gate.relative ? 0 : options.gate.level, condition);
    if (!result.fault.empty()) return result;
    if (!(result.fault = source.start(rate)).empty()) return result;
    // Stretches whose samples the workers read themselves, side by side,
    // where the file can be entered anywhere: the stream here only measures
    // the recording.
    const bool side_by_side = plan.method->independent_stretches();
    const bool direct = side_by_side && source.direct_access();
    const std::int64_t F = condition.frame_length;
    const std::int64_t stretch_frames = std::max<std::int64_t>(1, stretch_samples / F);
    // A recording of one stretch is read whole through the stream already
    // open and analysed by this thread: one opening of the file and no
    // hand-over to a worker, which for short files cost more than the
    // analysis gained from it.
    const bool whole = direct && reported_frame_count(condition, source.format().frames) <= stretch_frames;
    thread_local std::vector<std::int16_t> whole_samples;
    if (whole) {
        const std::int64_t frames = source.format().frames;
        whole_samples.resize(static_cast<std::size_t>(frames));
        const int got = source.read(whole_samples.data(), static_cast<int>(frames));
        if (source.failed()) result.fault = source.why();
        else if (got < frames)
            result.fault = "truncated: " + std::to_string(got) + " of " + std::to_string(frames) + " samples";
        if (!result.fault.empty()) return result;
    }
    if (gate_needs_loudest_frame(options)) {
        std::int32_t loudest = 0;
        if (whole)
            loudest = loudest_frame_level(whole_samples.data(), source.format().frames, condition.frame_length);
        else if (direct)
            result.fault = loudest_frame_side_by_side(plan, input, rate, source.format().frames,
                                                      condition.frame_length, loudest);
        else
            result.fault = loudest_frame(source, condition.frame_length, loudest);
        if (!result.fault.empty()) return result;
        condition.ampl_thres = static_cast<std::int16_t>(std::min(32767, gate_level(options.gate, loudest)));
        if (!direct) {
            result.fault = source.open(input.path, options.raw_rate, options.channel);
            if (result.fault.empty()) result.fault = source.start(rate);
            if (!result.fault.empty()) return result;
        }
    }
    table.condition = condition;
    std::string preamble = recording_preamble(table);
    std::fwrite(preamble.data(), 1, preamble.size(), out);

    const std::int64_t lead = lead_frames_of(condition);
    const std::int64_t context = plan.method->context_frames(condition);
    auto shared_table = std::make_shared<const recording_table>(table);
    std::unique_ptr<frame_analyser> serial_analyser;
    const method_settings settings = method_settings_of(*plan.options);
    if (!side_by_side) serial_analyser = plan.method->make_analyser(condition, settings);

    stretch_writer writer(plan, table, out);
    std::int64_t sample_count = 0;    // read so far
    std::int64_t total_frames = -1;   // known once the stream has ended
    bool stream_ended = false;
    std::vector<std::int16_t> carry;  // samples read for the next stretch
    std::int64_t carry_first_frame = 0;
    if (direct) {
        sample_count = source.format().frames;
        stream_ended = true;
        total_frames = reported_frame_count(condition, sample_count);
        source.close();
    }
    for (std::int64_t first = 0;; first += stretch_frames) {
        if (pending_batch_interrupt()) {
            writer.finish();
            result.fault = "interrupted";
            return result;
        }
        if (total_frames >= 0 && first >= total_frames) break;
        auto job = std::make_shared<stretch_job>();
        const std::int64_t first_file_frame = std::max<std::int64_t>(0, first + lead - context);
        const std::int64_t end_file_frame = first + stretch_frames + lead;  // one past the last pushed
        if (direct) {
            job->read_from = std::min(first_file_frame * F, sample_count);
            job->read_count = std::min(end_file_frame * F, sample_count) - job->read_from;
        }
        // The samples from first_file_frame on that were read already.
        const std::int64_t kept_from = (first_file_frame - carry_first_frame) * F;
        if (!direct && kept_from < static_cast<std::int64_t>(carry.size()))
            job->samples.assign(carry.begin() + kept_from, carry.end());
        if (!stream_ended) {
            const std::int64_t wanted = end_file_frame * F - sample_count;
            const std::size_t held = job->samples.size();
            job->samples.resize(held + static_cast<std::size_t>(wanted));
            const int got = source.read(job->samples.data() + held, static_cast<int>(wanted));
            if (source.failed()) {
                writer.finish();
                result.fault = source.why();
                return result;
            }
            job->samples.resize(held + static_cast<std::size_t>(got));
            sample_count += got;
            if (got < wanted) {
                stream_ended = true;
                total_frames = reported_frame_count(condition, sample_count);
            }
        }
        std::int64_t count = stretch_frames;
        if (total_frames >= 0) count = std::min(count, total_frames - first);
        if (count <= 0) break;
        const std::int64_t next_first_file_frame = std::max<std::int64_t>(0, first + stretch_frames + lead - context);
        if (!direct) {
            const std::int64_t carry_from =
                std::min<std::int64_t>((next_first_file_frame - first_file_frame) * F, job->samples.size());
            carry.assign(job->samples.begin() + carry_from, job->samples.end());
            carry_first_frame = next_first_file_frame;
        }

        job->part.first_frame = first;
        job->part.frame_count = count;
        job->part.first_file_frame = first_file_frame;
        job->part.samples = job->samples.data();
        job->part.sample_count = static_cast<std::int64_t>(job->samples.size());
        job->part.last = total_frames >= 0 && first + count >= total_frames;
        if (whole) {
            job->part.samples = whole_samples.data() + job->read_from;
            job->part.sample_count = job->read_count;
            job->read_count = 0;
        }
        // A stretch analysed here is written before the next is made: it
        // holds no slot.
        job->slots = whole ? 0 : direct ? 1 : stretch_slots_with_samples;
        writer.take_slots(job->slots);
        writer.add(job);
        const bool pages = !plan.options->pages_dir.empty();
        auto analyse = [job, shared_table, condition, settings, pages, direct, rate, &plan, &input,
                        method = plan.method](frame_analyser* analyser) {
            std::unique_ptr<frame_analyser> own;
            if (!analyser) {
                own = method->make_analyser(condition, settings);
                analyser = own.get();
            }
            if (pending_batch_interrupt()) job->fault = "interrupted";
            if (direct && job->fault.empty() && job->read_count > 0) {
                std::vector<std::int16_t>* samples = nullptr;
                job->fault = read_span(*plan.options, input, rate, job->read_from, job->read_count, samples);
                job->part.samples = samples->data();
                job->part.sample_count = static_cast<std::int64_t>(samples->size());
            }
            if (job->fault.empty()) job->fault = analyser->analyse(job->part, job->rows);
            if (pages)
                for (const frame_row& row : job->rows) job->pitches.push_back(row.Pitch);
            if (job->fault.empty() && shared_table->format != table_format::pitchtier) {
                std::int64_t voiced = 0;
                format_rows(*shared_table, job->rows, voiced, job->text);
                job->rows = {};
            }
            job->samples = {};
            job->finished.set_value();
        };
        if (whole) analyse(nullptr);
        else if (side_by_side) plan.pool->submit([analyse] { analyse(nullptr); });
        else analyse(serial_analyser.get());
    }
    result.fault = writer.finish();
    if (!result.fault.empty()) return result;
    result.duration_seconds = static_cast<double>(sample_count) / rate;
    result.page_pitches = writer.take_pitches();
    if (!finish_recording(table, out, writer.voiced_count(), result.duration_seconds))
        result.fault = "cannot write the table";
    return result;
}
