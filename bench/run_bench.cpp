// A whole run: ten minutes of speech-like audio at 16000 Hz (10 ms frames,
// 40 ms window, 80 to 500 Hz, order 12, 1 dot a frame: 60000 frames on 100
// pages), analysed, drawn off screen with a hard copy per page and written to
// a listing. Each iteration is one real run in a child process.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "run/run.hpp"
#include "support/speech_generator.hpp"

namespace {

void BM_WholeRunTenMinutes16k(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "velmarn-bench-run";
    std::filesystem::create_directories(dir);
    const std::string speech = (dir / "speech-16k.raw").string();
    if (!std::filesystem::exists(speech)) speech_generator::write_speech_like(speech, 16000, 600.0, 16.0);
    {
        std::FILE* cfg = std::fopen((dir / "speech-16k.cfg").c_str(), "w");
        std::fputs("freq=16000\nmin=80\nmax=500\nframe=10\nwindow=40\ndots=1\nvoiced=0.8\nampl=30\norder=12\n", cfg);
        std::fclose(cfg);
    }
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0 || !std::freopen("/dev/null", "r", stdin) ||
                !std::freopen("/dev/null", "w", stderr))
                _exit(126);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            char program[] = "velmarn", data[] = "speech-16k.raw", cfg[] = "speech-16k.cfg", out[] = "speech-16k.txt";
            char* argv[] = {program, data, cfg, out, nullptr};
            const int run_status = run_velmarn(4, argv);
            std::fflush(nullptr);
            _exit(run_status);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the run failed");
    }
    state.counters["frames/s"] = benchmark::Counter(60000.0, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_WholeRunTenMinutes16k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
