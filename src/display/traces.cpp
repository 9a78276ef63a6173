// The waveform envelope and the pitch contour, drawn frame by frame.
#include "display/graphics.hpp"
#include "display/page.hpp"
#include "display/page_geometry.hpp"

// One dot stands for this many sample units: a peak of 8000 gives 2 * 100 = 200 and so reaches 40
// dots, the half height. A peak below 80 gives 0, raised to 1 because the columns divide by it.
void derive_wave_scale(trace_state& traces, std::int32_t peak_abs) {
    const std::int32_t divisor = 2 * (peak_abs / 80);
    traces.wave_divisor = static_cast<std::int16_t>(divisor < 1 ? 1 : divisor);
}

void reset_traces(trace_state& traces) {
    setcolor(white);
    traces.frame_x = page_left;
    // The baseline here means no contour to continue, so the first frame draws no segment.
    traces.prev_pitch_y = pitch_baseline_y;
}

void draw_waveform_columns(const trace_state& traces, const page_layout& layout, const std::int16_t* frame) {
    const int dots_per_frame = layout.dots_per_frame;
    const int samples_per_column = layout.frame_length / dots_per_frame;
    int x = traces.frame_x;
    for (int column = 0; column < dots_per_frame; ++column) {
        // In 16 bits, as the samples are: several samples compared at once.
        std::int16_t top = 0;
        // With both extremes starting at 0, a column touches the centre line even when its samples
        // share one sign.
        std::int16_t bottom = 0;
        const std::int16_t* samples = frame + column * samples_per_column;
        for (int k = 0; k < samples_per_column; ++k) {
            if (samples[k] > top) top = samples[k];
            if (samples[k] < bottom) bottom = samples[k];
        }
        // Stepping first puts the last column at frame_x + dots_per_frame, where the frame's pitch
        // segment ends.
        ++x;
        moveto(x, wave_centre_y - top / traces.wave_divisor);
        lineto(x, wave_centre_y - bottom / traces.wave_divisor);
    }
}

void draw_pitch_step(trace_state& traces, const page_layout& layout, int pitch) {
    const int min_pitch = layout.min_pitch;
    const int max_pitch = layout.max_pitch;
    // With limits 50 and 500, a pitch of 275 gives 39.5 + 0.5 = 40 dots, so y = 138.
    const double height = static_cast<double>(pitch - min_pitch) * pitch_range / (max_pitch - min_pitch) + 0.5;
    const int y = pitch_baseline_y - static_cast<int>(height);
    const int x = traces.frame_x + layout.dots_per_frame;

    const bool unvoiced = pitch == 0 || pitch == min_pitch;
    if (unvoiced || traces.prev_pitch_y == pitch_baseline_y) {
        moveto(x, y);
    } else {
        // The segment spans this frame's slot only: quiet frames before it
        // keep their slots empty.
        moveto(traces.frame_x, traces.prev_pitch_y);
        lineto(x, y);
    }
    traces.prev_pitch_y = y;
}

// Comes after both draw functions, which place the frame from frame_x.
void advance_frame(trace_state& traces, const page_layout& layout) { traces.frame_x += layout.dots_per_frame; }
