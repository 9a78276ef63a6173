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

#include "analysis/correlation.hpp"
#include "analysis/lag_products.hpp"
#include "analysis/linear_prediction.hpp"
#include "analysis/pitch_search.hpp"
#include "analysis/speech_input.hpp"
#include "condition/analysis_condition.hpp"
#include "display/graphics.hpp"
#include "display/page.hpp"
#include "run/listing.hpp"
#include "run/run_state.hpp"
#include "speech_like.hpp"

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
    float store[32 + norm_autocorr_capacity + 16];
    float* rho = store + 32;
    void fill(int last_lag) {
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
    if (!std::filesystem::exists(speech)) write_speech_like(speech, 16000, 600.0, 16.0);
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

// The start of a classic run, as run_velmarn does it, without the peak scan
// (the waveform scale is set for full scale).
void start_run_here(const std::string& speech, const std::string& cfg) {
    run_state = run_state_record{};
    reset_estimator();
    read_analysis_condition(cfg.c_str());
    const analysis_condition_record& c = analysis_condition;
    run_state.data_file_name = "speech-16k.raw";
    run_state.lead_frames = static_cast<std::int16_t>((c.window_length / c.frame_length) / 2);
    name_hard_copies("stage-16k.raw");
    run_state.graph_driver = static_cast<std::int16_t>(start_graphics());
    run_state.sample_count = static_cast<std::int64_t>(std::filesystem::file_size(speech)) / 2;
    run_state.frame_count = (run_state.sample_count + c.frame_length - 1) / c.frame_length;
    run_state.frames_per_page = 600 / c.dots_per_frame;
    run_state.page_count = (run_state.frame_count + run_state.frames_per_page - 1) / run_state.frames_per_page;
    run_state.peak_abs = 32767;
    derive_wave_scale(run_state.peak_abs);
    start_speech_input(std::fopen(speech.c_str(), "rb"));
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
        start_run_here(speech, cfg);
        const analysis_condition_record& c = analysis_condition;
        open_listing("stage-16k.txt");
        write_listing_header("speech-16k.raw", "stage-16k.txt");

        static float lag_sums[norm_autocorr_capacity + 1];
        static float residual_out[norm_autocorr_capacity];
        static residual_view view;
        for (std::int64_t page = 0; page < run_state.page_count && !run_state.data_ended; ++page) {
            auto start = stage_clock::now();
            draw_page_frame(page);
            if (page == 0) show_banner(run_state.graph_driver);
            reset_traces();
            total.drawing += since(start);
            for (std::int64_t position = 0; position < run_state.frames_per_page; ++position) {
                const std::int64_t frame = page * run_state.frames_per_page + position;
                start = stage_clock::now();
                advance_input(frame == 0);
                const std::int32_t Ampl = frame_level(frame_buffer, c.frame_length);
                total.reading += since(start);

                start = stage_clock::now();
                draw_waveform_columns();
                total.drawing += since(start);

                int Pitch = 0;
                float C_MAX_listed = 0.0f, k1 = 0.0f;
                if (Ampl > c.ampl_thres) {
                    start = stage_clock::now();
                    Pitch = estimate_pitch(analysis_buffer, c.window_length, c.sample_freq, c.min_pitch,
                                           c.max_pitch);
                    total.estimate += since(start);
                    C_MAX_listed = C_MAX;
                    k1 = reflection[0];

                    start = stage_clock::now();
                    lag_products(windowed_signal, c.window_length, n_lags, lag_sums);
                    benchmark::DoNotOptimize(lag_sums);
                    total.lag_products += since(start);

                    view.fill(n_lags);
                    const int M = c.lpc_order + 2;
                    start = stage_clock::now();
                    residual_lag_sums(smoothed_inverse_autocorr, M, view.rho, min_lag, max_lag - min_lag + 1,
                                      residual_out);
                    benchmark::DoNotOptimize(residual_out);
                    total.residual += since(start);

                    start = stage_clock::now();
                    draw_pitch_step(Pitch);
                    total.drawing += since(start);
                }
                start = stage_clock::now();
                advance_frame();
                total.drawing += since(start);

                start = stage_clock::now();
                write_listing_row(frame + 1, Ampl, Pitch, C_MAX_listed, k1);
                total.listing += since(start);
                ++frames;
                if (run_state.data_ended) break;
            }
            start = stage_clock::now();
            end_page(page, run_state.data_ended, run_state.graph_driver);
            total.hard_copies += since(start);
        }
        close_listing(0);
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
// of the scratch folder and into /dev/null (the encoder alone).
void hard_copy_of_first_page(benchmark::State& state, const char* path) {
    std::string speech, cfg;
    if (!enter_scratch_folder(speech, cfg)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    start_run_here(speech, cfg);
    const analysis_condition_record& c = analysis_condition;
    draw_page_frame(0);
    reset_traces();
    for (std::int64_t frame = 0; frame < run_state.frames_per_page; ++frame) {
        advance_input(frame == 0);
        draw_waveform_columns();
        if (frame_level(frame_buffer, c.frame_length) > c.ampl_thres)
            draw_pitch_step(estimate_pitch(analysis_buffer, c.window_length, c.sample_freq, c.min_pitch,
                                           c.max_pitch));
        advance_frame();
    }
    for (auto _ : state)
        if (!write_screen_png(path)) state.SkipWithError("not written");
    closegraph();
}

void BM_HardCopyPage(benchmark::State& state) { hard_copy_of_first_page(state, "stage-page.png"); }
void BM_HardCopyPageEncoderOnly(benchmark::State& state) { hard_copy_of_first_page(state, "/dev/null"); }

}  // namespace

BENCHMARK(BM_StagesTenMinutes16k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HardCopyPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HardCopyPageEncoderOnly)->Unit(benchmark::kMicrosecond);
