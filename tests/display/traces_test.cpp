// The waveform envelope and the pitch contour, slot by slot.
#include <algorithm>
#include <cstring>

#include "condition/analysis_condition.hpp"
#include "display_fixture.hpp"

namespace {

class Traces : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        reset_traces(traces);
    }

    trace_state traces;
    // The reader's buffers, as the run hands them to the display.
    std::int16_t analysis_buffer[window_capacity] = {};
    std::int16_t frame_buffer[frame_capacity] = {};

    void expect_screen(void (*draw_reference)()) {
        const screen_copy drawn = take_screen();
        setcolor(white);
        draw_reference();
        EXPECT_EQ(screen_difference(drawn, copy_screen()), "");
    }
};

TEST(WaveScale, DivisorIsTwiceThePeakInEightiesAndAtLeastOne) {
    const std::pair<std::int32_t, int> cases[] = {{32768, 818}, {32767, 818}, {3200, 80}, {159, 2},
                                                  {80, 2},      {79, 1},      {1, 1},      {0, 1}};
    for (const auto& [peak, divisor] : cases) {
        trace_state traces;
        derive_wave_scale(traces, peak);
        EXPECT_EQ(traces.wave_divisor, divisor) << peak;
    }
}

// frame_length 64, window 320 (lead_frames 2), three dots a frame: 21
// samples a column from buffer position 128; the 64th sample is not shown.
TEST_F(Traces, ColumnsSpanEachPartOfTheMiddleFrame) {
    layout.frame_length = 64;
    layout.dots_per_frame = 3;
    derive_wave_scale(traces, 32767);
    analysis_buffer[127] = -32768;  // the frame before: not shown
    analysis_buffer[128 + 5] = 32767;
    analysis_buffer[128 + 20] = 1700;
    analysis_buffer[128 + 21] = -32768;
    analysis_buffer[128 + 42] = 817;
    analysis_buffer[128 + 62] = -817;
    analysis_buffer[128 + 63] = 32767;  // the frame's last sample: not shown
    analysis_buffer[192] = 32767;       // the frame after: not shown
    advance_frame(traces, layout);
    advance_frame(traces, layout);
    draw_waveform_columns(traces, layout, analysis_buffer + 128);
    expect_screen([] {
        line(41, 18, 41, 58);  // 32767 / 818 = 40 dots up
        line(42, 58, 42, 98);  // -32768 / 818 = 40 dots down
        line(43, 58, 43, 58);  // within +-817: the centre line only
    });
}

TEST_F(Traces, OneDotAFrameCoversTheWholeFrame) {
    layout.frame_length = 100;
    layout.dots_per_frame = 1;
    derive_wave_scale(traces, 80);
    analysis_buffer[0] = -80;
    analysis_buffer[99] = 79;
    analysis_buffer[100] = 200;  // beyond the frame
    draw_waveform_columns(traces, layout, analysis_buffer);
    advance_frame(traces, layout);
    analysis_buffer[0] = 1;  // a quiet frame: one dot on the centre line
    analysis_buffer[99] = -1;
    draw_waveform_columns(traces, layout, analysis_buffer);
    expect_screen([] {
        line(35, 19, 35, 98);
        line(36, 58, 36, 58);
    });
}

// Quiet files use the divisor 1; the loudest samples then pass the box.
TEST_F(Traces, QuietFileIsDrawnOneDotPerUnit) {
    layout.frame_length = 100;
    layout.dots_per_frame = 2;
    derive_wave_scale(traces, 70);
    analysis_buffer[200 + 10] = 70;
    analysis_buffer[200 + 60] = -3;
    draw_waveform_columns(traces, layout, analysis_buffer + 200);
    expect_screen([] {
        line(35, -12, 35, 58);
        line(36, 58, 36, 61);
    });
}

// A window shorter than the frame holds only the frame's tail; the whole
// frame is drawn from the frame just read.
TEST_F(Traces, WindowShorterThanTheFrameDrawsTheFrameJustRead) {
    layout.frame_length = 640;
    layout.dots_per_frame = 2;
    derive_wave_scale(traces, 8000);
    std::memset(frame_buffer, 0, sizeof frame_buffer);
    frame_buffer[0] = 8000;
    frame_buffer[639] = -4000;
    std::copy(frame_buffer + 560, frame_buffer + 640, analysis_buffer);
    draw_waveform_columns(traces, layout, frame_buffer);
    expect_screen([] {
        line(35, 18, 35, 58);
        line(36, 58, 36, 78);
    });
}

// min_pitch 100 and max_pitch 179 make a contour height of pitch - 100 dots
// above the baseline at 178; four dots a frame.
class Contour : public Traces {
protected:
    void SetUp() override {
        Traces::SetUp();
        layout.min_pitch = 100;
        layout.max_pitch = 179;
        layout.dots_per_frame = 4;
    }
    // One frame: 0 stands for a quiet frame, which draws no step.
    void run_frames(std::initializer_list<int> pitches) {
        for (int pitch : pitches) {
            if (pitch != quiet) draw_pitch_step(traces, layout, pitch);
            advance_frame(traces, layout);
        }
    }
    static constexpr int quiet = 0;
};

TEST_F(Contour, VoicedRunJoinsItsPointsAfterTheFirst) {
    run_frames({150, 160, 170, 179});
    EXPECT_EQ(traces.frame_x, 50);
    EXPECT_EQ(traces.prev_pitch_y, 99);
    expect_screen([] {
        line(38, 128, 42, 118);
        line(42, 118, 46, 108);
        line(46, 108, 50, 99);  // max_pitch one dot above the box's top edge
    });
}

TEST_F(Contour, UnvoicedFrameBreaksTheContourForOneMoreFrame) {
    run_frames({150, 100, 150, 160});
    expect_screen([] { line(46, 128, 50, 118); });
}

TEST_F(Contour, QuietSlotStaysEmptyAndTheNextStepStartsAtItsLeftEdge) {
    run_frames({150, quiet, quiet, 160});
    EXPECT_EQ(traces.prev_pitch_y, 118);
    expect_screen([] { line(46, 128, 50, 118); });
}

TEST_F(Contour, PitchMappedOntoTheBaselineEndsTheContour) {
    layout.min_pitch = 80;
    layout.max_pitch = 500;
    run_frames({290, 82, 290, 290});  // 82 Hz is voiced but rounds to height 0
    expect_screen([] {
        line(38, 138, 42, 178);
        line(46, 138, 50, 138);
    });
}

TEST_F(Contour, FarPitchesLeaveTheBox) {
    run_frames({150, 260, 90});
    expect_screen([] {
        line(38, 128, 42, 18);
        line(42, 18, 46, 187);  // 10 Hz below min_pitch: -9.5 truncates to -9
    });
}

TEST_F(Contour, EachPageStartsANewContour) {
    run_frames({150, 160});
    reset_traces(traces);
    EXPECT_EQ(traces.frame_x, 34);
    EXPECT_EQ(traces.prev_pitch_y, 178);
    run_frames({quiet, 170, 175});
    expect_screen([] {
        line(38, 128, 42, 118);
        line(42, 108, 46, 103);
    });
}

}  // namespace
