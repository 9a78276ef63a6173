// Cost of the tracked method per frame: the classic frame alone against the
// classic frame plus the tracked method's work on it (the normalised
// residual correlation read out, candidates, one step of the best path and
// the decided frames taken out), on known-F0 speech (a female voice in
// white noise at 10 dB, voiced, unvoiced and silent stretches).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "analysis/tracked_pipeline.hpp"
#include "support/classic_observation.hpp"
#include "support/known_f0_speech.hpp"

namespace {

struct setting {
    int sample_freq, lpc_order;
};
constexpr setting typical{10000, 12};   // 40 ms window, 10 ms frames, 80 to 500 Hz
constexpr setting wideband{16000, 14};
constexpr setting heaviest{32000, 14};

struct prepared {
    known_f0::recording recording;
    analysis_condition_record condition;
    int frames;
};

prepared prepare(const setting& s) {
    known_f0::conditions c;
    c.sample_freq = s.sample_freq;
    c.speaker = known_f0::voice::female;
    c.noise_kind = known_f0::noise::white;
    c.snr_db = 10;
    c.seed = 7;
    c.seconds = 6;
    prepared p{known_f0::make_speech(c), {}, 0};
    p.condition.sample_freq = static_cast<std::int16_t>(s.sample_freq);
    p.condition.min_pitch = 80;
    p.condition.max_pitch = 500;
    p.condition.frame_length = static_cast<std::int16_t>(s.sample_freq / 100);
    p.condition.window_length = static_cast<std::int16_t>(s.sample_freq * 4 / 100);
    p.condition.ampl_thres = 30;
    p.condition.lpc_order = static_cast<std::int16_t>(s.lpc_order);
    p.frames = known_f0::classic_frame_count(static_cast<long>(p.recording.samples.size()), p.condition.frame_length,
                                             p.condition.window_length);
    return p;
}

classic_observer observer;
pitch_tracker& tracker = observer.pipeline.tracker;

void classic_only(benchmark::State& state, const setting& s) {
    const prepared p = prepare(s);
    start_classic_observer(observer, p.condition);
    const long count = static_cast<long>(p.recording.samples.size());
    long frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_classic_frame(observer, p.recording.samples.data(), count, frame));
        if (++frame == p.frames) frame = 0;
    }
}

// One frame of the tracked method on top of the classic one.
inline void tracked_frame_step(const prepared& p, long frame) {
    tracked_frame decided;
    const long count = static_cast<long>(p.recording.samples.size());
    benchmark::DoNotOptimize(track_classic_frame(observer, p.recording.samples.data(), count, frame));
    while (take_tracked_frame(tracker, decided)) benchmark::DoNotOptimize(decided);
}

void classic_and_tracker(benchmark::State& state, const setting& s) {
    const prepared p = prepare(s);
    start_classic_observer(observer, p.condition);
    long frame = 0;
    for (auto _ : state) {
        tracked_frame_step(p, frame);
        if (++frame == p.frames) frame = 0;
    }
}

// The recording of s, with the pipeline started on it.
prepared start_both(const setting& s) {
    prepared p = prepare(s);
    start_classic_observer(observer, p.condition);
    return p;
}

// The two side by side in one run: each iteration runs every frame of the
// recording classic alone, then every frame with the tracked method, each
// pass timed on its own. The counter tracked_over_classic is the median over
// the iterations of (tracked pass / classic pass - 1), in per cent: passes a
// few milliseconds apart see the same machine, so the load of other work
// on it, which moves separate benchmarks by tens of per cent, mostly
// cancels. The time reported is the two passes together.
void side_by_side(benchmark::State& state, const setting& s) {
    const prepared p = start_both(s);
    const long count = static_cast<long>(p.recording.samples.size());
    std::vector<double> ratios, classic_ns, tracker_ns;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const clock::time_point start = clock::now();
        for (long frame = 0; frame < p.frames; ++frame)
            benchmark::DoNotOptimize(run_classic_frame(observer, p.recording.samples.data(), count, frame));
        const clock::time_point classic_end = clock::now();
        for (long frame = 0; frame < p.frames; ++frame) tracked_frame_step(p, frame);
        const clock::time_point tracked_end = clock::now();
        const double classic = std::chrono::duration<double>(classic_end - start).count();
        const double tracked = std::chrono::duration<double>(tracked_end - classic_end).count();
        ratios.push_back(tracked / classic);
        classic_ns.push_back(1e9 * classic / p.frames);
        tracker_ns.push_back(1e9 * (tracked - classic) / p.frames);
    }
    if (ratios.empty()) return;
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["tracked_over_classic"] = 100.0 * (median(ratios) - 1.0);
    // Per frame, medians over the iterations: the classic pass, and the
    // tracked pass less the classic pass of the same iteration.
    state.counters["classic_ns"] = median(classic_ns);
    state.counters["tracker_ns"] = median(tracker_ns);
}

// Where the tracked method's time goes, side by side as above: each
// iteration runs every frame of the recording four times, classic alone,
// then with the observation, then with the candidates as well (not
// pushed), then with all of it (candidates into the tracker,
// the path step, the decided frames taken out). The counters are the
// medians over the iterations of each pass against the classic one, in
// per cent: observation, +candidates and +path each the step from the pass
// before, all the whole (tracked_over_classic).
void stages(benchmark::State& state, const setting& s) {
    const prepared p = start_both(s);
    const long count = static_cast<long>(p.recording.samples.size());
    constexpr int passes = 4;
    std::vector<double> ratios[passes];
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        double seconds[passes];
        for (int pass = 0; pass < passes; ++pass) {
            const clock::time_point start = clock::now();
            for (long frame = 0; frame < p.frames; ++frame) {
                if (pass == 0) {
                    benchmark::DoNotOptimize(run_classic_frame(observer, p.recording.samples.data(), count, frame));
                } else if (pass == 3) {
                    tracked_frame_step(p, frame);
                } else {
                    benchmark::DoNotOptimize(observe_classic_frame(observer, p.recording.samples.data(), count, frame));
                    benchmark::DoNotOptimize(observer.pipeline.observation);
                    if (pass == 2) {
                        extract_tracked_candidates(observer.pipeline);
                        benchmark::DoNotOptimize(next_frame_candidates(tracker));
                    }
                }
            }
            seconds[pass] = std::chrono::duration<double>(clock::now() - start).count();
        }
        for (int pass = 1; pass < passes; ++pass) ratios[pass].push_back(seconds[pass] / seconds[0]);
    }
    if (ratios[1].empty()) return;
    double median[passes] = {1.0};
    for (int pass = 1; pass < passes; ++pass) {
        std::vector<double>& r = ratios[pass];
        std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
        median[pass] = r[r.size() / 2];
    }
    state.counters["observation"] = 100.0 * (median[1] - 1.0);
    state.counters["candidates"] = 100.0 * (median[2] - median[1]);
    state.counters["path"] = 100.0 * (median[3] - median[2]);
    state.counters["tracked_over_classic"] = 100.0 * (median[3] - 1.0);
}

// The tracked method's own work alone, on the correlations of every frame
// kept beforehand: candidates, one step of the best path, the decided
// frames taken out; both on path (the widest by default).
void tracker_alone(benchmark::State& state, const setting& s, kernel_path path = widest_kernel_path()) {
    if (!kernel_path_available(path)) {
        state.SkipWithError("the path is not on this machine");
        return;
    }
    const prepared p = prepare(s);
    start_classic_observer(observer, p.condition);
    const long count = static_cast<long>(p.recording.samples.size());
    std::vector<frame_observation> observations(static_cast<std::size_t>(p.frames));
    std::vector<float> residual(static_cast<std::size_t>(p.frames) * lag_capacity), signal(residual.size());
    for (long f = 0; f < p.frames; ++f) {
        frame_observation& o = observations[static_cast<std::size_t>(f)];
        observe_classic_frame(observer, p.recording.samples.data(), count, f);
        o = observer.pipeline.observation;
        if (!o.analysed) continue;
        // The signal curve from lag 1 (the dip below the range reads it),
        // both to the array's end (the refinement reads past the range).
        const int lags = lag_capacity - o.min_lag + 1;
        for (int i = 0; i < lags; ++i) residual[f * lag_capacity + i] = o.residual_corr[i];
        for (int i = 1 - o.min_lag; i < lags; ++i) signal[f * lag_capacity + o.min_lag - 1 + i] = o.norm_autocorr[i];
        o.residual_corr = residual.data() + f * lag_capacity;
        o.norm_autocorr = signal.data() + f * lag_capacity + o.min_lag - 1;
    }
    start_pitch_tracker(tracker, tracker_parameters{});
    set_tracked_pipeline_path(observer.pipeline, path);
    state.SetLabel(kernel_path_name(path));
    tracked_frame decided;
    long frame = 0;
    for (auto _ : state) {
        // The pipeline's last two stages on the frame kept.
        observer.pipeline.observation = observations[static_cast<std::size_t>(frame)];
        extract_tracked_candidates(observer.pipeline);
        push_tracked_frame(observer.pipeline);
        while (take_tracked_frame(tracker, decided)) benchmark::DoNotOptimize(decided);
        if (++frame == p.frames) frame = 0;
    }
}

void BM_classic_typical(benchmark::State& state) { classic_only(state, typical); }
void BM_side_by_side_typical(benchmark::State& state) { side_by_side(state, typical); }
void BM_side_by_side_16000(benchmark::State& state) { side_by_side(state, wideband); }
void BM_stages_typical(benchmark::State& state) { stages(state, typical); }
void BM_stages_16000(benchmark::State& state) { stages(state, wideband); }
void BM_tracker_alone_typical(benchmark::State& state) { tracker_alone(state, typical); }
void BM_tracker_alone_16000(benchmark::State& state) { tracker_alone(state, wideband); }
void BM_tracker_alone_heaviest(benchmark::State& state) { tracker_alone(state, heaviest); }
void BM_tracker_alone_typical_scalar(benchmark::State& state) { tracker_alone(state, typical, kernel_path::scalar); }
void BM_tracker_alone_typical_baseline(benchmark::State& state) { tracker_alone(state, typical, kernel_path::baseline); }
void BM_tracker_alone_typical_avx2(benchmark::State& state) { tracker_alone(state, typical, kernel_path::avx2); }
void BM_tracker_alone_typical_avx512(benchmark::State& state) { tracker_alone(state, typical, kernel_path::avx512); }
void BM_tracker_alone_heaviest_avx2(benchmark::State& state) { tracker_alone(state, heaviest, kernel_path::avx2); }
void BM_tracked_typical(benchmark::State& state) { classic_and_tracker(state, typical); }
void BM_classic_16000(benchmark::State& state) { classic_only(state, wideband); }
void BM_tracked_16000(benchmark::State& state) { classic_and_tracker(state, wideband); }
void BM_classic_heaviest(benchmark::State& state) { classic_only(state, heaviest); }
void BM_tracked_heaviest(benchmark::State& state) { classic_and_tracker(state, heaviest); }

BENCHMARK(BM_classic_typical);
BENCHMARK(BM_tracked_typical);
BENCHMARK(BM_classic_16000);
BENCHMARK(BM_tracked_16000);
BENCHMARK(BM_classic_heaviest);
BENCHMARK(BM_tracked_heaviest);
BENCHMARK(BM_tracker_alone_typical);
BENCHMARK(BM_side_by_side_typical);
BENCHMARK(BM_side_by_side_16000);
BENCHMARK(BM_stages_typical);
BENCHMARK(BM_stages_16000);
BENCHMARK(BM_tracker_alone_16000);
BENCHMARK(BM_tracker_alone_heaviest);
BENCHMARK(BM_tracker_alone_typical_scalar);
BENCHMARK(BM_tracker_alone_typical_baseline);
BENCHMARK(BM_tracker_alone_typical_avx2);
BENCHMARK(BM_tracker_alone_typical_avx512);
BENCHMARK(BM_tracker_alone_heaviest_avx2);

}  // namespace
