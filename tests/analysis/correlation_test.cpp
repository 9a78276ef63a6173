// Dot products, the analysis window, ww and the normalised autocorrelation.
#include "analysis/correlation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>


namespace {

// The tables and one frame's arrays, as an estimator holds them.
struct window_tables {
    float analysis_window[window_capacity] = {};
    float ww[window_capacity] = {};
    float windowed_signal[window_capacity] = {};
    float lag_sums[lag_capacity + 1] = {};
    // Index 0 is lag 1, so lag L sits at L - 1; the same holds for ww. lag_sums above has one slot
    // more.
    float norm_autocorr[lag_capacity] = {};
    float frame_energy = 0.0f;

    // The window has to be filled first, since ww is computed from it. The result is build_ww's
    // own: false for N = 0, true for N = 80 in the last test.
    bool build(int N) {
        build_analysis_window(N, analysis_window);
        return build_ww(analysis_window, N, ww);
    }
    // Rebuilds both tables for N before windowing, and drops build's result.
    void window(const std::int16_t* samples, int N) {
        build(N);
        apply_analysis_window(analysis_window, samples, N, windowed_signal);
    }
    // Works on what window() left in windowed_signal, so window() must have run with the same N.
    void correlate(int N, int n_lags) {
        frame_energy = normalised_autocorrelation(windowed_signal, N, n_lags, lag_sums, norm_autocorr);
    }
};

// GoogleTest constructs a new fixture for every test, so t starts zeroed each time. The aliases
// below only give the tests separate suite names.
class Tables : public testing::Test {
protected:
    window_tables t;
};
using AnalysisWindow = Tables;
using Autocorrelation = Tables;
using DotProducts = Tables;
using NormalisedAutocorrelation = Tables;
using WindowNormaliser = Tables;

TEST_F(DotProducts, EmptyCountsReadNothingAndGiveZero) {
    // The negative counts matter: taken as unsigned, -1 would become a huge length and the null
    // pointers would be read.
    for (int n : {0, -1, -100}) {
        EXPECT_EQ(dot_product(nullptr, nullptr, n), 0.0f);
        EXPECT_EQ(reversed_dot_product(nullptr, nullptr, n), 0.0f);
    }
}

TEST_F(DotProducts, AddTermsInAscendingOrderInSinglePrecision) {
    // 1e8 + 1 + 1 + 1 - 1e8: each +1 is lost against 1e8 in single precision
    // when added in order; any reordering or wider sum would keep them.
    const float a[] = {1e8f, 1.0f, 1.0f, 1.0f, -1e8f};
    // Floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8 and the total is 0, where an
    // exact sum would give 3.
    const float ones[] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(dot_product(a, ones, 5), 0.0f);
    EXPECT_EQ(reversed_dot_product(a, ones, 5), 0.0f);
    const float reversed[] = {-1e8f, 1.0f, 1.0f, 1.0f, 1e8f};
    EXPECT_EQ(reversed_dot_product(ones, reversed, 5), 0.0f);
    // a[i] * b[n-1-i]
    const float x[] = {1, 2, 3};
    const float y[] = {10, 100, 1000};
    EXPECT_EQ(reversed_dot_product(x, y, 3), 1000.0f + 200.0f + 30.0f);
    // Offset pointers with a shorter count: 2 * 100 + 3 * 1000.
    EXPECT_EQ(dot_product(x + 1, y + 1, 2), 200.0f + 3000.0f);
}

TEST_F(DotProducts, RoundEveryProductBeforeItIsAdded) {
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: the last bit survives only in a
    // fused or wider product; rounded to single it ties to even, 1 + 2^-11.
    const float a[] = {1.0f + 0x1p-12f, 1.0f};
    // The second term, -1, cancels the leading 1, leaving 2^-11 plus whatever the first product
    // kept below it.
    const float b[] = {1.0f + 0x1p-12f, -1.0f};
    EXPECT_EQ(dot_product(a, b, 2), 0x1p-11f);
}

TEST_F(Autocorrelation, GivesEveryLagFromZero) {
    const float x[] = {1, 2, 3, 4};
    float r[4];
    autocorrelation(x, 4, r);
    EXPECT_EQ(r[0], 30.0f);
    EXPECT_EQ(r[1], 2.0f + 6.0f + 12.0f);
    EXPECT_EQ(r[2], 3.0f + 8.0f);
    EXPECT_EQ(r[3], 4.0f);
}

TEST_F(AnalysisWindow, EightySamplesRiseFromJustAboveTheMinimumToOne) {
    std::int16_t ones[80];
    for (std::int16_t& sample : ones) sample = 1;
    t.window(ones, 80);
    const float* analysis_window = t.analysis_window;
    EXPECT_NEAR(analysis_window[79], 0.08, 1e-7);
    // Index i holds 0.54 - 0.46 cos(2 pi (i + 1) / N): index 39 falls on cos(pi), giving 1, and
    // index 79 on cos(2 pi), giving 0.08.
    EXPECT_NEAR(analysis_window[0], 0.54 - 0.46 * std::cos(2 * M_PI / 80), 1e-7);
    EXPECT_NEAR(analysis_window[0], 0.08142, 1e-5);
    EXPECT_NEAR(analysis_window[39], 1.0, 1e-7);
    for (int i = 0; i < 80; ++i) {
        EXPECT_GE(analysis_window[i], 0.08f - 1e-7f) << i;
        // Every sample is 1, so the windowed signal must equal the table exactly.
        EXPECT_EQ(t.windowed_signal[i], analysis_window[i]) << i;
    }
    // Symmetric about position 39 (the window is shifted by one).
    for (int i = 0; i < 39; ++i) EXPECT_NEAR(analysis_window[i], analysis_window[78 - i], 1e-6) << i;
}

// With N = 81 the peak would need i + 1 = 40.5. The nearest entries, i = 39 and 40, reach about
// 0.9997.
TEST_F(AnalysisWindow, OddLengthNeverReachesOne) {
    std::int16_t zeros[81] = {};
    t.window(zeros, 81);
    float largest = 0;
    for (int i = 0; i < 81; ++i) largest = std::fmax(largest, t.analysis_window[i]);
    EXPECT_LT(largest, 1.0f);
    EXPECT_GT(largest, 0.999f);
}

TEST_F(AnalysisWindow, WindowsTheSamplesWithoutTouchingTheTables) {
    std::int16_t samples[400];
    for (int i = 0; i < 400; ++i) samples[i] = static_cast<std::int16_t>(i);
    t.window(samples, 400);
    std::vector<float> window(t.analysis_window, t.analysis_window + 400);
    EXPECT_EQ(t.windowed_signal[100], t.analysis_window[100] * 100.0f);
    for (int i = 0; i < 400; ++i) samples[i] = static_cast<std::int16_t>(-i);
    // Called directly, because t.window() would rebuild the table and hide any damage done to it.
    apply_analysis_window(t.analysis_window, samples, 400, t.windowed_signal);
    EXPECT_EQ(std::memcmp(window.data(), t.analysis_window, 400 * sizeof(float)), 0);
    EXPECT_EQ(t.windowed_signal[100], t.analysis_window[100] * -100.0f);
}

TEST_F(WindowNormaliser, FallsFromJustBelowOneAndIsZeroFromTheWindowLengthOn) {
    for (int N : {80, 81, 400, 1280}) {
        // New tables for each length, so nothing from the previous N can pass for a result.
        window_tables fresh;
        fresh.build(N);
        const float* ww = fresh.ww;
        EXPECT_LT(ww[0], 1.0f) << N;
        EXPECT_GT(ww[0], 0.99f) << N;
        for (int L = 1; L <= N - 1; ++L) {
            ASSERT_GT(ww[L - 1], 0.0f) << N << " lag " << L;
            // Lag 1 has no predecessor; ww[L - 2] would lie before the array.
            if (L > 1) {
                ASSERT_LE(ww[L - 1], ww[L - 2]) << N << " lag " << L;
            }
        }
        // No normaliser at lag N: the window shifted by its whole length
        // shares no sample with itself.
        ASSERT_EQ(ww[N - 1], 0.0f) << N;
    }
}

TEST_F(WindowNormaliser, IsTheRootOfTheWindowsNormalisedAutocorrelation) {
    t.build(160);
    const float* analysis_window = t.analysis_window;
    double R0 = 0, R40 = 0;
    for (int k = 0; k < 160; ++k) R0 += double(analysis_window[k]) * analysis_window[k];
    // At lag 40 only 160 - 40 = 120 pairs overlap. Summing in double keeps the reference's own
    // rounding well below the 1e-6 tolerance.
    for (int k = 0; k < 120; ++k) R40 += double(analysis_window[k]) * analysis_window[k + 40];
    EXPECT_NEAR(t.ww[39], std::sqrt(R40 / R0), 1e-6);
}

TEST_F(NormalisedAutocorrelation, SilentFrameGivesZerosWithoutDividing) {
    std::int16_t zeros[200] = {};
    t.window(zeros, 200);
    float* norm_autocorr = t.norm_autocorr;
    // A non-zero marker tells a zero that was written from a slot that was left alone.
    for (int L = 1; L <= lag_capacity; ++L) norm_autocorr[L - 1] = 5.0f;
    t.correlate(200, 120);
    EXPECT_EQ(t.frame_energy, 0.0f);
    for (int L = 1; L <= 120; ++L) {
        // Dividing 0 by 0 would give NaN, which fails this comparison. Negative zero would pass
        // it, hence the sign check that follows.
        ASSERT_EQ(norm_autocorr[L - 1], 0.0f) << L;
        ASSERT_FALSE(std::signbit(norm_autocorr[L - 1])) << L;
    }
    EXPECT_EQ(norm_autocorr[120], 5.0f);  // beyond n_lags: untouched
}

TEST_F(NormalisedAutocorrelation, LagsFromTheWindowLengthOnAreZero) {
    std::int16_t samples[80];
    // A fixed scatter within -1000 to 1000. Its end samples, -1000 and 289, are both non-zero, so
    // the single product at lag 79 cannot vanish.
    for (int i = 0; i < 80; ++i) samples[i] = static_cast<std::int16_t>((i * 7919) % 2001 - 1000);
    t.window(samples, 80);
    t.correlate(80, 120);
    EXPECT_NE(t.norm_autocorr[78], 0.0f);  // lag 79: one product
    // Exact equality is fair here: one product means no summation order to differ in.
    EXPECT_EQ(t.norm_autocorr[78], t.windowed_signal[0] * t.windowed_signal[79] / t.frame_energy);
    for (int L = 80; L <= 120; ++L) ASSERT_EQ(t.norm_autocorr[L - 1], 0.0f) << L;
}

TEST_F(NormalisedAutocorrelation, DividesEachLagByTheFrameEnergy) {
    std::int16_t samples[100];
    // A square wave with a period of 10 samples: lag 10 (index 9) lines it up with itself, lag 5
    // (index 4) with its opposite.
    for (int i = 0; i < 100; ++i) samples[i] = static_cast<std::int16_t>(i % 10 < 5 ? 1000 : -1000);
    t.window(samples, 100);
    t.correlate(100, 30);
    const float* x = t.windowed_signal;
    EXPECT_EQ(t.frame_energy, dot_product(x, x, 100));
    // Lag 10 leaves 90 products. The quotient is by frame energy alone; ww plays no part in it.
    EXPECT_EQ(t.norm_autocorr[9], dot_product(x, x + 10, 90) / t.frame_energy);
    EXPECT_GT(t.norm_autocorr[9], 0.8f);   // one period
    EXPECT_LT(t.norm_autocorr[4], -0.8f);  // half a period
}

TEST_F(WindowNormaliser, WindowWithoutEnergyStops) {
    // Not reachable with real windows (every value is at least 0.08): a
    // window length of 0 stands in for one whose energy is 0.
    EXPECT_FALSE(t.build(0));
    // The same tables build normally after the refused length.
    EXPECT_TRUE(t.build(80));
}

}  // namespace
