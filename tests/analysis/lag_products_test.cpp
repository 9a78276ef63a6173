// The many-lag kernels on every instruction-set path the machine runs, and
// the fast normalised autocorrelation, against the plain forms bit for bit.
#include "analysis/lag_products.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/correlation.hpp"
#include "support/kernel_paths.hpp"
#include "support/reference_forms.hpp"
#include "support/speech_generator.hpp"

namespace {

// Lag counts around every group, pair and vector boundary of the kernels
// (groups of 8 vectors of 4 lanes, 12 of 8, 28 of 16, and two groups where
// one would be too many), the shortest and longest admitted lag ranges, and
// lags beyond short windows, so that a later group may start near or past
// the window's end.
const int lag_counts[] = {1,   2,   7,   8,   9,   15,  16,  17,  31,  32,  33,  63,  64,  65,  79,  80,  81,  95,
                          96,  97,  127, 128, 129, 191, 192, 193, 255, 256, 257, 300, 383, 384, 385, 415, 416, 447,
                          448, 449, 479, 480, 481, 575, 640};

std::vector<float> reference_lags(const std::vector<float>& x, int last_lag) {
    std::vector<float> r(static_cast<std::size_t>(last_lag) + 1);
    const int n = static_cast<int>(x.size());
    for (int L = 0; L <= last_lag; ++L) r[L] = dot_product(x.data(), x.data() + L, n - L);
    return r;
}

// Windowed 16-bit samples of either sign, with some runs of zeros and of
// extremes, as the estimator sees them.
std::vector<float> windowed_samples(int n, std::uint32_t seed) {
    speech_generator::noise_source noise(seed);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double u = noise.next();
        samples[i] = static_cast<std::int16_t>(i % 97 < 5 ? 0 : i % 89 < 3 ? (u < 0 ? -32768 : 32767) : u * 32767);
    }
    std::vector<float> window(static_cast<std::size_t>(n)), windowed(static_cast<std::size_t>(n));
    build_analysis_window(n, window.data());
    apply_analysis_window(window.data(), samples.data(), n, windowed.data());
    return windowed;
}

bool same_bits(const float* a, const float* b, int count) {
    return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(float)) == 0;
}

TEST(KernelPaths, TheWidestIsAvailableAndTheNarrowerOnesAlways) {
    EXPECT_TRUE(kernel_path_available(kernel_path::scalar));
    EXPECT_TRUE(kernel_path_available(kernel_path::baseline));
    EXPECT_TRUE(kernel_path_available(widest_kernel_path()));
    for (const kernel_path path : every_kernel_path)
        EXPECT_EQ(kernel_path_available(path), static_cast<int>(path) <= static_cast<int>(widest_kernel_path()));
    EXPECT_EQ(runnable_kernel_path(kernel_path::avx512), kernel_path_available(kernel_path::avx512)
                                                             ? kernel_path::avx512
                                                             : widest_kernel_path());
}

// Lags 0 to last_lag of x on path against the plain sums, bit for bit,
// into a buffer exactly as long as the lags asked for with a guard after.
void expect_lags_on(kernel_path path, const std::vector<float>& x, int last_lag, const std::vector<float>& reference) {
    const int n = static_cast<int>(x.size());
    std::vector<float> r(static_cast<std::size_t>(last_lag) + 2, -1.0f);
    lag_products_on(path, x.data(), n, last_lag, r.data());
    ASSERT_TRUE(same_bits(r.data(), reference.data(), last_lag + 1))
        << kernel_path_name(path) << " window " << n << " lags " << last_lag;
    ASSERT_EQ(r[last_lag + 1], -1.0f) << kernel_path_name(path) << " wrote past the last lag";
}

class LagProducts : public on_kernel_path {};
VELMARN_ON_EVERY_KERNEL_PATH(LagProducts);

TEST_P(LagProducts, MatchOneDotProductPerLagForEveryWindowAndLagCount) {
    // Windows shorter than two vectors as well, where the kernels read the
    // whole window from their copy of its end.
    std::vector<int> windows = {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65};
    for (int n = 80; n <= 1280; n += (n < 140 ? 1 : 37)) windows.push_back(n);
    for (int n : windows) {
        const std::vector<float> x = windowed_samples(n, static_cast<std::uint32_t>(n));
        const std::vector<float> reference = reference_lags(x, 640);
        for (int last_lag : lag_counts) {
            expect_lags_on(path(), x, last_lag, reference);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST_P(LagProducts, MatchForEveryLagCountOnWindowsAcrossTheStages) {
    // The groups' sizes are set at run time: every count of vectors and of
    // pairs, with and without a lone last vector, one group or several of
    // unequal size, on windows that end before, inside and after a group's
    // stages and its last odd steps.
    for (int n : {1280, 641, 500, 449, 333, 200, 100, 40}) {
        const std::vector<float> x = windowed_samples(n, 77u + static_cast<std::uint32_t>(n));
        const std::vector<float> reference = reference_lags(x, 640);
        for (int last_lag = 0; last_lag <= 640; ++last_lag) {
            expect_lags_on(path(), x, last_lag, reference);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST_P(LagProducts, MatchOnTheLongestWindowAndAnyValues) {
    // Values of every magnitude, tiny ones included, so that rounding of
    // each product and each partial sum matters.
    speech_generator::noise_source noise(99);
    std::vector<float> x(1280);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(noise.next() * std::ldexp(1.0, static_cast<int>(i % 41) - 20));
    const std::vector<float> reference = reference_lags(x, 640);
    std::vector<float> r(641);
    lag_products_on(path(), x.data(), 1280, 640, r.data());
    EXPECT_TRUE(same_bits(r.data(), reference.data(), 641)) << path_name();
    std::vector<float> widest(641);
    lag_products(x.data(), 1280, 640, widest.data());
    EXPECT_TRUE(same_bits(widest.data(), reference.data(), 641));
}

// The residual correlation's two sums, plainly.
float residual_reference(const float* h, int M, const float* rho_at_lag) {
    float ahead = 0.0f, behind = 0.0f;
    for (int j = 0; j <= M; ++j) ahead = ahead + h[j] * rho_at_lag[j];
    for (int j = 1; j <= M; ++j) behind = behind + h[j] * rho_at_lag[-j];
    return ahead + behind;
}

class ResidualLagSums : public on_kernel_path {};
VELMARN_ON_EVERY_KERNEL_PATH(ResidualLagSums);

TEST_P(ResidualLagSums, MatchThePlainSumsReadingOnlyTheLagsNeeded) {
    speech_generator::noise_source noise(11);
    const int counts[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 169, 200, 388};
    for (int M : {0, 1, 2, 3, 4, 7, 8, 10, 13, 14, 15, 16}) {
        std::vector<float> h(static_cast<std::size_t>(M) + 1);
        for (float& value : h) value = static_cast<float>(noise.next());
        for (int count : counts) {
            // rho exactly from first_lag - M to first_lag + count - 1 + M:
            // a read beyond either end leaves the vector (AddressSanitizer).
            std::vector<float> rho(static_cast<std::size_t>(count + 2 * M));
            for (float& value : rho) value = static_cast<float>(noise.next() * 0.5);
            const float* at_first = rho.data() + M;
            const int first_lag = 1 + count % 7;
            const float* rho_by_lag = at_first - first_lag;
            {
                std::vector<float> out(static_cast<std::size_t>(count), -1.0f);
                residual_lag_sums_on(path(), h.data(), M, rho_by_lag, first_lag, count, out.data());
                for (int i = 0; i < count; ++i) {
                    const float expected = residual_reference(h.data(), M, at_first + i);
                    ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(float)), 0)
                        << path_name() << " M " << M << " count " << count << " lag " << i;
                }
            }
        }
    }
}

class NormalisedAutocorrelation : public on_kernel_path {};
VELMARN_ON_EVERY_KERNEL_PATH(NormalisedAutocorrelation);

TEST_P(NormalisedAutocorrelation, AgreesWithThePlainFormBitForBit) {
    std::vector<float> reference(lag_capacity), norm_autocorr(lag_capacity), lag_sums(lag_capacity + 1);
    for (int n : {80, 200, 400, 401, 415, 416, 417, 640, 1280}) {
        const std::vector<float> x = windowed_samples(n, 5u + static_cast<std::uint32_t>(n));
        for (int n_lags : {15, 100, 400, 416}) {
            const float reference_energy = normalised_autocorrelation_reference(x.data(), n, n_lags, reference.data());
            std::fill(norm_autocorr.begin(), norm_autocorr.end(), -1.0f);
            const float frame_energy =
                normalised_autocorrelation_on(path(), x.data(), n, n_lags, lag_sums.data(), norm_autocorr.data());
            EXPECT_EQ(std::memcmp(&frame_energy, &reference_energy, sizeof(float)), 0) << n;
            ASSERT_TRUE(same_bits(norm_autocorr.data(), reference.data(), n_lags)) << n << " lags " << n_lags;
        }
    }
}

}  // namespace
