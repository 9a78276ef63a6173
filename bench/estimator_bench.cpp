// estimate_pitch per frame, with every kernel in its scalar form (scalar)
// and on the widest path the machine runs (production), and the lag
// products on their own: one dot_product per lag (reference) and each path.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <memory>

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

void run_frames(benchmark::State& state, const condition& c, bool scalar) {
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
    if (scalar) estimator->path = kernel_path::scalar;
    const std::vector<std::int16_t> speech =
        speech_generator::voiced(c.sample_freq, 180, c.window_length + 50 * frame_length, 9000, 0.05);
    int start = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(estimate_pitch(*estimator, speech.data() + start));
        start += frame_length;
        if (start + c.window_length > static_cast<int>(speech.size())) start = 0;
    }
    state.SetLabel(kernel_path_name(estimator->path));
}

void BM_estimate_pitch_typical_scalar(benchmark::State& state) { run_frames(state, typical, true); }
void BM_estimate_pitch_typical_production(benchmark::State& state) { run_frames(state, typical, false); }
void BM_estimate_pitch_heaviest_scalar(benchmark::State& state) { run_frames(state, heaviest, true); }
void BM_estimate_pitch_heaviest_production(benchmark::State& state) { run_frames(state, heaviest, false); }

BENCHMARK(BM_estimate_pitch_typical_scalar);
BENCHMARK(BM_estimate_pitch_typical_production);
BENCHMARK(BM_estimate_pitch_heaviest_scalar);
BENCHMARK(BM_estimate_pitch_heaviest_production);

// The kernels alone, on every path the machine runs, beside the floor of
// that path: the time its multiply and add units need for the products that
// the lags require (sum over L of n - L, one multiply and one add each), at
// the rate a loop of independent multiplies and adds alone reaches on this
// core. "x_floor" is the kernel's time over that floor; "x_floor_turns" the
// same from the best of 200 short rounds of each, taken in turns.

typedef float lane4 __attribute__((vector_size(16)));
typedef float lane8 __attribute__((vector_size(32)));
typedef float lane16 __attribute__((vector_size(64)));

constexpr long floor_steps = 1 << 22;
constexpr int floor_chains = 12;   // independent multiply-add chains a step

template <typename lane, long floor_steps = floor_steps>
inline __attribute__((always_inline)) float multiply_add_loop() {
    constexpr int chains = floor_chains;
    lane acc[chains], x[chains];
    for (int v = 0; v < chains; ++v) {
        acc[v] = lane{} + 0.0f;
        x[v] = lane{} + (1.0f + 1e-7f * static_cast<float>(v + 1));
    }
    lane y = lane{} + 1e-30f;
    for (long i = 0; i < floor_steps; ++i) {
        asm volatile("" : "+x"(y));
        for (int v = 0; v < chains; ++v) {
            const lane product = x[v] * y;
            acc[v] = acc[v] + product;
        }
    }
    lane total = lane{};
    for (int v = 0; v < chains; ++v) total = total + acc[v];
    return total[0];
}

float floor_loop_baseline() { return multiply_add_loop<lane4>(); }
#if defined(__x86_64__)
__attribute__((target("avx2"))) float floor_loop_avx2() { return multiply_add_loop<lane8>(); }
__attribute__((target("avx512f"))) float floor_loop_avx512() { return multiply_add_loop<lane16>(); }
#endif

// The same loop, short enough to take turns with the kernel's own rounds.
constexpr long short_floor_steps = 1 << 13;
float short_floor_loop_baseline() { return multiply_add_loop<lane4, short_floor_steps>(); }
#if defined(__x86_64__)
__attribute__((target("avx2"))) float short_floor_loop_avx2() { return multiply_add_loop<lane8, short_floor_steps>(); }
__attribute__((target("avx512f"))) float short_floor_loop_avx512() {
    return multiply_add_loop<lane16, short_floor_steps>();
}
#endif

// A path's floor loop, the long one or the short one, and its lane
// products a step.
struct floor_loop {
    float (*run)();
    double products_a_step;
};

floor_loop floor_loop_on(kernel_path path, bool short_rounds) {
    floor_loop loop{short_rounds ? short_floor_loop_baseline : floor_loop_baseline, floor_chains * 4.0};
#if defined(__x86_64__)
    if (path == kernel_path::avx2) loop = {short_rounds ? short_floor_loop_avx2 : floor_loop_avx2, floor_chains * 8.0};
    if (path == kernel_path::avx512) loop = {short_rounds ? short_floor_loop_avx512 : floor_loop_avx512, floor_chains * 16.0};
#endif
    return loop;
}

// Lane products (one multiply and one add) a nanosecond on the path,
// measured anew just after each kernel's own timing (the clock of a shared
// machine drifts).
double floor_rate(kernel_path path) {
    const floor_loop loop = floor_loop_on(path, false);
    double best = 1e30;
    for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(loop.run());
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (ns < best) best = ns;
    }
    return static_cast<double>(floor_steps) * loop.products_a_step / best;
}

// n samples of a vowel at sample_freq through the analysis window.
const float* windowed_vowel(int sample_freq, int n) {
    const std::vector<std::int16_t> speech = speech_generator::voiced(sample_freq, 180, n, 9000, 0.05);
    static float window[window_capacity], windowed[window_capacity];
    build_analysis_window(n, window);
    apply_analysis_window(window, speech.data(), n, windowed);
    return windowed;
}

// The kernel's best round over the floor's best round, the two timed in
// turns (a round of the kernel, then one of the floor loop, 200 times, some
// 10 µs each), so that a change of the machine's speed during the run
// reaches both alike.
double kernel_over_floor_in_turns(kernel_path path, const float* x, int n, int last_lag, float* sums,
                                  double products) {
    const floor_loop loop = floor_loop_on(path, true);
    const int calls = 1 + static_cast<int>(1e6 / products);
    double kernel_best = 1e30, floor_best = 1e30;
    for (int round = 0; round < 200; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int call = 0; call < calls; ++call) {
            lag_products_on(path, x, n, last_lag, sums);
            benchmark::DoNotOptimize(sums);
            benchmark::ClobberMemory();
        }
        const double kernel_ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(loop.run());
        const double floor_ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (kernel_ns < kernel_best) kernel_best = kernel_ns;
        if (floor_ns < floor_best) floor_best = floor_ns;
    }
    const double floor_rate = static_cast<double>(short_floor_steps) * loop.products_a_step / floor_best;
    return kernel_best / (products / floor_rate);
}

void lags_on(benchmark::State& state, kernel_path path, int sample_freq, int n, int last_lag) {
    if (!kernel_path_available(path)) {
        state.SkipWithError("path not on this machine");
        return;
    }
    const float* windowed_signal = windowed_vowel(sample_freq, n);
    static float sums[lag_capacity + 1];
    for (auto _ : state) {
        lag_products_on(path, windowed_signal, n, last_lag, sums);
        benchmark::DoNotOptimize(sums);
        benchmark::ClobberMemory();
    }
    double products = 0;
    for (int L = 0; L <= last_lag && L < n; ++L) products += n - L;
    // The kernel's time over the floor: the inverse of a rate of floors a
    // second, in seconds.
    const double rate = floor_rate(path);
    state.counters["floor_ns"] = products / rate;
    state.counters["x_floor"] = benchmark::Counter(products / rate * 1e-9,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.counters["x_floor_turns"] =
        kernel_over_floor_in_turns(path, windowed_signal, n, last_lag, sums, products);
    state.SetLabel(kernel_path_name(path));
}

void reference_lags(benchmark::State& state, int sample_freq, int n, int last_lag) {
    const float* windowed_signal = windowed_vowel(sample_freq, n);
    static float sums[lag_capacity + 1];
    for (auto _ : state) {
        for (int L = 0; L <= last_lag; ++L) sums[L] = dot_product(windowed_signal, windowed_signal + L, n - L);
        benchmark::DoNotOptimize(sums);
        benchmark::ClobberMemory();
    }
}

// 16000 Hz, 40 ms window (640 samples), 80 to 500 Hz, order 12: lags 0..214.
// 10000 Hz, 40 ms (400), the same range: lags 0..139.
// The heaviest: 32000 Hz, 1280 samples, order 14: lags 0..416.
#define VELMARN_LAG_BENCH(name, freq, n, last)                                                                 \
    void BM_lags_##name##_reference(benchmark::State& state) { reference_lags(state, freq, n, last); }      \
    void BM_lags_##name##_scalar(benchmark::State& state) { lags_on(state, kernel_path::scalar, freq, n, last); } \
    void BM_lags_##name##_baseline(benchmark::State& state) {                                                 \
        lags_on(state, kernel_path::baseline, freq, n, last);                                                 \
    }                                                                                                         \
    void BM_lags_##name##_avx2(benchmark::State& state) { lags_on(state, kernel_path::avx2, freq, n, last); } \
    void BM_lags_##name##_avx512(benchmark::State& state) {                                                   \
        lags_on(state, kernel_path::avx512, freq, n, last);                                                   \
    }                                                                                                         \
    BENCHMARK(BM_lags_##name##_reference);                                                                    \
    BENCHMARK(BM_lags_##name##_scalar);                                                                       \
    BENCHMARK(BM_lags_##name##_baseline);                                                                     \
    BENCHMARK(BM_lags_##name##_avx2);                                                                         \
    BENCHMARK(BM_lags_##name##_avx512);

VELMARN_LAG_BENCH(640x214, 16000, 640, 214)
VELMARN_LAG_BENCH(400x139, 10000, 400, 139)
VELMARN_LAG_BENCH(1280x416, 32000, 1280, 416)

// The residual correlation alone at 16000 Hz: lags 32..200, M = 14.
struct residual_inputs {
    float h[17];
    float rho_store[16 + 640 + 24];
    const float* rho() const { return rho_store + 16; }
    residual_inputs() {
        speech_generator::noise_source noise(5);
        for (float& value : h) value = static_cast<float>(noise.next());
        for (float& value : rho_store) value = static_cast<float>(noise.next() * 0.5);
    }
};

// Eight lags side by side, each sum waiting on its own adds: the form the
// kernels replaced, kept here as the yardstick.
void eight_lags_residual(const residual_inputs& in, float* out) {
    const float* rho = in.rho();
    for (int i = 0; i < 169; i += 8) {
        const float* at = rho + 32 + i;
        lane4 ahead[2] = {}, behind[2] = {};
        for (int j = 0; j <= 14; ++j)
            for (int v = 0; v < 2; ++v) {
                lane4 y;
                std::memcpy(&y, at + j + 4 * v, sizeof y);
                const lane4 product = in.h[j] * y;
                ahead[v] = ahead[v] + product;
            }
        for (int j = 1; j <= 14; ++j)
            for (int v = 0; v < 2; ++v) {
                lane4 y;
                std::memcpy(&y, at - j + 4 * v, sizeof y);
                const lane4 product = in.h[j] * y;
                behind[v] = behind[v] + product;
            }
        float sums[8];
        for (int v = 0; v < 2; ++v) {
            const lane4 sum = ahead[v] + behind[v];
            std::memcpy(sums + 4 * v, &sum, sizeof sum);
        }
        const int lags = 169 - i < 8 ? 169 - i : 8;
        for (int l = 0; l < lags; ++l) out[i + l] = sums[l];
    }
}

// Seconds a call of the yardstick takes, the best of 20 rounds, measured
// anew just after each path's own timing, so that both see the shared
// machine in the same state (its speed moves by a third from one minute to
// the next).
double eight_lags_seconds(const residual_inputs& in, float* out) {
    constexpr int calls = 2000;
    double best = 1e30;
    for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int call = 0; call < calls; ++call) {
            eight_lags_residual(in, out);
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    return best / calls;
}

// "x_eight_lags": how many times faster than the yardstick the path is.
void residual_on(benchmark::State& state, kernel_path path) {
    if (!kernel_path_available(path)) {
        state.SkipWithError("path not on this machine");
        return;
    }
    static const residual_inputs in;
    static float out[640];
    for (auto _ : state) {
        residual_lag_sums_on(path, in.h, 14, in.rho(), 32, 169, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["x_eight_lags"] =
        benchmark::Counter(eight_lags_seconds(in, out), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(kernel_path_name(path));
}

void BM_residual_16k_eight_lags(benchmark::State& state) {
    static const residual_inputs in;
    static float out[640];
    for (auto _ : state) {
        eight_lags_residual(in, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
void BM_residual_16k_baseline(benchmark::State& state) { residual_on(state, kernel_path::baseline); }
void BM_residual_16k_avx2(benchmark::State& state) { residual_on(state, kernel_path::avx2); }
void BM_residual_16k_avx512(benchmark::State& state) { residual_on(state, kernel_path::avx512); }
BENCHMARK(BM_residual_16k_eight_lags);
BENCHMARK(BM_residual_16k_baseline);
BENCHMARK(BM_residual_16k_avx2);
BENCHMARK(BM_residual_16k_avx512);

}  // namespace
