// The tracked method as a batch method: every frame is analysed as the
// classic method analyses it, its correlations become pitch candidates, and
// one best path through the candidates of the whole recording gives the
// contour (pitch_tracker.hpp). The path is decided in order and with a
// delay, so the stretches of a recording come in order through one
// analyser, and a row is handed on once its frame is decided: the rows of a
// stretch's last frames go out with the next stretch, the rest with the last.
#include <deque>
#include <memory>

#include "analysis/frame_analysis.hpp"
#include "analysis/frame_observer.hpp"
#include "analysis/pitch_candidates.hpp"
#include "analysis/pitch_estimator.hpp"
#include "analysis/pitch_tracker.hpp"
#include "analysis/speech_input.hpp"
#include "base/program_exit.hpp"
#include "recording/frame_method.hpp"

namespace {

struct tracking_state {
    pitch_estimator estimator;
    speech_reader reader;
    frame_observer observer;
    pitch_tracker tracker;
};

class tracked_analyser final : public frame_analyser {
public:
    tracked_analyser(const analysis_condition_record& condition, const method_settings& settings)
        : condition_(condition), settings_(settings), state_(std::make_unique<tracking_state>()) {
        tracking_state& s = *state_;
        start_pitch_estimator(s.estimator, condition);
        start_frame_observer(s.observer, s.estimator, condition);
        start_pitch_tracker(s.tracker, settings.tracking);
    }

    std::string analyse(const stretch& part, std::vector<frame_row>& rows) override {
        tracking_state& s = *state_;
        speech_reader& reader = s.reader;
        start_speech_reader(reader, condition_, nullptr);
        const std::int64_t lead = lead_frames_of(condition_);
        auto push = [&](std::int64_t file_frame) { push_stretch_frame(reader, part, file_frame); };
        std::int64_t frame_index = part.first_frame;
        try {
            for (std::int64_t r = part.first_file_frame; r < part.first_frame + lead; ++r) push(r);
            for (; frame_index < part.first_frame + part.frame_count; ++frame_index) {
                push(frame_index + lead);
                observe(frame_index);
                take_decided(rows);
            }
        } catch (const program_end&) {
            return "the estimator stopped at frame " + std::to_string(frame_index + 1);
        }
        if (part.last) {
            finish_pitch_tracker(s.tracker);
            take_decided(rows);
        }
        return "";
    }

private:
    // The classic frame, its candidates into the tracker, and its row kept
    // until the tracker decides it.
    void observe(std::int64_t frame_index) {
        tracking_state& s = *state_;
        frame_result frame = measure_frame(s.reader, frame_index + 1);
        if (passes_tracked_gate(s.observer, frame_index, frame.Ampl, condition_.ampl_thres))
            estimate_window(s.estimator, s.reader.analysis_buffer, frame);
        frame_observation observation;
        observe_frame(s.observer, s.estimator, frame_index, frame, observation);
        frame_candidates& candidates = next_frame_candidates(s.tracker);
        extract_candidates(observation, settings_.tracking, condition_.sample_freq, candidates);
        push_frame_candidates(s.tracker, candidates);
        frame_row row;
        row.frame = frame.frame_number;
        row.level = frame.Ampl;
        row.c_max = frame.C_MAX;
        row.k1 = frame.k1;
        row.Pitch = frame.analysed ? static_cast<std::int16_t>(condition_.min_pitch) : 0;
        pending_.push_back(row);
    }

    void take_decided(std::vector<frame_row>& rows) {
        tracked_frame decided;
        while (take_tracked_frame(state_->tracker, decided)) {
            frame_row row = pending_.front();
            pending_.pop_front();
            if (decided.voiced) {
                row.voiced = true;
                row.f0 = decided.f0;
                row.Pitch = static_cast<std::int16_t>(decided.f0 + 0.5f);
            }
            rows.push_back(row);
        }
    }

    analysis_condition_record condition_;
    method_settings settings_;
    std::unique_ptr<tracking_state> state_;
    std::deque<frame_row> pending_;  // frames pushed, not yet decided
};

class tracked_method final : public frame_method {
public:
    int context_frames(const analysis_condition_record& condition) const override {
        return window_context_frames(condition);
    }
    bool independent_stretches() const override { return false; }
    std::unique_ptr<frame_analyser> make_analyser(const analysis_condition_record& condition,
                                                  const method_settings& settings, method_context&) const override {
        return std::make_unique<tracked_analyser>(condition, settings);
    }
};

}  // namespace

const frame_method* tracked_frame_method() {
    static const tracked_method tracked;
    return &tracked;
}

const frame_method* find_frame_method(const std::string& name) {
    if (name == "tracked") return tracked_frame_method();
    if (name == "classic") return classic_frame_method();
    return nullptr;
}
