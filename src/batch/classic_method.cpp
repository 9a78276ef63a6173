// The classic estimator as a batch method: the frames of a stretch are
// pushed into the analysis buffer as the classic run reads them, each loud
// frame estimated, each quiet one given pitch 0 and C_MAX and k1 of 0.
#include <cstring>
#include <mutex>

#include "analysis/linear_prediction.hpp"
#include "analysis/pitch_search.hpp"
#include "analysis/speech_input.hpp"
#include "batch/frame_method.hpp"

namespace {

// The estimator still keeps its state in static storage: one stretch at a
// time.
std::mutex estimator_lock;

class classic_analyser final : public frame_analyser {
public:
    explicit classic_analyser(const analysis_condition_record& condition) : condition_(condition) {}

    std::string analyse(const stretch& part, std::vector<frame_row>& rows) override {
        std::lock_guard<std::mutex> hold(estimator_lock);
        analysis_condition = condition_;
        reset_estimator();
        const int F = condition_.frame_length, W = condition_.window_length;
        const std::int64_t lead = lead_frames_of(condition_);
        std::int16_t buffer[window_capacity] = {};
        std::int16_t frame[frame_capacity];
        auto push = [&](std::int64_t file_frame) {
            std::int64_t start = (file_frame - part.first_file_frame) * F;
            for (int j = 0; j < F; ++j) {
                std::int64_t k = start + j;
                frame[j] = (k >= 0 && k < part.sample_count) ? part.samples[k] : 0;
            }
            slide_analysis_buffer(frame, F, buffer, W);
        };
        for (std::int64_t r = part.first_file_frame; r < part.first_frame + lead; ++r) push(r);
        for (std::int64_t i = part.first_frame; i < part.first_frame + part.frame_count; ++i) {
            push(i + lead);
            frame_row row;
            row.frame = i + 1;
            row.level = frame_level(frame, F);
            if (row.level > condition_.ampl_thres) {
                row.Pitch = estimate_pitch(buffer, W, condition_.sample_freq, condition_.min_pitch,
                                           condition_.max_pitch);
                row.voiced = voiced_lag != 0;
                row.c_max = C_MAX;
                row.k1 = reflection[0];
            }
            rows.push_back(row);
        }
        return "";
    }

private:
    analysis_condition_record condition_;
};

class classic_method final : public frame_method {
public:
    int context_frames(const analysis_condition_record& condition) const override {
        return (condition.window_length + condition.frame_length - 1) / condition.frame_length;
    }
    bool independent_stretches() const override { return true; }
    std::unique_ptr<frame_analyser> make_analyser(const analysis_condition_record& condition) const override {
        return std::make_unique<classic_analyser>(condition);
    }
};

}  // namespace

const frame_method* find_frame_method(const std::string& name) {
    static const classic_method classic;
    if (name == "classic") return &classic;
    return nullptr;
}
