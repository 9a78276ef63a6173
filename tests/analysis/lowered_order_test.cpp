// Band-limited speech: single-precision rounding can spend the whole
// prediction error before the last Levinson step. Such a frame is analysed as
// a run of the highest order whose error stayed positive would analyse it,
// and every other frame keeps its values.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "analysis/linear_prediction.hpp"
#include "analysis/pitch_estimator.hpp"
#include "support/analysis_fixture.hpp"
#include "support/speech_generator.hpp"

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct band_case {
    int sample_freq;
    double cutoff, f0;
};

class LoweredOrder : public testing::TestWithParam<band_case> {};

TEST_P(LoweredOrder, FramesOutOfErrorMatchARunAtTheLowerOrder) {
    const band_case b = GetParam();
    const int window_length = b.sample_freq * 40 / 1000;
    const int frame_length = b.sample_freq / 100;
    const std::vector<std::int16_t> speech =
        speech_generator::band_limited_voiced(b.sample_freq, b.f0, b.sample_freq * 3, b.cutoff);
    const auto estimator = estimator_for(conditions(b.sample_freq, 80, 500, window_length, 14, frame_length));
    std::map<int, std::unique_ptr<pitch_estimator>> lower;  // one run per lower order
    int lowered = 0, kept = 0;
    for (int end = window_length; end <= static_cast<int>(speech.size()); end += frame_length) {
        const std::int16_t* window = speech.data() + end - window_length;
        const frame_estimate frame = estimate_pitch(*estimator, window);
        ASSERT_GT(frame.vvv, 0.0f);
        if (frame.order == 14) {
            ++kept;
            continue;
        }
        ++lowered;
        auto& run = lower[frame.order];
        if (!run) run = estimator_for(conditions(b.sample_freq, 80, 500, window_length, frame.order, frame_length));
        const frame_estimate expected = estimate_pitch(*run, window);
        EXPECT_EQ(expected.order, frame.order);
        EXPECT_EQ(frame.Pitch, expected.Pitch) << end;
        EXPECT_TRUE(same_bits(frame.C_MAX, expected.C_MAX)) << end;
        EXPECT_TRUE(same_bits(frame.k1, expected.k1)) << end;
        EXPECT_TRUE(same_bits(frame.vvv, expected.vvv)) << end;
    }
    EXPECT_GT(lowered, 0) << "the generator no longer spends the error";
    EXPECT_EQ(estimator->lowered_order_frames, lowered);
    EXPECT_GT(kept + lowered, 250);
}

INSTANTIATE_TEST_SUITE_P(TelephoneAndUpsampled, LoweredOrder,
                         testing::Values(band_case{16000, 3400, 120}, band_case{16000, 3400, 140},
                                         band_case{32000, 4000, 130}, band_case{32000, 4000, 240}),
                         [](const testing::TestParamInfo<band_case>& tested) {
                             return std::to_string(tested.param.sample_freq) + "Hz_" +
                                    std::to_string(static_cast<int>(tested.param.f0)) + "Hz";
                         });

// The first order whose error is not positive is the one reported; a
// recursion that keeps its error reports none.
TEST(LoweredOrderSearch, LevinsonReportsTheFirstSpentOrder) {
    float predictor[max_lpc_order + 2], reflection[max_lpc_order];
    int spent = -1;
    const float keeps[max_lpc_order] = {0.5f, 0.2f};
    EXPECT_GT(levinson_durbin(keeps, 2, predictor, reflection, &spent), 0.0f);
    EXPECT_EQ(spent, 0);
    // rho(1) = 1: the whole error goes at the first step.
    const float spends[max_lpc_order] = {1.0f, 0.9f, 0.8f};
    levinson_durbin(spends, 3, predictor, reflection, &spent);
    EXPECT_EQ(spent, 1);
}

}  // namespace
