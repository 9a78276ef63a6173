// The tracked method as a batch method: every frame is analysed as the
// classic method analyses it, its correlations become pitch candidates, and
// one best path through the candidates of the whole recording gives the
// contour (pitch_tracker.hpp). The path is decided in order and with a
// delay, so a row is handed on once its frame is decided: the rows of a
// stretch's last frames go out with the next stretch, the rest with the
// last.
//
// Two ways through a recording. Its stretches in order through one
// analyser, every stage of a frame after the other (one thread). Or staged:
// the per-frame stages (the level, the gates, the estimate, the
// observation, the candidates) of each stretch side by side, the observer
// primed from the frames before the stretch (tracked_pipeline.hpp says
// which), and then the candidates of every stretch in order through the one
// tracker of the recording, which decides the same path from them.
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "analysis/speech_input.hpp"
#include "analysis/tracked_pipeline.hpp"
#include "recording/frame_method.hpp"

namespace {

frame_row row_of(const frame_result& frame, const analysis_condition_record& condition);

// The frames the tracker has decided, their rows completed from pending
// (the rows of the frames pushed, oldest first) into rows.
void take_decided(pitch_tracker& tracker, std::deque<frame_row>& pending, std::vector<frame_row>& rows) {
    tracked_frame decided;
    while (take_tracked_frame(tracker, decided)) {
        frame_row row = pending.front();
        pending.pop_front();
        if (decided.voiced) {
            row.voiced = true;
            row.f0 = decided.f0;
            row.Pitch = static_cast<std::int16_t>(decided.f0 + 0.5f);
        }
        rows.push_back(row);
    }
}

struct tracking_state final : method_state {
    speech_reader reader;
    tracked_pipeline pipeline;
};

// The context's serial record, or a new one while it is lent out; every
// stage is started afresh for the recording.
std::unique_ptr<tracking_state> borrow_tracking_state(method_context& context) {
    if (!context.tracked_serial) return std::make_unique<tracking_state>();
    return std::unique_ptr<tracking_state>(static_cast<tracking_state*>(context.tracked_serial.release()));
}

class tracked_analyser final : public frame_analyser {
public:
    tracked_analyser(const analysis_condition_record& condition, const method_settings& settings,
                     method_context& context)
        : condition_(condition), settings_(settings), context_(context), state_(borrow_tracking_state(context)) {
        start_tracked_pipeline(state_->pipeline, condition, settings.tracking);
    }
    ~tracked_analyser() override {
        if (!context_.tracked_serial) context_.tracked_serial = std::move(state_);
    }
    tracked_analyser(const tracked_analyser&) = delete;
    tracked_analyser& operator=(const tracked_analyser&) = delete;

    std::string analyse(const stretch& part, std::vector<frame_row>& rows) override {
        tracking_state& s = *state_;
        speech_reader& reader = s.reader;
        start_speech_reader(reader, condition_, nullptr);
        const std::int64_t lead = lead_frames_of(condition_);
        auto push = [&](std::int64_t file_frame) { push_stretch_frame(reader, part, file_frame); };
        std::int64_t frame_index = part.first_frame;
        for (std::int64_t r = part.first_file_frame; r < part.first_frame + lead; ++r) push(r);
        for (; frame_index < part.first_frame + part.frame_count; ++frame_index) {
            push(frame_index + lead);
            if (!observe(frame_index)) return "the estimator stopped at frame " + std::to_string(frame_index + 1);
            take_rows(rows);
        }
        if (part.last) {
            finish_tracked_pipeline(s.pipeline);
            take_rows(rows);
        }
        return "";
    }

private:
    // The classic frame, its candidates into the tracker, and its row kept
    // until the tracker decides it; false when the estimator refused it.
    bool observe(std::int64_t frame_index) {
        tracking_state& s = *state_;
        const frame_result frame = track_frame(s.pipeline, frame_index, s.reader.frame_buffer, s.reader.analysis_buffer);
        if (frame.fault != estimator_fault::none) return false;
        pending_.push_back(row_of(frame, condition_));
        return true;
    }

    void take_rows(std::vector<frame_row>& rows) { take_decided(state_->pipeline.tracker, pending_, rows); }

    analysis_condition_record condition_;
    method_settings settings_;
    method_context& context_;
    std::unique_ptr<tracking_state> state_;
    std::deque<frame_row> pending_;  // frames pushed, not yet decided
};

frame_row row_of(const frame_result& frame, const analysis_condition_record& condition) {
    frame_row row;
    row.frame = frame.frame_number;
    row.level = frame.Ampl;
    row.c_max = frame.C_MAX;
    row.k1 = frame.k1;
    row.Pitch = frame.analysed ? static_cast<std::int16_t>(condition.min_pitch) : 0;
    return row;
}

// What the staged per-frame stage of a stretch leaves: each reported
// frame's row (undecided) and candidates.
struct tracked_observations final : stretch_observations {
    std::vector<frame_row> rows;
    std::vector<frame_candidates> candidates;
};

// A thread's per-frame stages, kept from stretch to stretch (the pipeline's
// tracker is there for its parameters; it tracks nothing).
struct tracked_worker_state final : method_state {
    speech_reader reader;
    tracked_pipeline pipeline;
};

tracked_worker_state& worker_state(method_context& context) {
    if (!context.tracked) context.tracked = std::make_unique<tracked_worker_state>();
    return static_cast<tracked_worker_state&>(*context.tracked);
}

// The stretch's frames observed after the priming frames before them.
std::string observe_tracked_stretch(tracked_worker_state& state, const analysis_condition_record& condition,
                                    const stretch& part, tracked_observations& out) {
    speech_reader& reader = state.reader;
    tracked_pipeline& pipeline = state.pipeline;
    start_speech_reader(reader, condition, nullptr);
    const std::int64_t lead = lead_frames_of(condition);
    const tracked_priming priming = tracked_priming_of(part.first_frame);
    auto push = [&](std::int64_t frame_index) { push_stretch_frame(reader, part, frame_index + lead); };
    for (std::int64_t r = part.first_file_frame; r < priming.levels_from + lead; ++r)
        push_stretch_frame(reader, part, r);
    for (std::int64_t i = priming.levels_from; i < priming.observed_from; ++i) {
        push(i);
        record_tracked_level(pipeline, i, reader.frame_buffer);
    }
    // A priming frame the estimator refuses was refused in the stretch
    // before, whose fault comes first.
    for (std::int64_t i = priming.observed_from; i < part.first_frame; ++i) {
        push(i);
        observe_tracked_frame(pipeline, i, reader.frame_buffer, reader.analysis_buffer);
    }
    out.rows.reserve(static_cast<std::size_t>(part.frame_count));
    out.candidates.resize(static_cast<std::size_t>(part.frame_count));
    for (std::int64_t i = part.first_frame; i < part.first_frame + part.frame_count; ++i) {
        push(i);
        const frame_result frame = observe_tracked_frame(pipeline, i, reader.frame_buffer, reader.analysis_buffer);
        if (frame.fault != estimator_fault::none) return "the estimator stopped at frame " + std::to_string(i + 1);
        out.rows.push_back(row_of(frame, condition));
        extract_tracked_candidates_into(pipeline, out.candidates[static_cast<std::size_t>(i - part.first_frame)]);
    }
    return "";
}

// Observations as bytes: each frame's row, then its candidates with only
// the voiced ones it has (the tracker reads no others). The bytes are read
// by the same build, so the records are copied as they lie in memory.
static_assert(std::is_trivially_copyable_v<frame_row> && std::is_trivially_copyable_v<frame_candidates>);
constexpr std::size_t candidates_head = offsetof(frame_candidates, voiced);
constexpr std::size_t candidates_tail_at = offsetof(frame_candidates, unvoiced_strength);
constexpr std::size_t candidates_tail = sizeof(frame_candidates) - candidates_tail_at;

template <typename T>
void append_bytes(std::string& bytes, const T* from, std::size_t size) {
    bytes.append(reinterpret_cast<const char*>(from), size);
}

// The bytes of a frame's observation at the most.
constexpr std::size_t saved_frame_most = sizeof(frame_row) + sizeof(frame_candidates);

void save_tracked_observations(const tracked_observations& observed, std::string& bytes) {
    bytes.reserve(bytes.size() + observed.rows.size() * saved_frame_most);
    for (std::size_t k = 0; k < observed.rows.size(); ++k) {
        const frame_candidates& c = observed.candidates[k];
        append_bytes(bytes, &observed.rows[k], sizeof(frame_row));
        append_bytes(bytes, &c, candidates_head);
        append_bytes(bytes, c.voiced, sizeof(pitch_candidate) * static_cast<std::size_t>(c.voiced_count));
        append_bytes(bytes, reinterpret_cast<const char*>(&c) + candidates_tail_at, candidates_tail);
    }
}

// Up to frames_most frames from byte at on into out (emptied first).
std::string load_tracked_observations(std::string_view bytes, std::size_t& at, std::int64_t frames_most,
                                      tracked_observations& out) {
    out.rows.clear();
    out.candidates.clear();
    const char* from = bytes.data() + at;
    const char* const end = bytes.data() + bytes.size();
    auto take = [&](void* into, std::size_t size) {
        if (static_cast<std::size_t>(end - from) < size) return false;
        std::memcpy(into, from, size);
        from += size;
        return true;
    };
    for (std::int64_t k = 0; k < frames_most && from < end; ++k) {
        frame_row& row = out.rows.emplace_back();
        frame_candidates& c = out.candidates.emplace_back();
        if (!take(&row, sizeof row) || !take(&c, candidates_head)) return "the observations are cut short";
        if (c.voiced_count < 0 || c.voiced_count > max_voiced_candidates) return "the observations are not this build's";
        if (!take(c.voiced, sizeof(pitch_candidate) * static_cast<std::size_t>(c.voiced_count)) ||
            !take(reinterpret_cast<char*>(&c) + candidates_tail_at, candidates_tail))
            return "the observations are cut short";
    }
    at = static_cast<std::size_t>(from - bytes.data());
    return "";
}

// The frames of a run of observations read back: a stretch's at 10 ms.
constexpr std::int64_t observed_run_frames = 2000;

// The recording's one tracker, fed the stretches' candidates in order.
// Its tracker is its own, or (given a context) the one of the context's
// serial record, lent for the recording.
class tracked_sequencer final : public frame_sequencer {
public:
    explicit tracked_sequencer(const method_settings& settings) : tracker_(std::make_unique<pitch_tracker>()) {
        start_pitch_tracker(*tracker_, settings.tracking);
    }
    tracked_sequencer(const method_settings& settings, method_context& context)
        : context_(&context), lent_(borrow_tracking_state(context)) {
        start_pitch_tracker(lent_->pipeline.tracker, settings.tracking);
    }
    ~tracked_sequencer() override {
        if (context_ && !context_->tracked_serial) context_->tracked_serial = std::move(lent_);
    }
    tracked_sequencer(const tracked_sequencer&) = delete;
    tracked_sequencer& operator=(const tracked_sequencer&) = delete;

    std::string sequence(const stretch_observations& observed, bool last, std::vector<frame_row>& rows) override {
        const auto& frames = static_cast<const tracked_observations&>(observed);
        pitch_tracker& tracker = tracker_ ? *tracker_ : lent_->pipeline.tracker;
        rows.reserve(rows.size() + frames.rows.size() + tracker_history_capacity / 8);
        for (std::size_t k = 0; k < frames.rows.size(); ++k) {
            push_frame_candidates(tracker, frames.candidates[k]);
            pending_.push_back(frames.rows[k]);
            take_decided(tracker, pending_, rows);
        }
        if (last) {
            finish_pitch_tracker(tracker);
            take_decided(tracker, pending_, rows);
        }
        return "";
    }

private:
    std::unique_ptr<pitch_tracker> tracker_;
    method_context* context_ = nullptr;
    std::unique_ptr<tracking_state> lent_;
    std::deque<frame_row> pending_;  // frames pushed, not yet decided
};

class tracked_method final : public frame_method {
public:
    int context_frames(const analysis_condition_record& condition) const override {
        return window_context_frames(condition);
    }
    bool independent_stretches() const override { return false; }
    bool staged() const override { return true; }
    int priming_frames(const analysis_condition_record&) const override { return tracked_priming_frames(); }
    std::unique_ptr<frame_analyser> make_analyser(const analysis_condition_record& condition,
                                                  const method_settings& settings,
                                                  method_context& context) const override {
        return std::make_unique<tracked_analyser>(condition, settings, context);
    }
    std::unique_ptr<frame_sequencer> make_sequencer(const analysis_condition_record&,
                                                    const method_settings& settings) const override {
        return std::make_unique<tracked_sequencer>(settings);
    }
    std::unique_ptr<frame_sequencer> make_sequencer(const analysis_condition_record&, const method_settings& settings,
                                                    method_context& context) const override {
        return std::make_unique<tracked_sequencer>(settings, context);
    }
    std::string observe_stretch(const analysis_condition_record& condition, const method_settings& settings,
                                method_context& context, const stretch& part,
                                std::unique_ptr<stretch_observations>& out) const override {
        tracked_worker_state& state = worker_state(context);
        start_tracked_pipeline(state.pipeline, condition, settings.tracking);
        if (!out) out = std::make_unique<tracked_observations>();
        auto& observed = static_cast<tracked_observations&>(*out);
        observed.rows.clear();
        observed.candidates.clear();
        return observe_tracked_stretch(state, condition, part, observed);
    }
    void save_observations(const stretch_observations& observed, std::string& bytes) const override {
        save_tracked_observations(static_cast<const tracked_observations&>(observed), bytes);
    }
    std::string load_observations(std::string_view bytes, std::size_t& at,
                                  std::unique_ptr<stretch_observations>& out) const override {
        if (!out) out = std::make_unique<tracked_observations>();
        return load_tracked_observations(bytes, at, observed_run_frames, static_cast<tracked_observations&>(*out));
    }
};

}  // namespace

const frame_method* tracked_frame_method() {
    static const tracked_method tracked;
    return &tracked;
}

const frame_method* find_frame_method(const std::string& name) {
    if (name == tracked_method_name) return tracked_frame_method();
    if (name == classic_method_name) return classic_frame_method();
    return nullptr;
}
