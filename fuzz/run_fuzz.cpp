// A whole run without a window: any bytes as the speech file, under one of a
// few condition files that reach every admitted extreme (6400 and 32000 Hz,
// frames of 10 and 640 samples, windows of 80 and 1280, orders 0 and 14, 1
// and 10 dots a frame). The first byte picks the conditions. A run must end
// with status 0 or with one of the estimator's own messages (status 1).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/run.hpp"

namespace {

const char* const conditions[] = {
    // 6400 Hz: 10-sample frames, 80-sample window, order 0, 1 dot a frame.
    "f=6400\nmin=80\nmax=500\nframe=1.5625\nwindow=12.5\ndots=1\nv=0.8\nampl=0\norder=0\n",
    // 32000 Hz: 640-sample frames, 1280-sample window, order 14, 10 dots.
    "f=32000\nmin=80\nmax=500\nframe=20\nwindow=40\ndots=10\nv=1.5\nampl=0\norder=14\n",
    // 32000 Hz, 10-sample frames, the largest window, order 14, 1 dot.
    "f=32000\nmin=80\nmax=500\nframe=0.3125\nwindow=40\ndots=1\nv=0\nampl=0\norder=14\n",
    // 6400 Hz, the longest lags reach past a short window: the ww stop.
    "f=6400\nmin=80\nmax=500\nframe=100\nwindow=12.5\ndots=10\nv=0.8\nampl=0\norder=14\n",
    // 6400 Hz, one lag (499 to 500 Hz), order 14 reaching below lag 1.
    "f=6400\nmin=499\nmax=500\nframe=1.5625\nwindow=200\ndots=7\nv=0.8\nampl=0\norder=14\n",
    // 16000 Hz, window shorter than the frame.
    "f=16000\nmin=80\nmax=500\nframe=40\nwindow=12.5\ndots=3\nv=0.8\nampl=0\norder=12\n",
};
constexpr int condition_count = sizeof conditions / sizeof conditions[0];

std::string scratch;

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/velmarn-fuzz-XXXXXX";
    scratch = mkdtemp(pattern);
    if (chdir(scratch.c_str()) != 0) std::abort();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (!std::freopen("/dev/null", "r", stdin)) std::abort();
    for (int i = 0; i < condition_count; ++i) {
        std::string text = conditions[i];
        write_file("c" + std::to_string(i) + ".cfg", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string cfg = "c" + std::to_string(data[0] % condition_count) + ".cfg";
    write_file("speech.raw", data + 1, size - 1);
    char program[] = "velmarn", speech[] = "speech.raw", out[] = "out.txt";
    char* argv[] = {program, speech, cfg.data(), out, nullptr};
    const int status = run_velmarn(4, argv);
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}
