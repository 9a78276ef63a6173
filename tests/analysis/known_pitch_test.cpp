// The estimator on signals of known pitch: synthetic vowels at male and
// female pitches, and white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/pitch_estimator.hpp"
#include "support/analysis_fixture.hpp"
#include "support/speech_generator.hpp"

namespace {

struct voice_case {
    int sample_freq;
    int lpc_order;
    double f0;
};

class KnownPitch : public testing::TestWithParam<voice_case> {};

// 40 ms windows stepped by 10 ms over half a second of a steady vowel, from
// the first window that lies wholly inside it.
TEST_P(KnownPitch, VoicedFramesComeOutWithinTwoPercent) {
    const voice_case c = GetParam();
    // 8000 Hz gives a window of 320 samples and a step of 80; 16000 Hz gives 640 and 160.
    const int window_length = c.sample_freq * 40 / 1000;
    const int frame_length = c.sample_freq / 100;
    const std::vector<std::int16_t> speech = speech_generator::voiced(c.sample_freq, c.f0, c.sample_freq / 2);
    const auto estimator = estimator_for(conditions(c.sample_freq, 80, 500, window_length, c.lpc_order, frame_length));
    int frames = 0;
    // end is one past the window's last sample, so <= admits the window that finishes exactly with
    // the signal.
    for (int end = window_length; end <= static_cast<int>(speech.size()); end += frame_length) {
        const frame_estimate frame = estimate_pitch(*estimator, speech.data() + end - window_length);
        // A Pitch of 80, the lower search limit passed to conditions, marks an unvoiced frame. The
        // tested voices therefore start well above it, at 100 Hz.
        ASSERT_NE(frame.Pitch, 80) << "unvoiced frame ending at " << end << ", C_MAX " << frame.C_MAX << ", k1 "
                                   << frame.k1;
        // Tight enough to catch a slip of one lag at the high pitches: 250 Hz at 8000 Hz is a lag
        // of 32 samples, and 33 would give 242.4 Hz, outside 245 to 255.
        ASSERT_NEAR(frame.Pitch, c.f0, 0.02 * c.f0) << "frame ending at " << end;
        ++frames;
    }
    // Each rate yields 47 windows, for example (4000 - 320) / 80 + 1; this fails if the loop
    // hardly runs and the assertions above are never reached.
    EXPECT_GE(frames, 40);
}

INSTANTIATE_TEST_SUITE_P(MaleAndFemale, KnownPitch,
                         testing::Values(voice_case{8000, 10, 100}, voice_case{8000, 10, 130},
                                         voice_case{8000, 10, 210}, voice_case{8000, 10, 250},
                                         voice_case{10000, 12, 105}, voice_case{10000, 12, 122},
                                         voice_case{10000, 12, 200}, voice_case{10000, 12, 237},
                                         voice_case{16000, 14, 112}, voice_case{16000, 14, 128},
                                         voice_case{16000, 14, 220}, voice_case{16000, 14, 245}),
                         [](const testing::TestParamInfo<voice_case>& tested) {
                             // Test names must be unique within the suite, and the pitch is cut to
                             // whole hertz, so two cases at one rate need different integer
                             // pitches.
                             return std::to_string(tested.param.sample_freq) + "Hz_" +
                                    std::to_string(static_cast<int>(tested.param.f0)) + "Hz";
                         });

TEST(WhiteNoise, ComesOutUnvoiced) {
    for (int sample_freq : {8000, 10000, 16000}) {
        const int window_length = sample_freq * 40 / 1000;
        const auto estimator = estimator_for(conditions(sample_freq, 80, 500, window_length, 12));
        // Seeding with the rate gives each rate its own noise, the same on every run.
        const std::vector<std::int16_t> noise =
            speech_generator::white_noise(sample_freq / 2, 3000, static_cast<std::uint32_t>(sample_freq));
        for (int end = window_length; end <= static_cast<int>(noise.size()); end += sample_freq / 100) {
            const frame_estimate frame = estimate_pitch(*estimator, noise.data() + end - window_length);
            ASSERT_EQ(frame.Pitch, 80) << sample_freq << " Hz, frame ending at " << end << ", C_MAX " << frame.C_MAX;
            // Neighbouring samples of white noise are uncorrelated, so the first reflection
            // coefficient should only scatter around 0.
            ASSERT_LT(std::fabs(frame.k1), 0.3f);
        }
    }
}

}  // namespace
