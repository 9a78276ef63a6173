// A whole run: ten minutes of speech-like audio at 16000 Hz (10 ms frames,
// 40 ms window, 80 to 500 Hz, order 12, 1 dot a frame: 60000 frames on 100
// pages), analysed, drawn off screen with a hard copy per page and written to
// a listing. Each iteration is one real run in a child process.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run/run.hpp"

namespace {

// Voiced stretches of a slowly gliding pulse train through two resonators,
// with pauses of low noise between them: 1.6 s voiced, 0.4 s pause. A
// recording noise of noise_level (standard deviation, in sample units) lies
// over everything, as a microphone's would: without it the sharp resonances
// of a 16000 Hz recording leave the order-12 predictor no error to work with.
void write_speech_like(const std::string& path, int sample_freq, double seconds, double noise_level) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::mt19937 generator(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    const long total = static_cast<long>(seconds * sample_freq);
    double phase = 0.0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    auto resonator = [&](double f, double bandwidth, double& s1, double& s2, double x) {
        double r = std::exp(-M_PI * bandwidth / sample_freq);
        double a1 = 2 * r * std::cos(2 * M_PI * f / sample_freq), a2 = -r * r;
        double y = x + a1 * s1 + a2 * s2;
        s2 = s1;
        s1 = y;
        return y;
    };
    std::vector<unsigned char> bytes;
    bytes.reserve(1 << 20);
    for (long n = 0; n < total; ++n) {
        double t = static_cast<double>(n) / sample_freq;
        double in_cycle = std::fmod(t, 2.0);
        double x = 0.05 * noise(generator);
        if (in_cycle < 1.6) {
            double f0 = 120.0 + 40.0 * std::sin(2 * M_PI * t / 7.0);
            phase += f0 / sample_freq;
            if (phase >= 1.0) {
                phase -= 1.0;
                x += 1.0;
            }
        }
        double y = resonator(500, 80, y1, y2, x);
        double v = resonator(1500, 120, z1, z2, y);
        long sample = std::lround(std::clamp(v * 400.0 + noise_level * noise(generator), -32768.0, 32767.0));
        bytes.push_back(static_cast<unsigned char>(sample & 0xff));
        bytes.push_back(static_cast<unsigned char>((sample >> 8) & 0xff));
        if (bytes.size() >= (1 << 20)) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            bytes.clear();
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void BM_WholeRunTenMinutes16k(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "velmarn-bench-run";
    std::filesystem::create_directories(dir);
    const std::string speech = (dir / "speech-16k.raw").string();
    if (!std::filesystem::exists(speech)) write_speech_like(speech, 16000, 600.0, 16.0);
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
            run_velmarn(4, argv);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the run failed");
    }
    state.counters["frames/s"] = benchmark::Counter(60000.0, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_WholeRunTenMinutes16k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
