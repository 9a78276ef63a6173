// The pitch candidates' kernels on every instruction-set path against their
// plain forms, bit for bit: the blend, the peak marks and the refinement of
// the kept peaks. (The correlations' kernels: lag_products_test.cpp; the
// estimator, the candidates and the path step on speech:
// pitch_search_test.cpp and pitch_tracker_test.cpp.)
#include "analysis/candidate_kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "support/kernel_paths.hpp"
#include "support/speech_generator.hpp"

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A curve of lags values with room either side for the marks' lanes: noise
// with plateaus, equal neighbours, values at the floor, a NaN and -0 here
// and there, as rough as a noisy frame's curve.
struct test_curve {
    std::vector<float> store;
    float* values;
    test_curve(int lags, std::uint32_t seed, float floor) : store(static_cast<std::size_t>(lags) + 40, 0.0f) {
        values = store.data() + 4;
        speech_generator::noise_source noise(seed);
        for (int i = 0; i < lags; ++i) {
            const double u = noise.next();
            values[i] = static_cast<float>(0.5 * u);
            if (i % 13 == 5) values[i] = values[i - 1];           // a plateau
            if (i % 29 == 7) values[i] = floor;                   // at the floor
            if (i % 37 == 11) values[i] = std::nextafter(floor, 0.0f);
            if (i % 101 == 50) values[i] = std::numeric_limits<float>::quiet_NaN();
            if (i % 53 == 3) values[i] = -0.0f;
        }
        values[-1] = 0.0f;
    }
};

const int lag_counts[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 106, 127, 128, 129, 337, 416, 639, 640};

class CandidateKernels : public on_kernel_path {};
VELMARN_ON_EVERY_KERNEL_PATH(CandidateKernels);

TEST_P(CandidateKernels, PeakMarksFollowThePeakRuleAtEveryLag) {
    const float floor = 0.15f;
    for (const int lags : lag_counts) {
        const test_curve curve(lags, 7u + static_cast<std::uint32_t>(lags), floor);
        const float* C = curve.values;
        std::uint64_t marks[lag_capacity / 64];
        std::memset(marks, 0xa5, sizeof marks);
        const int words = mark_peaks_on(path(), C, lags, floor, marks);
        ASSERT_EQ(words, (lags + 63) / 64);
        for (int i = 0; i < 64 * words; ++i) {
            const bool peak = i > 0 && i < lags - 1 && C[i] >= floor && C[i] >= C[i - 1] && C[i] > C[i + 1];
            const bool marked = (marks[i / 64] >> (i % 64)) & 1;
            ASSERT_EQ(marked, peak) << path_name() << " lags " << lags << " lag " << i;
        }
    }
}

TEST_P(CandidateKernels, BlendRoundsEveryLagAsThePlainForm) {
    for (const int lags : lag_counts) {
        const test_curve residual(lags, 11u + static_cast<std::uint32_t>(lags), 0.0f);
        const test_curve signal(lags, 13u + static_cast<std::uint32_t>(lags), 0.0f);
        const test_curve gain(lags, 17u + static_cast<std::uint32_t>(lags), 0.0f);
        const float v = 0.4f / 0.37f, w = 0.6f;
        for (const bool with_signal : {true, false}) {
            std::vector<float> curve(static_cast<std::size_t>(lags) + 1, -7.0f);
            blend_curve_on(path(), residual.values, with_signal ? signal.values : nullptr, gain.values, v, w, lags,
                           curve.data());
            for (int i = 0; i < lags; ++i) {
                const float plain = with_signal ? v * residual.values[i] + w * (signal.values[i] * gain.values[i])
                                                : v * residual.values[i];
                ASSERT_TRUE(same_bits(curve[i], plain) || (std::isnan(curve[i]) && std::isnan(plain)))
                    << path_name() << " lags " << lags << " lag " << i << " signal " << with_signal;
            }
            EXPECT_EQ(curve[lags], -7.0f) << path_name() << " wrote past the last lag";
        }
    }
}

TEST_P(CandidateKernels, RefinementOfTheKeptPeaksAsTheScalarForm) {
    // Smooth positive curves (as the correlations are) at a lag range of
    // 80 to 500 Hz at 10, 16 and 32 kHz and one whose shortest lag is below
    // the series' (the table's logarithm is then not used), peaks anywhere,
    // multiples in and out of the range, with and without the signal
    // curve's own lag and harmonic weights.
    struct range {
        int min_lag, lags;
    };
    for (const range r : {range{20, 106}, range{32, 169}, range{64, 337}, range{13, 68}}) {
        std::vector<float> C(static_cast<std::size_t>(r.lags) + 8), signal(C.size()), gain(C.size()), log2_lag(C.size());
        speech_generator::noise_source noise(static_cast<std::uint32_t>(r.lags));
        for (std::size_t i = 0; i < C.size(); ++i) {
            const double x = static_cast<double>(i);
            C[i] = static_cast<float>(0.5 + 0.4 * std::sin(x * 0.7) + 0.05 * noise.next());
            signal[i] = static_cast<float>(0.3 + 0.3 * std::cos(x * 0.35) + 0.05 * noise.next());
            gain[i] = static_cast<float>(1.0 + 0.01 * x);
            log2_lag[i] = std::log2(static_cast<float>(r.min_lag + static_cast<int>(i)));
        }
        for (const float signal_lag : {0.0f, 0.4f, 1.0f})
            for (const float harmonic_weight : {0.0f, 0.15f})
                for (int count = 1; count <= max_voiced_candidates; ++count) {
                    const kept_peaks_in in{C.data(), signal.data(), gain.data(), log2_lag.data(), r.min_lag, r.lags,
                                           signal_lag, harmonic_weight, 2, 16000.0f};
                    int index[max_voiced_candidates];
                    for (int k = 0; k < count; ++k) index[k] = 1 + (k * 37 + count * 11) % (r.lags - 2);
                    kept_peaks_out expected, found;
                    refine_kept_peaks_scalar(in, index, count, expected);
                    refine_kept_peaks_on(path(), in, index, count, found);
                    for (int k = 0; k < count; ++k) {
                        ASSERT_TRUE(same_bits(found.lag[k], expected.lag[k])) << path_name() << " peak " << k;
                        ASSERT_TRUE(same_bits(found.f0[k], expected.f0[k])) << path_name() << " peak " << k;
                        ASSERT_TRUE(same_bits(found.minus_log2_lag[k], expected.minus_log2_lag[k]))
                            << path_name() << " peak " << k;
                        ASSERT_TRUE(same_bits(found.strength[k], expected.strength[k]))
                            << path_name() << " lags " << r.lags << " peak " << k << " at " << index[k];
                    }
                }
    }
}

TEST(CandidateKernels, SideBySideRefinementOnlyWhereItsLanesHold) {
    std::vector<float> values(lag_capacity, 0.5f);
    kept_peaks_in in{values.data(), values.data(), values.data(), values.data(), 20, 106, 0.0f, 0.15f, 2, 10000.0f};
    const bool wide = kernel_path_available(kernel_path::avx2);
    EXPECT_EQ(refines_side_by_side(kernel_path::avx2, in, 8), wide);
    EXPECT_FALSE(refines_side_by_side(kernel_path::baseline, in, 8));
    EXPECT_FALSE(refines_side_by_side(kernel_path::scalar, in, 8));
    kept_peaks_in other = in;
    other.harmonic_multiples = 3;
    EXPECT_FALSE(refines_side_by_side(kernel_path::avx2, other, 8));
    other = in;
    other.signal = nullptr;
    EXPECT_FALSE(refines_side_by_side(kernel_path::avx2, other, 8));
    other = in;
    other.min_lag = peak_refinement::series_lowest_lag - 1;
    EXPECT_FALSE(refines_side_by_side(kernel_path::avx2, other, 8));
    other = in;
    other.lags = lag_capacity - other.min_lag;   // the last lag's neighbour past the arrays
    EXPECT_FALSE(refines_side_by_side(kernel_path::avx2, other, 8));
    EXPECT_FALSE(refines_side_by_side(kernel_path::avx2, in, 0));
}

}  // namespace
