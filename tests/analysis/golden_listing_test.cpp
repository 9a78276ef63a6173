// Whole runs of the real binary on small speech files, listing compared
// byte for byte with the committed listings in tests/analysis/golden/. Every
// digit of C_MAX and k1 depends on the estimator's order of summation, so a
// change of arithmetic shows here.
//
// After a deliberate change, regenerate the listings with
//     VELMARN_UPDATE_GOLDEN=1 ctest --test-dir <build> -R GoldenListing
// and review the difference before committing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/speech_generator.hpp"
#include "support/listing_text.hpp"
#include "support/process.hpp"

namespace {

namespace gen = speech_generator;

void append(std::vector<std::int16_t>& speech, const std::vector<std::int16_t>& part) {
    speech.insert(speech.end(), part.begin(), part.end());
}

std::vector<std::int16_t> silence(int count) { return std::vector<std::int16_t>(static_cast<std::size_t>(count)); }

struct golden_case {
    const char* name;
    std::string condition_text;
    std::string speech_bytes;
};

std::vector<golden_case> golden_cases() {
    std::vector<golden_case> cases;
    {
        // Silence, a male vowel, a pause, a female vowel, then noise.
        std::vector<std::int16_t> speech = silence(1500);
        append(speech, gen::voiced(10000, 118, 3000, 9000, 0.02, 1));
        append(speech, silence(1000));
        append(speech, gen::voiced(10000, 228, 3000, 6000, 0.02, 2));
        append(speech, gen::white_noise(1500, 2000, 3));
        cases.push_back({"vowels_10000", condition_text(10000, 80, 500, "10", "40", 4, 100, 12), sample_bytes(speech)});
    }
    {
        // A rising glide, 30 ms window, 8000 Hz.
        std::vector<std::int16_t> speech = gen::voiced(8000, 100, 8000, 7000, 0.03, 4, 250);
        cases.push_back({"glide_8000", condition_text(8000, 80, 400, "10", "30", 2, 50, 10), sample_bytes(speech)});
    }
    {
        // The heaviest admitted condition: 1280-sample window, 416 lags.
        std::vector<std::int16_t> speech = gen::voiced(32000, 140, 12800, 12000, 0.05, 5, 180);
        cases.push_back({"heaviest_32000", condition_text(32000, 80, 500, "10", "40", 6, 0, 14), sample_bytes(speech)});
    }
    {
        // No prediction at all: order 0, a short window at 16000 Hz.
        std::vector<std::int16_t> speech = gen::voiced(16000, 210, 8000, 8000, 0.02, 6);
        append(speech, gen::white_noise(2400, 4000, 7));
        cases.push_back({"order0_16000", condition_text(16000, 100, 500, "8", "25", 3, 10, 0), sample_bytes(speech)});
    }
    {
        // Shortest lags below the order: 6400 Hz up to 500 Hz, order 14.
        std::vector<std::int16_t> speech = gen::voiced(6400, 470, 4000, 8000, 0.02, 8, 300);
        cases.push_back({"short_lags_6400", condition_text(6400, 250, 500, "10", "20", 2, 20, 14), sample_bytes(speech)});
    }
    return cases;
}

std::filesystem::path golden_path(const std::string& name) {
    return std::filesystem::path(VELMARN_SOURCE_DIR) / "tests" / "analysis" / "golden" / (name + ".txt");
}

bool updating() {
    const char* update = std::getenv("VELMARN_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

// The first line where two listings part, for the failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
    std::istringstream a(expected), b(actual);
    std::string line_a, line_b;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, line_a));
        const bool more_b = static_cast<bool>(std::getline(b, line_b));
        if (!more_a && !more_b) return "same lines, different bytes";
        if (line_a != line_b || more_a != more_b)
            return "line " + std::to_string(line) + ":\n  golden: " + (more_a ? line_a : "<end>") +
                   "\n  actual: " + (more_b ? line_b : "<end>");
    }
}

void check_listing(const std::string& name, const std::string& listing) {
    const std::filesystem::path golden = golden_path(name);
    if (updating()) {
        write_file(golden, listing);
        std::printf("updated %s\n", golden.string().c_str());
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " missing; run with VELMARN_UPDATE_GOLDEN=1";
    const std::string expected = read_file(golden);
    EXPECT_TRUE(expected == listing) << name << ": " << first_difference(expected, listing);
}

class GoldenListing : public testing::TestWithParam<golden_case> {};

TEST_P(GoldenListing, MatchesTheCommittedListing) {
    const golden_case& c = GetParam();
    scratch_dir dir;
    dir.write("speech.raw", c.speech_bytes);
    dir.write("korvel.cfg", c.condition_text);
    const process_result result = run_velmarn({"speech.raw", "korvel.cfg", "result.txt"}, in_dir(dir.path()));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    check_listing(c.name, dir.read("result.txt"));
}

INSTANTIATE_TEST_SUITE_P(Generated, GoldenListing, testing::ValuesIn(golden_cases()),
                         [](const testing::TestParamInfo<golden_case>& tested) { return std::string(tested.param.name); });

// The recorded speech that ships with the program (a low male voice,
// 10000 Hz), under fixed conditions of this test's own, so that tuning the
// sample's condition file does not move this listing.
TEST(GoldenListingOfTheBundledSample, MatchesTheCommittedListing) {
    const std::filesystem::path samples = std::filesystem::path(VELMARN_SOURCE_DIR) / "samples";
    scratch_dir dir;
    dir.write("speech.raw", read_file(samples / "speech.raw"));
    dir.write("korvel.cfg", condition_text(10000, 80, 500, "10.0", "40.0", 4, 100, 12));
    const process_result result = run_velmarn({"speech.raw", "korvel.cfg", "speech.txt"}, in_dir(dir.path()));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    check_listing("bundled_sample", dir.read("speech.txt"));
}

}  // namespace
