// Where a long run spends its time, stage by stage, per frame: the classic
// run's frame loop over ten minutes of speech-like audio at 16000 Hz (10 ms
// frames, 40 ms window, 80 to 500 Hz, order 12, 1 dot a frame: 60000 frames
// on 100 pages), in this process, with a clock around each stage.
//
//   reading          advance_input and frame_level
//   lag_products     the raw lag products of the frame's windowed signal
//   residual         the residual correlation's many-lag sums
//   estimator_rest   estimate_pitch without the two kernels above
//   drawing          page frame, waveform columns, contour, trace position
//   hard_copies      the end of each page: prompt and PNG hard copy
//   listing          the listing rows
//
// The two kernels are timed by running them again on the frame's own
// inputs just after estimate_pitch, and their times are taken off
// estimate_pitch's to give estimator_rest. Every figure is in microseconds a
// frame (the hard copies spread over the frames of their page).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <memory>

#include "analysis/correlation.hpp"
#include "analysis/frame_analysis.hpp"
#include "analysis/lag_products.hpp"
#include "analysis/pitch_estimator.hpp"
#include "analysis/speech_input.hpp"
#include "condition/analysis_condition.hpp"
#include "display/graphics.hpp"
#include "display/page.hpp"
#include "display/page_geometry.hpp"
#include "listing/listing.hpp"
#include "support/speech_generator.hpp"

namespace {

using stage_clock = std::chrono::steady_clock;

struct stage_times {
    double reading = 0, lag_products = 0, residual = 0, estimate = 0, drawing = 0, hard_copies = 0, listing = 0;
};

double since(stage_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(stage_clock::now() - start).count();
}

// The residual correlation's inputs as the estimator sees them: rho(L) at
// rho[L], rho(0) = 1, rho(-L) = rho(L).
struct residual_view {
    float store[32 + lag_capacity + 16];
    float* rho = store + 32;
    void fill(const float* norm_autocorr, int last_lag) {
        rho[0] = 1.0f;
        for (int L = 1; L <= last_lag; ++L) rho[L] = norm_autocorr[L - 1];
        for (int L = 1; L <= 32; ++L) rho[-L] = L <= last_lag ? rho[L] : 0.0f;
    }
};

// The recording and its conditions in the scratch folder, made the current
// folder; false when that cannot be done.
bool enter_scratch_folder(std::string& speech, std::string& cfg) {
    const auto dir = std::filesystem::temp_directory_path() / "velmarn-bench-run";
    std::filesystem::create_directories(dir);
    speech = (dir / "speech-16k.raw").string();
    if (!std::filesystem::exists(speech)) speech_generator::write_speech_like(speech, 16000, 600.0, 16.0);
    cfg = (dir / "stage-16k.cfg").string();
    std::FILE* file = std::fopen(cfg.c_str(), "w");
    if (!file) return false;
    std::fputs("freq=16000\nmin=80\nmax=500\nframe=10\nwindow=40\ndots=1\nvoiced=0.8\nampl=30\norder=12\n", file);
    std::fclose(file);
    if (chdir(dir.c_str()) != 0) return false;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return std::freopen("/dev/null", "w", stderr) != nullptr;
}

// What a classic run owns.
struct stage_run {
    analysis_condition_record condition;
    std::int64_t page_count = 0;
    page_layout layout;
    speech_reader reader;
    pitch_estimator estimator;
    trace_state traces;
    result_listing listing;
};

// The start of a classic run, as run_velmarn does it, without the peak scan
// (the waveform scale is set for full scale).
std::unique_ptr<stage_run> start_run_here(const std::string& speech, const std::string& cfg) {
    auto run = std::make_unique<stage_run>();
    const cancellation_token not_cancelled;
    if (read_analysis_condition(cfg.c_str(), run->condition, not_cancelled).fault != condition_fault::none) std::abort();
    const analysis_condition_record& c = run->condition;
    name_hard_copies("stage-16k.raw");
    const int graph_driver = start_graphics("speech-16k.raw");
    const std::int64_t sample_count = static_cast<std::int64_t>(std::filesystem::file_size(speech)) / 2;
    const std::int64_t frame_count = (sample_count + c.frame_length - 1) / c.frame_length;
    const std::int64_t frames_per_page = frames_per_page_of(c.dots_per_frame);
    run->page_count = (frame_count + frames_per_page - 1) / frames_per_page;
    run->layout = make_page_layout(c, "speech-16k.raw", graph_driver, 32767);
    derive_wave_scale(run->traces, 32767);
    start_speech_reader(run->reader, c, std::fopen(speech.c_str(), "rb"));
    start_pitch_estimator(run->estimator, c);
    return run;
}

void BM_StagesTenMinutes16k(benchmark::State& state) {
    std::string speech, cfg;
    if (!enter_scratch_folder(speech, cfg)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    stage_times total;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto run = start_run_here(speech, cfg);
        const analysis_condition_record& c = run->condition;
        pitch_estimator& e = run->estimator;
        open_listing(run->listing, "stage-16k.txt");
        write_listing_header(run->listing, c, "speech-16k.raw", "stage-16k.txt");

        static float lag_sums[lag_capacity + 1];
        static float residual_out[lag_capacity];
        static residual_view view;
        const std::int64_t frames_per_page = run->layout.frames_per_page;
        for (std::int64_t page = 0; page < run->page_count && !run->reader.data_ended; ++page) {
            auto start = stage_clock::now();
            draw_page_frame(run->layout, page);
            if (page == 0) show_banner(run->layout.graph_driver);
            reset_traces(run->traces);
            total.drawing += since(start);
            allow_read_ahead(run->reader, frames_per_page + (page == 0 ? run->reader.lead_frames : 0));
            for (std::int64_t position = 0; position < frames_per_page; ++position) {
                const std::int64_t frame_index = page * frames_per_page + position;
                start = stage_clock::now();
                advance_input(run->reader, frame_index == 0);
                frame_result frame = measure_frame(run->reader, frame_index + 1);
                total.reading += since(start);

                start = stage_clock::now();
                draw_waveform_columns(run->traces, run->layout, reported_frame(run->reader));
                total.drawing += since(start);

                if (frame.Ampl > c.ampl_thres) {
                    start = stage_clock::now();
                    estimate_frame(e, run->reader, c.ampl_thres, frame);
                    total.estimate += since(start);

                    start = stage_clock::now();
                    lag_products(e.windowed_signal, c.window_length, e.n_lags, lag_sums);
                    benchmark::DoNotOptimize(lag_sums);
                    total.lag_products += since(start);

                    view.fill(e.norm_autocorr, e.n_lags);
                    const int M = c.lpc_order + 2;
                    start = stage_clock::now();
                    residual_lag_sums(e.search.smoothed_inverse_autocorr, M, view.rho, e.min_lag,
                                      e.max_lag - e.min_lag + 1, residual_out);
                    benchmark::DoNotOptimize(residual_out);
                    total.residual += since(start);

                    start = stage_clock::now();
                    draw_pitch_step(run->traces, run->layout, frame.Pitch);
                    total.drawing += since(start);
                }
                start = stage_clock::now();
                advance_frame(run->traces, run->layout);
                total.drawing += since(start);

                start = stage_clock::now();
                write_listing_row(run->listing, frame.frame_number, frame.Ampl, frame.Pitch, frame.C_MAX, frame.k1);
                total.listing += since(start);
                ++frames;
                if (run->reader.data_ended) break;
            }
            start = stage_clock::now();
            end_page(page, run->reader.data_ended, run->layout.graph_driver);
            total.hard_copies += since(start);
        }
        close_listing(run->listing, 0);
        stop_speech_reader(run->reader);
        closegraph();
    }
    const double per = 1.0 / static_cast<double>(frames);
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["reading_us"] = total.reading * per;
    state.counters["lag_products_us"] = total.lag_products * per;
    state.counters["residual_us"] = total.residual * per;
    state.counters["estimator_rest_us"] = (total.estimate - total.lag_products - total.residual) * per;
    state.counters["drawing_us"] = total.drawing * per;
    state.counters["hard_copies_us"] = total.hard_copies * per;
    state.counters["listing_us"] = total.listing * per;
    state.SetLabel(kernel_path_name(widest_kernel_path()));
}

// One hard copy of the first page of that run (drawn in full), into a file
// of the scratch folder, into /dev/null (the encoder alone), or (path null)
// as write_hard_copy writes it.
void hard_copy_of_first_page(benchmark::State& state, const char* path) {
    std::string speech, cfg;
    if (!enter_scratch_folder(speech, cfg)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const auto run = start_run_here(speech, cfg);
    const analysis_condition_record& c = run->condition;
    draw_page_frame(run->layout, 0);
    reset_traces(run->traces);
    for (std::int64_t frame_index = 0; frame_index < run->layout.frames_per_page; ++frame_index) {
        advance_input(run->reader, frame_index == 0);
        draw_waveform_columns(run->traces, run->layout, reported_frame(run->reader));
        const frame_result frame = analyse_frame(run->estimator, run->reader, c.ampl_thres, frame_index + 1);
        if (frame.analysed) draw_pitch_step(run->traces, run->layout, frame.Pitch);
        advance_frame(run->traces, run->layout);
    }
    stop_speech_reader(run->reader);
    for (auto _ : state) {
        if (!path) {
            name_hard_copies("stage-page.raw");
            write_hard_copy();
        } else if (!write_screen_png(path)) {
            state.SkipWithError("not written");
        }
    }
    closegraph();
}

void BM_HardCopyPage(benchmark::State& state) { hard_copy_of_first_page(state, "stage-page.png"); }
void BM_HardCopyPageEncoderOnly(benchmark::State& state) { hard_copy_of_first_page(state, "/dev/null"); }
// The page as a run writes it: a fresh file beside the name, renamed over
// the page of the same name left by the iteration before.
void BM_HardCopyPageAsTheRunWritesIt(benchmark::State& state) { hard_copy_of_first_page(state, nullptr); }

}  // namespace

BENCHMARK(BM_StagesTenMinutes16k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HardCopyPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HardCopyPageEncoderOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HardCopyPageAsTheRunWritesIt)->Unit(benchmark::kMicrosecond);
