// estimate_pitch per frame, with the plain one-dot-product-per-lag
// autocorrelation (reference) and with the many-lag kernel (production), and
// the normalised autocorrelation on its own.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "analysis/correlation.hpp"
#include "analysis/lag_products.hpp"
#include "analysis/pitch_estimator.hpp"
#include "condition/analysis_condition.hpp"
#include "support/speech_generator.hpp"

namespace {

struct condition {
    int sample_freq, window_length, min_pitch, max_pitch, lpc_order;
};

// 10000 Hz, 10 ms frames, 40 ms window, 80 to 500 Hz, order 12.
constexpr condition typical{10000, 400, 80, 500, 12};
// 32000 Hz, 1280-sample window (40 ms), 80 to 500 Hz, order 14: 416 lags.
constexpr condition heaviest{32000, 1280, 80, 500, 14};

void run_frames(benchmark::State& state, const condition& c, bool reference, bool baseline = false) {
    keep_lag_products_baseline(baseline);
    const int frame_length = c.sample_freq / 100;
    analysis_condition_record record;
    record.sample_freq = static_cast<std::int16_t>(c.sample_freq);
    record.min_pitch = static_cast<std::int16_t>(c.min_pitch);
    record.max_pitch = static_cast<std::int16_t>(c.max_pitch);
    record.frame_length = static_cast<std::int16_t>(frame_length);
    record.window_length = static_cast<std::int16_t>(c.window_length);
    record.lpc_order = static_cast<std::int16_t>(c.lpc_order);
    auto estimator = std::make_unique<pitch_estimator>();
    start_pitch_estimator(*estimator, record);
    estimator->reference_forms = reference;
    const std::vector<std::int16_t> speech =
        speech_generator::voiced(c.sample_freq, 180, c.window_length + 50 * frame_length, 9000, 0.05);
    int start = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(estimate_pitch(*estimator, speech.data() + start));
        start += frame_length;
        if (start + c.window_length > static_cast<int>(speech.size())) start = 0;
    }
    if (!reference) state.SetLabel(lag_products_widened() ? "avx2 kernel" : "baseline kernel");
    keep_lag_products_baseline(false);
}

void BM_estimate_pitch_typical_reference(benchmark::State& state) { run_frames(state, typical, true); }
void BM_estimate_pitch_typical_production(benchmark::State& state) { run_frames(state, typical, false); }
void BM_estimate_pitch_heaviest_reference(benchmark::State& state) { run_frames(state, heaviest, true); }
void BM_estimate_pitch_heaviest_production(benchmark::State& state) { run_frames(state, heaviest, false); }
void BM_estimate_pitch_typical_baseline(benchmark::State& state) { run_frames(state, typical, false, true); }
void BM_estimate_pitch_heaviest_baseline(benchmark::State& state) { run_frames(state, heaviest, false, true); }

BENCHMARK(BM_estimate_pitch_typical_reference);
BENCHMARK(BM_estimate_pitch_typical_production);
BENCHMARK(BM_estimate_pitch_heaviest_reference);
BENCHMARK(BM_estimate_pitch_heaviest_production);
// Production on the baseline instruction set alone (SSE2; as on a machine
// without AVX2).
BENCHMARK(BM_estimate_pitch_typical_baseline);
BENCHMARK(BM_estimate_pitch_heaviest_baseline);

// The normalised autocorrelation alone at the heaviest condition: 416 lags
// of a 1280-sample window.
void autocorrelation_only(benchmark::State& state, void (*kernel)(const float*, int, int, float*)) {
    const std::vector<std::int16_t> speech = speech_generator::voiced(32000, 180, 1280, 9000, 0.05);
    static float window[1280], windowed_signal[1280];
    build_analysis_window(1280, window);
    apply_analysis_window(window, speech.data(), 1280, windowed_signal);
    static float sums[lag_capacity + 1];
    for (auto _ : state) {
        kernel(windowed_signal, 1280, 416, sums);
        benchmark::DoNotOptimize(sums);
    }
}

void reference_lags(const float* x, int n, int last_lag, float* r) {
    for (int L = 0; L <= last_lag; ++L) r[L] = dot_product(x, x + L, n - L);
}

void BM_lags_1280x416_reference(benchmark::State& state) { autocorrelation_only(state, reference_lags); }
void BM_lags_1280x416_baseline(benchmark::State& state) { autocorrelation_only(state, lag_products_baseline); }
void BM_lags_1280x416_production(benchmark::State& state) { autocorrelation_only(state, lag_products); }

BENCHMARK(BM_lags_1280x416_reference);
BENCHMARK(BM_lags_1280x416_baseline);
BENCHMARK(BM_lags_1280x416_production);

}  // namespace
