// The waveform envelope and the pitch contour, drawn frame by frame.
#include "analysis/speech_input.hpp"
#include "condition/analysis_condition.hpp"
#include "display/graphics.hpp"
#include "display/page.hpp"
#include "run/run_state.hpp"

namespace {

constexpr int page_left = 34;
constexpr int wave_centre_y = 58;
constexpr int pitch_baseline_y = 178;
constexpr int pitch_range = 79;  // dots from min_pitch up to max_pitch

}  // namespace

trace_state_record trace_state;
std::int16_t wave_divisor = 1;

void derive_wave_scale(std::int32_t peak_abs) {
    const std::int32_t divisor = 2 * (peak_abs / 80);
    wave_divisor = static_cast<std::int16_t>(divisor < 1 ? 1 : divisor);
}

void reset_traces() {
    setcolor(white);
    trace_state.frame_x = page_left;
    trace_state.prev_pitch_y = pitch_baseline_y;
}

void draw_waveform_columns() {
    const int frame_length = analysis_condition.frame_length;
    const int dots_per_frame = analysis_condition.dots_per_frame;
    const int samples_per_column = frame_length / dots_per_frame;
    // The frame reported now lies lead_frames frames after the oldest sample
    // of the analysis buffer. A window shorter than a frame holds only the
    // frame's tail, so the whole frame is taken from the frame buffer.
    const std::int16_t* frame = analysis_buffer + run_state.lead_frames * frame_length;
    if (analysis_condition.window_length < frame_length) frame = frame_buffer;

    int x = trace_state.frame_x;
    for (int column = 0; column < dots_per_frame; ++column) {
        int top = 0;
        int bottom = 0;
        const std::int16_t* samples = frame + column * samples_per_column;
        for (int k = 0; k < samples_per_column; ++k) {
            if (samples[k] > top) top = samples[k];
            if (samples[k] < bottom) bottom = samples[k];
        }
        ++x;
        moveto(x, wave_centre_y - top / wave_divisor);
        lineto(x, wave_centre_y - bottom / wave_divisor);
    }
}

void draw_pitch_step(int pitch) {
    const int min_pitch = analysis_condition.min_pitch;
    const int max_pitch = analysis_condition.max_pitch;
    const double height = static_cast<double>(pitch - min_pitch) * pitch_range / (max_pitch - min_pitch) + 0.5;
    const int y = pitch_baseline_y - static_cast<int>(height);
    const int x = trace_state.frame_x + analysis_condition.dots_per_frame;

    const bool unvoiced = pitch == 0 || pitch == min_pitch;
    if (unvoiced || trace_state.prev_pitch_y == pitch_baseline_y) {
        moveto(x, y);
    } else {
        // The segment spans this frame's slot only: quiet frames before it
        // keep their slots empty.
        moveto(trace_state.frame_x, trace_state.prev_pitch_y);
        lineto(x, y);
    }
    trace_state.prev_pitch_y = y;
}

void advance_frame() { trace_state.frame_x += analysis_condition.dots_per_frame; }
