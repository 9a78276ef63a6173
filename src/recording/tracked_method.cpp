// The tracked method as a batch method: every frame is analysed as the
// classic method analyses it, its correlations become pitch candidates, and
// one best path through the candidates of the whole recording gives the
// contour (pitch_tracker.hpp). The path is decided in order and with a
// delay, so the stretches of a recording come in order through one
// analyser, and a row is handed on once its frame is decided: the rows of a
// stretch's last frames go out with the next stretch, the rest with the last.
#include <deque>
#include <memory>

#include "analysis/speech_input.hpp"
#include "analysis/tracked_pipeline.hpp"
#include "recording/frame_method.hpp"

namespace {

struct tracking_state {
    speech_reader reader;
    tracked_pipeline pipeline;
};

class tracked_analyser final : public frame_analyser {
public:
    tracked_analyser(const analysis_condition_record& condition, const method_settings& settings)
        : condition_(condition), settings_(settings), state_(std::make_unique<tracking_state>()) {
        start_tracked_pipeline(state_->pipeline, condition, settings.tracking);
    }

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
            take_decided(rows);
        }
        if (part.last) {
            finish_tracked_pipeline(s.pipeline);
            take_decided(rows);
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
        frame_row row;
        row.frame = frame.frame_number;
        row.level = frame.Ampl;
        row.c_max = frame.C_MAX;
        row.k1 = frame.k1;
        row.Pitch = frame.analysed ? static_cast<std::int16_t>(condition_.min_pitch) : 0;
        pending_.push_back(row);
        return true;
    }

    void take_decided(std::vector<frame_row>& rows) {
        tracked_frame decided;
        while (take_tracked_frame(state_->pipeline.tracker, decided)) {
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
    if (name == tracked_method_name) return tracked_frame_method();
    if (name == classic_method_name) return classic_frame_method();
    return nullptr;
}
