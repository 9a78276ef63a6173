// The classic estimator as a batch method: the frames of a stretch are
// pushed into a speech_reader as the classic run reads them, and each frame
// analysed as the classic run analyses it (level, gate, estimate).
#include <memory>

#include "analysis/frame_analysis.hpp"
#include "analysis/pitch_estimator.hpp"
#include "analysis/pitch_search.hpp"
#include "analysis/speech_input.hpp"
#include "recording/frame_method.hpp"

namespace {

bool same_conditions(const analysis_condition_record& a, const analysis_condition_record& b) {
    return a.sample_freq == b.sample_freq && a.min_pitch == b.min_pitch && a.max_pitch == b.max_pitch &&
           a.frame_length == b.frame_length && a.window_length == b.window_length && a.lpc_order == b.lpc_order;
}

}  // namespace

// The estimator and reader of a thread's context, rebuilt only when the
// conditions change (the tables cost a window's autocorrelation).
struct classic_worker_state {
    analysis_condition_record condition;
    bool started = false;
    pitch_estimator estimator;
    speech_reader reader;
};

method_context::method_context() = default;
method_context::~method_context() = default;

namespace {

classic_worker_state& state_for(method_context& context, const analysis_condition_record& condition) {
    std::unique_ptr<classic_worker_state>& state = context.classic;
    if (!state) state = std::make_unique<classic_worker_state>();
    if (!state->started || !same_conditions(state->condition, condition)) {
        start_pitch_estimator(state->estimator, condition);
        state->condition = condition;
        state->started = true;
    }
    return *state;
}

class classic_analyser final : public frame_analyser {
public:
    classic_analyser(const analysis_condition_record& condition, method_context& context)
        : condition_(condition), context_(context) {}

    std::string analyse(const stretch& part, std::vector<frame_row>& rows) override {
        classic_worker_state& state = state_for(context_, condition_);
        speech_reader& reader = state.reader;
        start_speech_reader(reader, condition_, nullptr);
        const std::int64_t lead = lead_frames_of(condition_);
        auto push = [&](std::int64_t file_frame) { push_stretch_frame(reader, part, file_frame); };
        rows.reserve(rows.size() + static_cast<std::size_t>(part.frame_count));
        std::int64_t frame_index = part.first_frame;
        for (std::int64_t r = part.first_file_frame; r < part.first_frame + lead; ++r) push(r);
        for (; frame_index < part.first_frame + part.frame_count; ++frame_index) {
            push(frame_index + lead);
            const frame_result frame = analyse_frame(state.estimator, reader, condition_.ampl_thres, frame_index + 1);
            // Conditions the estimator cannot take are refused before the
            // analysis; this is the estimator's own refusal all the same.
            if (frame.fault != estimator_fault::none)
                return "the classic estimator stopped at frame " + std::to_string(frame_index + 1);
            frame_row row;
            row.frame = frame.frame_number;
            row.level = frame.Ampl;
            row.Pitch = frame.Pitch;
            row.voiced = frame.voiced;
            if (frame.voiced) row.f0 = frame.Pitch;
            row.c_max = frame.C_MAX;
            row.k1 = frame.k1;
            rows.push_back(row);
        }
        return "";
    }

private:
    analysis_condition_record condition_;
    method_context& context_;
};

class classic_method final : public frame_method {
public:
    // The window ends with the pushed frame and reaches back over the
    // frames before it that it overlaps: ceil(window / frame) - 1.
    int context_frames(const analysis_condition_record& condition) const override {
        return window_context_frames(condition);
    }
    bool independent_stretches() const override { return true; }
    std::unique_ptr<frame_analyser> make_analyser(const analysis_condition_record& condition,
                                                  const method_settings&, method_context& context) const override {
        return std::make_unique<classic_analyser>(condition, context);
    }
};

}  // namespace

void push_stretch_frame(speech_reader& reader, const stretch& part, std::int64_t file_frame) {
    static const std::int16_t none[1] = {};
    const int F = reader.frame_length;
    const std::int64_t start = (file_frame - part.first_file_frame) * F;
    const std::int64_t held = std::max<std::int64_t>(0, std::min<std::int64_t>(F, part.sample_count - start));
    // The reader copies the frame from the stretch's samples in place (and
    // completes a short one with zeros).
    push_frame(reader, held > 0 ? part.samples + start : none, static_cast<int>(held));
}

int window_context_frames(const analysis_condition_record& condition) {
    return (condition.window_length + condition.frame_length - 1) / condition.frame_length - 1;
}

const frame_method* classic_frame_method() {
    static const classic_method classic;
    return &classic;
}
