// Residual correlation, peak search, voicing and the per-frame estimator.
#include "analysis/pitch_estimator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/analysis_fixture.hpp"
#include "support/kernel_paths.hpp"
#include "support/reference_forms.hpp"
#include "support/speech_generator.hpp"

namespace {

// A window's worth of a pulse train with the given period in samples.
std::vector<std::int16_t> pulses(int window_length, int period) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(window_length));
    // The first pulse sits at sample 3, not 0. With period 57 in a window of 400 the pulses fall
    // at 3, 60, 117 and so on to 345, seven in all, and the strongest repeat is at lag 57.
    for (int n = 0; n < window_length; ++n) samples[n] = static_cast<std::int16_t>(n % period == 3 ? 10000 : 0);
    return samples;
}

// The shortest lag comes from max_pitch and the longest from min_pitch, both rounded to the
// nearest sample: 22050 / 317 = 69.56 gives 70 and 22050 / 83 = 265.66 gives 266. n_lags is
// max_lag + lpc_order + 2, here 266 + 8 + 2 = 276, because the residual correlation at lag L reads
// the autocorrelation up to lpc_order + 2 lags further on.
TEST(LagRange, IsSetFromTheConditions) {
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
        const analysis_condition_record condition = conditions(c.sample_freq, c.min_pitch, c.max_pitch, 1280, c.lpc_order);
        // The range is worked out twice, by the free function and inside the started estimator,
        // and both must give the same lags.
        const lag_range range = lag_range_of(condition);
        EXPECT_EQ(range.min_lag, c.min_lag) << c.sample_freq;
        EXPECT_EQ(range.max_lag, c.max_lag) << c.sample_freq;
        const auto estimator = estimator_for(condition);
        EXPECT_EQ(estimator->min_lag, c.min_lag) << c.sample_freq;
        EXPECT_EQ(estimator->max_lag, c.max_lag) << c.sample_freq;
        EXPECT_EQ(estimator->n_lags, c.n_lags) << c.sample_freq;
    }
}

// The sum k1 / 2 + C_MAX must reach 0.8. k1 keeps its sign, so -0.5 with a full peak gives only
// 0.75, and k1 = 1 without a peak gives 0.5.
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
    // The third argument is the lag under test. It comes back unchanged when the frame is voiced
    // and as 0 when it is not, so 57 is just a value that can be told from 0.
    for (const auto& c : cases)
        EXPECT_EQ(voicing_decision(c.k1, c.C_MAX, 57), c.voiced ? 57 : 0) << c.k1 << " " << c.C_MAX;
}

// pitch_search on a hand-made norm_autocorr with order 0, where h is
// (1, 0.75, 0.25) and every normaliser is 1.
struct order_zero_search {
    // Entry i holds lag i + 1. Lag 0 is not stored and counts as 1, which is why the tests set
    // rho[39] for lag 40.
    float rho[lag_capacity] = {};
    float unit_ww[window_capacity];
    const float identity[max_lpc_order + 2] = {1.0f};
    pitch_search_scratch scratch{};
    // These pointers refer to this object's own scratch, so a copied object would still read the
    // arrays of the one it was copied from.
    const float* smoothed_inverse_autocorr = scratch.smoothed_inverse_autocorr;
    const float* residual_corr = scratch.residual_corr;
    float C_MAX = -1.0f;
    bool normalised = false;
    order_zero_search() {
        for (float& w : unit_ww) w = 1.0f;
    }
    // Runs the search and keeps C_MAX and normalised from it, so both are meaningful only after a
    // run and describe the latest one. Lags run from min_lag to max_lag inclusive.
    int run(int min_lag, int max_lag, float vvv = 1.0f) {
        const pitch_peak peak =
            pitch_search(0, min_lag, max_lag, identity, rho, unit_ww, vvv, widest_kernel_path(), scratch);
        C_MAX = peak.C_MAX;
        normalised = peak.normalised;
        return peak.peak_lag;
    }
};

// A single non-zero lag shows the taps one by one: lag 40 keeps 0.4, its neighbour 39 gets 0.75 of
// it, lag 42 gets 0.25, and lag 43, three away, gets nothing. With one non-zero term per sum,
// exact comparison is possible.
TEST(PitchSearch, OrderZeroSmoothsTheAutocorrelationWithFiveTaps) {
    order_zero_search search;
    search.rho[39] = 0.4f;  // lag 40
    EXPECT_EQ(search.run(20, 60), 40);
    EXPECT_EQ(search.smoothed_inverse_autocorr[0], 1.0f);
    EXPECT_EQ(search.smoothed_inverse_autocorr[1], 0.75f);
    EXPECT_EQ(search.smoothed_inverse_autocorr[2], 0.25f);
    EXPECT_EQ(search.residual_corr[39], 0.4f);
    EXPECT_EQ(search.residual_corr[38], 0.75f * 0.4f);
    EXPECT_EQ(search.residual_corr[41], 0.25f * 0.4f);
    EXPECT_EQ(search.residual_corr[42], 0.0f);
    EXPECT_EQ(search.C_MAX, 0.4f);
}

// The two spikes are 20 lags apart and each spreads only two lags either way, so neither adds to
// the other and the peaks are exactly equal.
TEST(PitchSearch, TieGoesToTheLongerLag) {
    order_zero_search search;
    search.rho[29] = 0.5f;
    search.rho[49] = 0.5f;
    EXPECT_EQ(search.run(20, 60), 50);
    EXPECT_EQ(search.C_MAX, 0.5f);
}

TEST(PitchSearch, ZeroQualifiesAndAllNegativeFindsNoPeak) {
    order_zero_search search;
    EXPECT_EQ(search.run(20, 60), 60);  // all exactly 0: the last lag
    EXPECT_EQ(search.C_MAX, 0.0f);
    // Each lag in 20..60 now sums five negative terms, so none reaches the starting best of 0. The
    // lag returned is 0 and C_MAX stays 0, not the largest negative value.
    for (float& value : search.rho) value = -0.1f;
    EXPECT_EQ(search.run(20, 60), 0);
    EXPECT_EQ(search.C_MAX, 0.0f);
    EXPECT_EQ(voicing_decision(0.99f, search.C_MAX, 0), 0);
}

// The two divisions happen at different stages: 0.4 / 0.5 = 0.8 is what residual_corr holds, while
// vvv is applied to the peak alone, 0.8 / 0.25 = 3.2.
TEST(PitchSearch, DividesByTheNormaliserAndByVvv) {
    order_zero_search search;
    search.rho[39] = 0.4f;
    search.unit_ww[39] = 0.5f;
    EXPECT_EQ(search.run(20, 60, 0.25f), 40);
    EXPECT_EQ(search.residual_corr[39], 0.8f);
    EXPECT_EQ(search.C_MAX, 0.8f / 0.25f);
}

// The peak against one pass keeping the running best with >=, over values
// that tie often, signed zeros, negative values and NaN, on ranges that
// start and end at every offset.
TEST(PitchSearch, PeakIsTheLastLagNotBelowTheRunningBest) {
    const float nan = std::nanf("");
    const float values[] = {0.0f, -0.0f, 0.25f, 0.5f, -0.5f, nan, 0.125f, 1.0f};
    speech_generator::noise_source noise(11);
    order_zero_search search;
    for (int trial = 0; trial < 400; ++trial) {
        for (float& value : search.rho) {
            const double pick = noise.next() * 4 + 4;
            // The clamp keeps the index within the eight values whatever the draw. One NaN here
            // reaches up to five lags of the residual curve through the taps.
            value = values[static_cast<int>(pick < 0 ? 0 : pick > 7 ? 7 : pick)];
        }
        // Starts run over 1..9 and lengths over 1..40 lags. As 9 and 40 share no factor, each
        // start meets each length within 360 trials, so 400 cover all the pairs. Starts of 1 and 2
        // also read lag 0 or mirrored lags.
        const int min_lag = 1 + trial % 9;
        const int max_lag = min_lag + (trial * 7) % 40;
        const float vvv = 0.5f;
        const int lag = search.run(min_lag, max_lag, vvv);
        float best = 0.0f;
        int expected = 0;
        for (int L = min_lag; L <= max_lag; ++L) {
            // A comparison with NaN is false, so a NaN lag is passed over and best never becomes
            // NaN. Since -0.0 >= 0.0 is true, a negative zero does replace the best.
            if (search.residual_corr[L - 1] >= best) {
                best = search.residual_corr[L - 1];
                expected = L;
            }
        }
        const float expected_C_MAX = best / vvv;
        ASSERT_EQ(lag, expected) << min_lag << ".." << max_lag;
        // Compared by bytes because == would take +0.0 and -0.0 as equal and hide a wrong choice
        // between them.
        ASSERT_EQ(std::memcmp(&search.C_MAX, &expected_C_MAX, sizeof(float)), 0) << min_lag << ".." << max_lag;
    }
}

// A lag of the range without a normaliser leaves no peak wherever it lies
// in the range; one just outside it does not.
TEST(PitchSearch, ANormaliserNotAboveZeroInTheRangeStops) {
    const struct {
        int zero_at_lag;
        bool stops;
    } cases[] = {{20, true}, {21, true}, {33, true}, {59, true}, {60, true}, {19, false}, {61, false}};
    for (const auto& c : cases) {
        // A fresh object per case, since the zero written into unit_ww would otherwise carry over
        // to the next case.
        order_zero_search search;
        search.rho[39] = 0.4f;
        // Odd lags get a negative zero and even ones a positive zero: neither is above 0, so both
        // must stop the search. The peak itself stays at lag 40, whose normaliser is untouched.
        search.unit_ww[c.zero_at_lag - 1] = c.zero_at_lag % 2 ? -0.0f : 0.0f;
        const int lag = search.run(20, 60);
        EXPECT_EQ(search.normalised, !c.stops) << c.zero_at_lag;
        EXPECT_EQ(lag, c.stops ? 0 : 40) << c.zero_at_lag;
    }
}

TEST(ResidualCorrelation, ShortestLagsReadLagZeroAsOneAndNegativeLagsMirrored) {
    float rho[lag_capacity] = {};
    // Forty lags are enough: the furthest one read is 20 + 16 = 36.
    for (int L = 1; L <= 40; ++L) rho[L - 1] = std::cos(0.7f * L) / (1.0f + 0.1f * L);
    float h[17];
    for (int j = 0; j <= 16; ++j) h[j] = 1.0f / (1.0f + j * j);
    auto scratch = std::make_unique<pitch_search_scratch>();
    residual_correlation(16, 13, 20, h, rho, *scratch);
    const float* residual_corr = scratch->residual_corr;
    // At lag 13 with 16 taps the index goes down to 13 - 16 = -3, which reads lag 3, and j = 13
    // lands on lag 0.
    auto rho_at = [&](int L) { return L == 0 ? 1.0f : rho[std::abs(L) - 1]; };
    for (int L = 13; L <= 20; ++L) {
        // The two sides are summed apart and added last, with h[0] counted once in ahead. Float
        // addition depends on order, so one running sum could differ in the last bit and fail the
        // exact comparison.
        float ahead = 0.0f, behind = 0.0f;
        for (int j = 0; j <= 16; ++j) ahead = ahead + h[j] * rho_at(L + j);
        for (int j = 1; j <= 16; ++j) behind = behind + h[j] * rho_at(L - j);
        EXPECT_EQ(residual_corr[L - 1], ahead + behind) << L;
    }
}

TEST(ResidualCorrelation, EveryPathAgreesWithThePlainFormBitForBit) {
    speech_generator::noise_source noise(3);
    float rho[lag_capacity];
    for (float& value : rho) value = static_cast<float>(noise.next());
    auto scratch = std::make_unique<pitch_search_scratch>();
    float* residual_corr = scratch->residual_corr;
    float h[17];
    const struct {
        int min_lag, max_lag;
    } ranges[] = {{13, 13}, {13, 80}, {20, 125}, {1, 9}, {64, 400}, {16, 23}, {17, 24}, {100, 331}};
    // M is the prediction order plus 2, so 2 to 16 stands for orders 0 to 14.
    for (int M = 2; M <= 16; ++M) {
        for (float& value : h) value = static_cast<float>(noise.next());
        for (const auto& range : ranges) {
            residual_correlation_reference(M, range.min_lag, range.max_lag, h, rho, *scratch);
            // The reference has to be copied out, because each path below writes into the same
            // scratch array.
            const std::vector<float> reference(residual_corr, residual_corr + lag_capacity);
            for (const kernel_path path : every_kernel_path) {
                if (!kernel_path_available(path)) continue;
                // All bits set is a NaN, so an entry a path leaves unwritten shows up: inside the
                // range it differs from the reference, outside it must still be NaN.
                std::memset(residual_corr, 0xff, sizeof scratch->residual_corr);
                residual_correlation_on(path, M, range.min_lag, range.max_lag, h, rho, *scratch);
                for (int L = range.min_lag; L <= range.max_lag; ++L)
                    ASSERT_EQ(std::memcmp(&residual_corr[L - 1], &reference[L - 1], sizeof(float)), 0)
                        << kernel_path_name(path) << " M " << M << " lag " << L;
                // Nothing written outside the range.
                if (range.min_lag > 1) {
                    // Index min_lag - 2 is the lag just below the range; with min_lag 1 it would
                    // fall before the array, hence the condition. Index max_lag is the lag just
                    // above.
                    EXPECT_TRUE(std::isnan(residual_corr[range.min_lag - 2])) << kernel_path_name(path);
                }
                EXPECT_TRUE(std::isnan(residual_corr[range.max_lag])) << kernel_path_name(path);
            }
        }
    }
}

TEST(EstimatePitch, StopsExactlyWhereTheLagRangeReachesTheWindow) {
    // The rule the batch checks conditions by: the longest lag, rounded
    // half up, at window_length or beyond; the estimator refuses the frame
    // there and only there.
    const struct {
        int sample_freq, min_pitch, window_length;
        bool reaches;
    } cases[] = {
        {32000, 80, 399, true},  {32000, 80, 400, true},  {32000, 80, 401, false},   // longest lag 400
        {22050, 83, 266, true},  {22050, 83, 267, false},                            // 265.66 rounds up
        {10000, 81, 123, true},  {10000, 81, 124, false},                            // 123.46 rounds down
    };
    for (const auto& k : cases) {
        const analysis_condition_record c = conditions(k.sample_freq, k.min_pitch, 500, k.window_length, 14);
        EXPECT_EQ(lag_range_reaches_window(c), k.reaches) << k.sample_freq << " " << k.window_length;
        const std::vector<std::int16_t> samples = pulses(k.window_length, 37);
        const frame_estimate frame = estimate_pitch(*estimator_for(c), samples.data());
        // An equality of two truth values, so it fails both when the fault is missing and when it
        // is raised for a window long enough.
        EXPECT_EQ(frame.fault == estimator_fault::lag_without_normaliser, k.reaches)
            << k.sample_freq << " " << k.window_length;
        if (k.reaches) {
            EXPECT_EQ(frame.Pitch, 0) << k.sample_freq << " " << k.window_length;
        }
    }
    // The shortest window that 80 Hz allows at 32000 Hz still gives a usable result: pulses 100
    // samples apart read as 32000 / 100 = 320 Hz.
    const std::vector<std::int16_t> samples = pulses(401, 100);
    EXPECT_EQ(estimate_pitch(*estimator_for(conditions(32000, 80, 500, 401, 14)), samples.data()).Pitch, 320);
}

TEST(EstimatePitch, RoundsTheVoicedLagToHertz) {
    const std::vector<std::int16_t> samples = pulses(400, 57);
    const frame_estimate frame = estimate_pitch(*estimator_for(conditions(10000, 80, 500, 400, 12)), samples.data());
    EXPECT_EQ(frame.Pitch, 175);  // 175.44
    EXPECT_EQ(frame.peak_lag, 57);
}

// With min_pitch 100 the longest lag is 10000 / 100 = 100, so a voiced peak there gives the same
// Pitch as an unvoiced frame. Only k1 / 2 + C_MAX tells them apart; Pitch alone does not.
TEST(EstimatePitch, VoicedPeakAtTheLongestLagReadsLikeAnUnvoicedFrame) {
    const std::vector<std::int16_t> samples = pulses(400, 100);
    const frame_estimate frame = estimate_pitch(*estimator_for(conditions(10000, 100, 500, 400, 12)), samples.data());
    EXPECT_EQ(frame.Pitch, 100);
    EXPECT_EQ(frame.peak_lag, 100);
    EXPECT_GE(frame.k1 / 2 + frame.C_MAX, 0.8f);
}

TEST(EstimatePitch, UnvoicedFrameGivesTheLowestPitch) {
    const std::vector<std::int16_t> noise = speech_generator::white_noise(400);
    const frame_estimate frame = estimate_pitch(*estimator_for(conditions(10000, 80, 500, 400, 12)), noise.data());
    EXPECT_EQ(frame.Pitch, 80);
    EXPECT_LT(frame.k1 / 2 + frame.C_MAX, 0.8f);
}

TEST(EstimatePitch, SilentFrameIsAnalysedAndUnvoiced) {
    const std::vector<std::int16_t> zeros(400);
    const frame_estimate frame = estimate_pitch(*estimator_for(conditions(10000, 80, 500, 400, 12)), zeros.data());
    EXPECT_EQ(frame.Pitch, 80);
    EXPECT_EQ(frame.k1, 0.0f);
    EXPECT_EQ(frame.vvv, 1.0f);
    EXPECT_EQ(frame.C_MAX, 0.0f);
    // peak_lag reports the search's result even when the frame is unvoiced, so a non-zero peak_lag
    // does not mean voiced.
    EXPECT_EQ(frame.peak_lag, 125);  // every lag is exactly 0; the tie goes to the last
}

TEST(EstimatePitch, OrderZeroIsVoicedByThePeakAlone) {
    const std::vector<std::int16_t> samples = speech_generator::voiced(10000, 125, 400);
    const frame_estimate frame = estimate_pitch(*estimator_for(conditions(10000, 80, 500, 400, 0)), samples.data());
    EXPECT_EQ(frame.k1, 0.0f);
    EXPECT_EQ(frame.vvv, 1.0f);
    // With k1 at 0 the decision rests on C_MAX >= 0.8 alone. A Pitch of 80 stands for unvoiced
    // here, which holds as long as the peak is not at lag 125, the one lag that also rounds to 80
    // Hz.
    EXPECT_EQ(frame.Pitch != 80, frame.C_MAX >= 0.8f);
}

// The estimator's kernels (window, correlations, division by ww, peak) on
// each path against its scalar forms, frame by frame.
class EstimatorOnPath : public on_kernel_path {};
VELMARN_ON_EVERY_KERNEL_PATH(EstimatorOnPath);

TEST_P(EstimatorOnPath, GivesTheScalarFormsFrame) {
    const analysis_condition_record c = conditions(32000, 80, 500, 1280, 14);
    const auto scalar = estimator_for(c);
    // The path is set after the estimator has been started and before its first frame, so all its
    // frames use the scalar kernels.
    scalar->path = kernel_path::scalar;
    const std::vector<std::int16_t> speech = speech_generator::voiced(32000, 190, 6000, 12000, 0.05);
    {
        const kernel_path path = GetParam();
        const auto other = estimator_for(c);
        other->path = path;
        // Fifteen overlapping windows, starting at 0 to 4480; the next, at 4800, would end at
        // 6080, past the 6000 samples.
        for (int start = 0; start + 1280 <= 6000; start += 320) {
            const frame_estimate expected = estimate_pitch(*scalar, speech.data() + start);
            const frame_estimate frame = estimate_pitch(*other, speech.data() + start);
            EXPECT_EQ(frame.Pitch, expected.Pitch) << kernel_path_name(path) << " " << start;
            EXPECT_EQ(std::memcmp(&frame.C_MAX, &expected.C_MAX, sizeof(float)), 0) << kernel_path_name(path) << start;
            EXPECT_EQ(std::memcmp(&frame.k1, &expected.k1, sizeof(float)), 0) << kernel_path_name(path) << start;
            // 416 is n_lags for these conditions, 400 + 14 + 2, so the extra lags read beyond the
            // longest one are compared too. The arrays belong to the latest frame, so this check
            // must come before the next pair of estimates.
            EXPECT_EQ(std::memcmp(other->norm_autocorr, scalar->norm_autocorr, 416 * sizeof(float)), 0)
                << kernel_path_name(path) << start;
            // The 400 entries include lags 1 to 63, below the shortest lag of 32000 / 500 = 64, so
            // the two estimators must agree there as well.
            EXPECT_EQ(std::memcmp(other->search.residual_corr, scalar->search.residual_corr, 400 * sizeof(float)), 0)
                << kernel_path_name(path) << start;
        }
    }
}

}  // namespace
