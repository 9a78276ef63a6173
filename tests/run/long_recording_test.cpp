// Long recordings: measured with 64-bit sizes, analysed whole with frame
// numbers that keep counting, in the same memory as a short one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/listing_text.hpp"
#include "support/process.hpp"
#include "support/speech_generator.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;  // the sanitizer's own bookkeeping grows with the run
#else
constexpr bool sanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
// Hours of audio through an instrumented binary outlast the run's time limit;
// these are tests of sizes and memory, not of threads.
constexpr bool thread_sanitized = true;
#else
constexpr bool thread_sanitized = false;
#endif

std::string last_line(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(-200, std::ios::end);
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tail.pop_back();
    return tail.substr(tail.rfind('\n') + 1);
}

}  // namespace

TEST(LongRecording, MemoryDoesNotGrowWithTheLength) {
    if (sanitized || thread_sanitized) GTEST_SKIP() << "peak memory is measured without sanitizers";
    scratch_dir dir;
    // The bundled recording (32900 samples) taken as 16000 Hz speech, over
    // and over: 5 times is 10.3 s, 1751 times an hour.
    const std::string chunk = read_file(std::filesystem::path(VELMARN_SOURCE_DIR) / "samples" / "speech.raw");
    auto repeat = [&](const char* name, int times) {
        std::ofstream out(dir / name, std::ios::binary);
        for (int i = 0; i < times; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    };
    repeat("ten.raw", 5);
    repeat("hour.raw", 1751);
    dir.write("c.cfg", "f=16000\nmin=80\nmax=500\nframe=10\nwindow=40\ndots=1\nv=0.8\nampl=20\norder=12\n");

    auto ten = run_velmarn({"ten.raw", "c.cfg", "ten.txt"}, in_dir(dir.path()));
    auto hour = run_velmarn({"hour.raw", "c.cfg", "hour.txt"}, in_dir(dir.path()));
    ASSERT_EQ(ten.status, 0) << ten.out;
    ASSERT_EQ(hour.status, 0);
    // 1751 * 32900 samples in frames of 160 (360049 whole ones), plus the
    // short read, less the lead-in of 2.
    EXPECT_EQ(last_line(dir / "hour.txt").substr(0, 6), "360048");
    EXPECT_LT(hour.max_rss_kib - ten.max_rss_kib, 1024)
        << "10 s: " << ten.max_rss_kib << " KiB, 1 h: " << hour.max_rss_kib << " KiB";
}

TEST(LongRecording, FilesBeyondTwoGibibytesAreAnalysedWhole) {
    if (thread_sanitized) GTEST_SKIP() << "too slow under ThreadSanitizer";
    // A sparse file of 2 GiB and 2560 bytes: 1073743104 samples, frames of
    // 640 (20 ms at 32000 Hz), lead_frames 1, 600 frames a page.
    scratch_dir dir;
    const std::uintmax_t size = (std::uintmax_t{1} << 31) + 2560;
    {
        std::ofstream touch(dir / "big.raw", std::ios::binary);
    }
    std::filesystem::resize_file(dir / "big.raw", size);
    dir.write("c.cfg", "f=32000\nmin=80\nmax=500\nframe=20\nwindow=40\ndots=1\nv=0.8\nampl=0\norder=12\n");
    auto result = run_velmarn({"big.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    ASSERT_EQ(result.status, 0) << result.out;
    // Reads until the first short one: 1073743104 div 640 + 1, less the lead-in.
    EXPECT_EQ(last_line(dir / "out.txt"), "1677723      0    0   0.000   0.000 ");
    EXPECT_TRUE(dir.exists("big-2797.png"));
    EXPECT_FALSE(dir.exists("big-2798.png"));
}

// Ten minutes of band-limited speech at 16000 Hz, order 14: frames whose
// prediction error runs out are analysed at a lower order, and the run goes
// to its end and says how many there were.
TEST(LongRecording, BandLimitedSpeechRunsToItsEnd) {
    scratch_dir dir;
    std::vector<std::int16_t> speech;
    for (int part = 0; part < 20; ++part) {
        const std::vector<std::int16_t> vowel =
            speech_generator::band_limited_voiced(16000, 100 + 7 * part, 16000 * 30, 3400, 8000, 1u + part);
        speech.insert(speech.end(), vowel.begin(), vowel.end());
    }
    dir.write("band.raw", sample_bytes(speech));
    dir.write("c.cfg", condition_text(16000, 80, 500, "10", "40", 1, 100, 14));
    auto result = run_velmarn({"band.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out.find("vvv"), std::string::npos) << result.out;
    // Every frame up to the read that came up short, less the lead-in of 2.
    EXPECT_EQ(listing_row_count(dir.read("out.txt")), speech.size() / 160 + 1 - 2);
    EXPECT_NE(result.err.find("frames analysed at a lower prediction order"), std::string::npos) << result.err;
}
