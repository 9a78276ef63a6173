// Lag window and Levinson-Durbin recursion.
#include "analysis/linear_prediction.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/correlation.hpp"

namespace {

// The arrays of the recursion, as an estimator holds them.
class Prediction : public testing::Test {
protected:
    // Lag L is stored at index L - 1 in the window, the autocorrelation and the reflections; lag 0
    // is not stored and counts as 1. The predictor is indexed by order instead, with the leading 1
    // at index 0 and room for one zero after the last coefficient.
    float lag_window[max_lpc_order] = {};
    float lagged_autocorr[max_lpc_order] = {};
    float predictor[max_lpc_order + 2] = {};
    float reflection[max_lpc_order] = {};

    // Fills lag_window and then lagged_autocorr, so it has to run before either is read or passed
    // to solve.
    void window_lags(int sample_freq, const float* rho, int order) {
        build_lag_window(sample_freq, 200, order, lag_window);
        apply_lag_window(lag_window, rho, order, lagged_autocorr);
    }
    // Returns the prediction error and overwrites predictor and reflection, which lets a test
    // solve for several orders in turn.
    float solve(const float* lagged, int order) { return levinson_durbin(lagged, order, predictor, reflection); }
};
using LagWindow = Prediction;
using LevinsonDurbin = Prediction;

TEST_F(LagWindow, BinomialOrderFollowsTheSamplingFrequency) {
    const struct {
        int sample_freq;
        // The order grows with the square of the rate: doubling 8000 to 16000 Hz takes it from 449
        // to 1798, about four times.
        int order;
    } cases[] = {{6400, 288}, {8000, 449}, {10000, 702}, {16000, 1798}, {22050, 3415}, {32000, 7191}};
    const float rho[max_lpc_order] = {};
    for (const auto& c : cases) {
        window_lags(c.sample_freq, rho, 14);
        EXPECT_EQ(binomial_order(c.sample_freq, 200), c.order) << c.sample_freq;
        // lag_window(1) = d / (d + 1)
        EXPECT_FLOAT_EQ(lag_window[0], float(c.order) / float(c.order + 1)) << c.sample_freq;
    }
}

TEST_F(LagWindow, TenKilohertzValues) {
    float rho[max_lpc_order];
    for (int L = 1; L <= max_lpc_order; ++L) rho[L - 1] = 1.0f / L;
    window_lags(10000, rho, 14);
    EXPECT_NEAR(lag_window[0], 0.99858, 5e-6);
    // Each lag L multiplies the previous value by (d - L + 1) / (d + L). With d = 702, lag 1 is
    // 702 / 703 = 0.99858, and lag 2 is that times 701 / 704 = 0.99432.
    EXPECT_NEAR(lag_window[1], 0.99432, 5e-6);
    EXPECT_NEAR(lag_window[2], 0.98727, 5e-6);
    EXPECT_NEAR(lag_window[9], 0.86731, 5e-6);
    for (int L = 1; L <= max_lpc_order; ++L) {
        // Gaussian-like: close to exp(-L^2 / d).
        EXPECT_NEAR(lag_window[L - 1], std::exp(-L * L / 702.0), 2e-4) << L;
        EXPECT_EQ(lagged_autocorr[L - 1], rho[L - 1] * lag_window[L - 1]) << L;
    }
}

// norm_autocorr of a frame for the recursion, lag 1 upward.
void fill_lags(float* rho, float first, float decay) {
    // A decaying cosine: lag 1 is first * cos(0.3), so 0.9 gives about 0.86, and later lags change
    // sign as a real frame's may.
    for (int L = 1; L <= max_lpc_order; ++L) rho[L - 1] = first * std::pow(decay, L - 1) * std::cos(0.3f * L);
}

TEST_F(LevinsonDurbin, FirstReflectionIsTheLagWindowedFirstLag) {
    float rho[max_lpc_order];
    fill_lags(rho, 0.9f, 0.95f);
    window_lags(10000, rho, 14);
    for (int p = 1; p <= max_lpc_order; ++p) {
        solve(lagged_autocorr, p);
        // The first step sees only lag 1, whatever the order, and later steps must leave its
        // coefficient alone.
        EXPECT_EQ(reflection[0], lag_window[0] * rho[0]) << p;
    }
}

TEST_F(LevinsonDurbin, OrderZeroDoesNoStep) {
    // Starting from nonzero values shows that the solver clears the coefficients even when it
    // takes no step.
    for (float& k : reflection) k = 0.5f;
    const float rho[max_lpc_order] = {0.9f, 0.8f};
    window_lags(10000, rho, 0);
    EXPECT_EQ(solve(lagged_autocorr, 0), 1.0f);
    EXPECT_EQ(predictor[0], 1.0f);
    for (int i = 1; i < max_lpc_order + 2; ++i) EXPECT_EQ(predictor[i], 0.0f) << i;
    for (float k : reflection) EXPECT_EQ(k, 0.0f);  // k1 reads 0
}

TEST_F(LevinsonDurbin, OrderOneIsTheFirstLag) {
    const float r[max_lpc_order] = {0.6f};
    const float error = solve(r, 1);
    EXPECT_EQ(reflection[0], 0.6f);
    // The predictor holds the negated reflection, so the filter is 1 - 0.6 z^-1 and the error 1 -
    // 0.36 = 0.64.
    EXPECT_EQ(predictor[1], -0.6f);
    EXPECT_EQ(predictor[2], 0.0f);
    EXPECT_FLOAT_EQ(error, 1.0f - 0.36f);
    // Exact equality also fixes the rounding: the error is computed as 1 - k * k in float.
    EXPECT_EQ(error, 1.0f - 0.6f * 0.6f);
}

TEST_F(LevinsonDurbin, AllZeroFrameGivesTheIdentityFilter) {
    const float r[max_lpc_order] = {};
    EXPECT_EQ(solve(r, 14), 1.0f);
    EXPECT_EQ(predictor[0], 1.0f);
    for (int i = 1; i <= 15; ++i) EXPECT_EQ(predictor[i], 0.0f) << i;
    for (float k : reflection) EXPECT_EQ(k, 0.0f);
}

TEST_F(LevinsonDurbin, SolvesTheNormalEquationsAtEveryOrder) {
    float rho[max_lpc_order];
    fill_lags(rho, 0.9f, 0.9f);
    // Autocorrelation is symmetric, so a negative lag reads its positive twin, and lag 0 is
    // supplied as 1.
    auto r = [&](int lag) { return lag == 0 ? 1.0 : double(rho[std::abs(lag) - 1]); };
    for (int p = 1; p <= max_lpc_order; ++p) {
        const float error = solve(rho, p);
        // sum_j a[j] r(i - j) = 0 for i = 1..p, and = vvv for i = 0.
        for (int i = 0; i <= p; ++i) {
            // Summed in double, so that the tolerance is left to the solver's own float rounding.
            double sum = 0;
            for (int j = 0; j <= p; ++j) sum += predictor[j] * r(i - j);
            EXPECT_NEAR(sum, i == 0 ? error : 0.0, 2e-4) << "order " << p << " row " << i;
        }
        // Each step scales the error by 1 - k^2, so it stays positive as long as every reflection
        // is below 1 in magnitude.
        EXPECT_GT(error, 0.0f);
        for (int m = 1; m <= p; ++m) EXPECT_LT(std::fabs(reflection[m - 1]), 1.0f);
        // Entries beyond the order solved must read 0, in the reflections and just after the
        // predictor's last coefficient.
        for (int m = p + 1; m <= max_lpc_order; ++m) EXPECT_EQ(reflection[m - 1], 0.0f);
        EXPECT_EQ(predictor[p + 1], 0.0f);
    }
}

TEST(LevinsonStep, UpdatesThePairsAndTheMiddleOnce) {
    // Powers of two keep the arithmetic exact. The 9 lies past the order being updated and must
    // survive.
    float a[6] = {1.0f, 0.5f, 0.25f, 0.125f, 0.0f, 9.0f};
    levinson_step(4, 0.5f, a);
    EXPECT_EQ(a[4], -0.5f);
    EXPECT_EQ(a[1], 0.5f - 0.5f * 0.125f);
    // Uses the old a[1]: 0.125 - 0.5 * 0.5 = -0.125. Had the already updated 0.4375 been read, the
    // result would be -0.09375.
    EXPECT_EQ(a[3], 0.125f - 0.5f * 0.5f);
    EXPECT_EQ(a[2], 0.25f * 0.5f);  // the middle, once
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[5], 9.0f);
}

}  // namespace
