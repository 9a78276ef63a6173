// Residual correlation, peak search, voicing and the per-frame driver.
#include "analysis/pitch_search.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/correlation.hpp"
#include "condition/analysis_condition.hpp"
#include "speech_generator.hpp"

namespace {

class FreshEstimator : public testing::Test {
protected:
    void SetUp() override {
        reset_estimator();
        analysis_condition.lpc_order = 12;
    }
};
using LagRange = FreshEstimator;
using PitchSearch = FreshEstimator;
using EstimatePitch = FreshEstimator;
using ResidualCorrelation = FreshEstimator;

// A window's worth of a pulse train with the given period in samples.
std::vector<std::int16_t> pulses(int window_length, int period) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(window_length));
    for (int n = 0; n < window_length; ++n) samples[n] = static_cast<std::int16_t>(n % period == 3 ? 10000 : 0);
    return samples;
}

TEST_F(LagRange, IsSetOnTheFirstFrameFromTheConditions) {
    const struct {
        int sample_freq, min_pitch, max_pitch, lpc_order;
        int min_lag, max_lag, n_lags;
    } cases[] = {
        {10000, 80, 500, 12, 20, 125, 139},
        {6400, 80, 500, 10, 13, 80, 92},      // 12.8 rounds up
        {6400, 499, 500, 0, 13, 13, 15},      // a single lag
        {32000, 80, 500, 14, 64, 400, 416},   // the longest admitted range
        {22050, 83, 317, 8, 70, 266, 276},
    };
    for (const auto& c : cases) {
        reset_estimator();
        analysis_condition.lpc_order = static_cast<std::int16_t>(c.lpc_order);
        const std::vector<std::int16_t> samples = speech_generator::voiced(c.sample_freq, 150, 1280);
        estimate_pitch(samples.data(), 1280, c.sample_freq, c.min_pitch, c.max_pitch);
        EXPECT_EQ(min_lag, c.min_lag) << c.sample_freq;
        EXPECT_EQ(max_lag, c.max_lag) << c.sample_freq;
        EXPECT_EQ(n_lags, c.n_lags) << c.sample_freq;
        // Kept for the run.
        estimate_pitch(samples.data(), 1280, c.sample_freq, 100, 200);
        EXPECT_EQ(max_lag, c.max_lag) << c.sample_freq;
    }
}

TEST(VoicingDecision, AddsHalfOfK1ToThePeakInSinglePrecision) {
    const struct {
        float k1, C_MAX;
        bool voiced;
    } cases[] = {
        {0.9f, 0.4f, true},                      // 0.85
        {0.9f, 0.3f, false},                     // 0.75
        {-0.5f, 1.0f, false},                    // 0.75
        {0.0f, 0.8f, true},                      // 0.8f lies just above the double 0.8
        {0.0f, std::nextafter(0.8f, 0.0f), false},
        {1.0f, 0.0f, false},                     // no peak is never voiced
    };
    for (const auto& c : cases)
        EXPECT_EQ(voicing_decision(c.k1, c.C_MAX, 57), c.voiced ? 57 : 0) << c.k1 << " " << c.C_MAX;
}

// pitch_search on a hand-made norm_autocorr with order 0, where h is
// (1, 0.75, 0.25) and every normaliser is 1.
struct order_zero_search {
    float rho[norm_autocorr_capacity] = {};
    float unit_ww[max_window_length];
    const float identity[max_lpc_order + 2] = {1.0f};
    order_zero_search() {
        for (float& w : unit_ww) w = 1.0f;
    }
    int run(int min_lag, int max_lag) { return pitch_search(0, min_lag, max_lag, identity, rho, unit_ww, 1.0f); }
};

TEST_F(PitchSearch, OrderZeroSmoothsTheAutocorrelationWithFiveTaps) {
    order_zero_search search;
    search.rho[39] = 0.4f;  // lag 40
    EXPECT_EQ(search.run(20, 60), 40);
    EXPECT_EQ(smoothed_inverse_autocorr[0], 1.0f);
    EXPECT_EQ(smoothed_inverse_autocorr[1], 0.75f);
    EXPECT_EQ(smoothed_inverse_autocorr[2], 0.25f);
    EXPECT_EQ(residual_corr[39], 0.4f);
    EXPECT_EQ(residual_corr[38], 0.75f * 0.4f);
    EXPECT_EQ(residual_corr[41], 0.25f * 0.4f);
    EXPECT_EQ(residual_corr[42], 0.0f);
    EXPECT_EQ(C_MAX, 0.4f);
}

TEST_F(PitchSearch, TieGoesToTheLongerLag) {
    order_zero_search search;
    search.rho[29] = 0.5f;
    search.rho[49] = 0.5f;
    EXPECT_EQ(search.run(20, 60), 50);
    EXPECT_EQ(C_MAX, 0.5f);
}

TEST_F(PitchSearch, ZeroQualifiesAndAllNegativeFindsNoPeak) {
    order_zero_search search;
    EXPECT_EQ(search.run(20, 60), 60);  // all exactly 0: the last lag
    EXPECT_EQ(C_MAX, 0.0f);
    for (float& value : search.rho) value = -0.1f;
    EXPECT_EQ(search.run(20, 60), 0);
    EXPECT_EQ(C_MAX, 0.0f);
    EXPECT_EQ(voicing_decision(0.99f, C_MAX, 0), 0);
}

TEST_F(PitchSearch, DividesByTheNormaliserAndByVvv) {
    order_zero_search search;
    search.rho[39] = 0.4f;
    search.unit_ww[39] = 0.5f;
    const std::int16_t lag = pitch_search(0, 20, 60, search.identity, search.rho, search.unit_ww, 0.25f);
    EXPECT_EQ(lag, 40);
    EXPECT_EQ(residual_corr[39], 0.8f);
    EXPECT_EQ(C_MAX, 0.8f / 0.25f);
}

TEST_F(PitchSearch, NoPredictionErrorStops) {
    order_zero_search search;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            pitch_search(0, 20, 60, search.identity, search.rho, search.unit_ww, 0.0f);
        },
        testing::ExitedWithCode(1), "^\\*\\* Error!  vvv <= 0\\.0 \\*\\*$");
}

TEST_F(ResidualCorrelation, ShortestLagsReadLagZeroAsOneAndNegativeLagsMirrored) {
    float rho[norm_autocorr_capacity];
    for (int L = 1; L <= 40; ++L) rho[L - 1] = std::cos(0.7f * L) / (1.0f + 0.1f * L);
    float h[17];
    for (int j = 0; j <= 16; ++j) h[j] = 1.0f / (1.0f + j * j);
    residual_correlation(16, 13, 20, h, rho);
    auto rho_at = [&](int L) { return L == 0 ? 1.0f : rho[std::abs(L) - 1]; };
    for (int L = 13; L <= 20; ++L) {
        float ahead = 0.0f, behind = 0.0f;
        for (int j = 0; j <= 16; ++j) ahead = ahead + h[j] * rho_at(L + j);
        for (int j = 1; j <= 16; ++j) behind = behind + h[j] * rho_at(L - j);
        EXPECT_EQ(residual_corr[L - 1], ahead + behind) << L;
    }
}

TEST_F(ResidualCorrelation, FastAndReferenceAgreeBitForBit) {
    speech_generator::noise_source noise(3);
    float rho[norm_autocorr_capacity];
    for (float& value : rho) value = static_cast<float>(noise.next());
    float h[17];
    const struct {
        int min_lag, max_lag;
    } ranges[] = {{13, 13}, {13, 80}, {20, 125}, {1, 9}, {64, 400}, {16, 23}, {17, 24}, {100, 331}};
    for (int M = 2; M <= 16; ++M) {
        for (float& value : h) value = static_cast<float>(noise.next());
        for (const auto& range : ranges) {
            residual_correlation_reference(M, range.min_lag, range.max_lag, h, rho);
            const std::vector<float> reference(residual_corr, residual_corr + 640);
            std::memset(residual_corr, 0xff, sizeof residual_corr);
            residual_correlation(M, range.min_lag, range.max_lag, h, rho);
            for (int L = range.min_lag; L <= range.max_lag; ++L)
                ASSERT_EQ(std::memcmp(&residual_corr[L - 1], &reference[L - 1], sizeof(float)), 0)
                    << "M " << M << " lag " << L;
            // Nothing written outside the range.
            if (range.min_lag > 1) {
                EXPECT_TRUE(std::isnan(residual_corr[range.min_lag - 2]));
            }
            EXPECT_TRUE(std::isnan(residual_corr[range.max_lag]));
        }
    }
}

TEST_F(EstimatePitch, LagAtOrBeyondTheWindowStops) {
    // 32000 Hz down to 80 Hz is a longest lag of 400.
    analysis_condition.lpc_order = 14;
    for (int window_length : {399, 400}) {
        const std::vector<std::int16_t> samples = pulses(window_length, 213);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                estimate_pitch(samples.data(), window_length, 32000, 80, 500);
            },
            testing::ExitedWithCode(1), "^\\*\\* Error!  ww\\[i\\] <= 0\\.0 \\*\\*$")
            << window_length;
    }
    const std::vector<std::int16_t> samples = pulses(401, 100);
    EXPECT_EQ(estimate_pitch(samples.data(), 401, 32000, 80, 500), 320);
}

TEST_F(EstimatePitch, RoundsTheVoicedLagToHertz) {
    const std::vector<std::int16_t> samples = pulses(400, 57);
    EXPECT_EQ(estimate_pitch(samples.data(), 400, 10000, 80, 500), 175);  // 175.44
    EXPECT_EQ(peak_lag, 57);
    EXPECT_EQ(voiced_lag, 57);
}

TEST_F(EstimatePitch, VoicedPeakAtTheLongestLagReadsLikeAnUnvoicedFrame) {
    const std::vector<std::int16_t> samples = pulses(400, 100);
    EXPECT_EQ(estimate_pitch(samples.data(), 400, 10000, 100, 500), 100);
    EXPECT_EQ(voiced_lag, 100);
}

TEST_F(EstimatePitch, UnvoicedFrameGivesTheLowestPitch) {
    const std::vector<std::int16_t> noise = speech_generator::white_noise(400);
    EXPECT_EQ(estimate_pitch(noise.data(), 400, 10000, 80, 500), 80);
    EXPECT_EQ(voiced_lag, 0);
    EXPECT_LT(reflection[0] / 2 + C_MAX, 0.8f);
}

TEST_F(EstimatePitch, SilentFrameIsAnalysedAndUnvoiced) {
    const std::vector<std::int16_t> zeros(400);
    EXPECT_EQ(estimate_pitch(zeros.data(), 400, 10000, 80, 500), 80);
    EXPECT_EQ(reflection[0], 0.0f);
    EXPECT_EQ(vvv, 1.0f);
    EXPECT_EQ(C_MAX, 0.0f);
    EXPECT_EQ(peak_lag, 125);  // every lag is exactly 0; the tie goes to the last
}

TEST_F(EstimatePitch, OrderZeroIsVoicedByThePeakAlone) {
    analysis_condition.lpc_order = 0;
    const std::vector<std::int16_t> samples = speech_generator::voiced(10000, 125, 400);
    const std::int16_t pitch = estimate_pitch(samples.data(), 400, 10000, 80, 500);
    EXPECT_EQ(reflection[0], 0.0f);
    EXPECT_EQ(vvv, 1.0f);
    EXPECT_EQ(pitch != 80, C_MAX >= 0.8f);
}

TEST_F(EstimatePitch, FastAndReferenceAutocorrelationGiveTheSameFrame) {
    analysis_condition.lpc_order = 14;
    const std::vector<std::int16_t> speech = speech_generator::voiced(32000, 190, 6000, 12000, 0.05);
    for (int start = 0; start + 1280 <= 6000; start += 320) {
        use_reference_autocorrelation(true);
        const std::int16_t reference_pitch = estimate_pitch(speech.data() + start, 1280, 32000, 80, 500);
        const float reference_C_MAX = C_MAX, reference_k1 = reflection[0];
        std::vector<float> reference_residual(residual_corr, residual_corr + 400);
        use_reference_autocorrelation(false);
        const std::int16_t pitch = estimate_pitch(speech.data() + start, 1280, 32000, 80, 500);
        EXPECT_EQ(pitch, reference_pitch) << start;
        EXPECT_EQ(std::memcmp(&C_MAX, &reference_C_MAX, sizeof(float)), 0) << start;
        EXPECT_EQ(std::memcmp(&reflection[0], &reference_k1, sizeof(float)), 0) << start;
        EXPECT_EQ(std::memcmp(residual_corr, reference_residual.data(), 400 * sizeof(float)), 0) << start;
    }
}

}  // namespace
