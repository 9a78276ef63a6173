// The tracked method as a batch method: every frame is analysed as the
// classic method analyses it, its correlations become pitch candidates, and
// one best path through the candidates of the whole recording gives the
// contour (pitch_tracker.hpp). The path is decided in order and with a
// delay, so the stretches of a recording come in order through one
// analyser, and a row is handed on once its frame is decided: the rows of a
// stretch's last frames go out with the next stretch, the rest with the last.
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include "analysis/frame_analysis.hpp"
#include "analysis/pitch_search.hpp"
#include "analysis/pitch_candidates.hpp"
#include "analysis/pitch_estimator.hpp"
#include "analysis/pitch_tracker.hpp"
#include "analysis/speech_input.hpp"
#include "base/program_exit.hpp"
#include "batch/frame_method.hpp"

namespace {

// Frames whose level is kept for the level at a window's centre.
constexpr int level_history = 16;

struct tracking_state {
    pitch_estimator estimator;
    speech_reader reader;
    pitch_tracker tracker;
    frame_candidates candidates;
    float inverse_ww_squared[lag_capacity];  // lag L at [L - min_lag]
    std::int32_t recent_Ampl[level_history];  // frame n at n % level_history
};

class tracked_analyser final : public frame_analyser {
public:
    tracked_analyser(const analysis_condition_record& condition, const method_settings& settings)
        : condition_(condition), settings_(settings), state_(std::make_unique<tracking_state>()) {
        tracking_state& s = *state_;
        start_pitch_estimator(s.estimator, condition);
        start_pitch_tracker(s.tracker, settings.tracking);
        const pitch_estimator& e = s.estimator;
        for (int L = e.min_lag; L <= e.max_lag; ++L)
            s.inverse_ww_squared[L - e.min_lag] = 1.0f / (e.ww[L - 1] * e.ww[L - 1]);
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
        const pitch_estimator& e = s.estimator;
        frame_result values = measure_frame(s.reader, frame_index + 1);
        s.recent_Ampl[frame_index % level_history] = values.Ampl;
        frame_observation observation;
        observation.Ampl = values.Ampl;
        if (values.Ampl > condition_.ampl_thres) {
            const frame_estimate estimate = estimate_pitch(s.estimator, s.reader.analysis_buffer);
            values.analysed = true;
            values.C_MAX = estimate.C_MAX;
            values.k1 = estimate.k1;
            // As the estimator leaves them: residual_corr(L) / ww(L) and
            // norm_autocorr(L), lag L at [L - min_lag].
            observation.analysed = true;
            observation.residual_corr = e.search.residual_corr + e.min_lag - 1;
            observation.norm_autocorr = e.norm_autocorr + e.min_lag - 1;
            observation.inverse_ww_squared = s.inverse_ww_squared;
            observation.k1 = values.k1;
            observation.vvv = estimate.vvv;
            observation.min_lag = e.min_lag;
            observation.max_lag = e.max_lag;
            observation.centre_level = centre_level(frame_index);
        }
        extract_candidates(observation, settings_.tracking, condition_.sample_freq, s.candidates);
        push_frame_candidates(s.tracker, s.candidates);
        frame_row row;
        row.frame = values.frame_number;
        row.level = values.Ampl;
        row.c_max = values.C_MAX;
        row.k1 = values.k1;
        row.Pitch = values.analysed ? static_cast<std::int16_t>(condition_.min_pitch) : 0;
        pending_.push_back(row);
    }

    // RMS of the levels of the two frames either side of the window's centre,
    // the time the frame stands for; 0 when not known.
    std::int32_t centre_level(std::int64_t frame_index) const {
        const std::int64_t lead = lead_frames_of(condition_);
        const std::int64_t F = condition_.frame_length;
        const std::int64_t centre = (frame_index + 1 + lead) * F - condition_.window_length / 2;
        const std::int64_t before = centre / F - lead - 1;
        if (before < 0 || frame_index - before >= level_history - 1) return 0;
        const double a = state_->recent_Ampl[before % level_history];
        const double b = state_->recent_Ampl[(before + 1) % level_history];
        return static_cast<std::int32_t>(std::sqrt((a * a + b * b) / 2) + 0.5);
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
                                                  const method_settings& settings) const override {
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
