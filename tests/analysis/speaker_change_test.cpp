// What the tracked method remembers of a speaker: an utterance's contour is
// the same, apart from its first frames, whether it is analysed alone or
// after another speaker's utterance (a fixed gate, so the first speaker's
// loudness moves nothing), in each order of low and high voices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/classic_observation.hpp"
#include "support/known_f0_speech.hpp"

namespace {

// At 16000 Hz a frame is 160 samples, or 10 ms.
constexpr int rate = 16000, frame_length = rate / 100;

// The result is padded with zeros up to a whole frame: 40001 samples would become 40160, or 251
// frames.
std::vector<std::int16_t> utterance(known_f0::voice v, std::uint32_t seed, double low = 0, double high = 0) {
    known_f0::conditions c;
    c.sample_freq = rate;
    c.speaker = v;
    c.seed = seed;
    c.seconds = 2.5;
    c.f0_low = low;
    c.f0_high = high;
    std::vector<std::int16_t> samples = known_f0::make_speech(c).samples;
    // Whole frames, so that the second utterance's frames fall on the same
    // samples in both analyses.
    samples.resize((samples.size() + frame_length - 1) / frame_length * frame_length, 0);
    return samples;
}

std::vector<tracked_frame> contour(const std::vector<std::int16_t>& samples, int min_pitch, int max_pitch) {
    analysis_condition_record condition;
    condition.sample_freq = rate;
    condition.min_pitch = static_cast<std::int16_t>(min_pitch);
    condition.max_pitch = static_cast<std::int16_t>(max_pitch);
    condition.frame_length = frame_length;
    // 960 samples, which is six frames and three periods of the 50 Hz floor the test passes.
    condition.window_length = static_cast<std::int16_t>(rate * 6 / 100);
    condition.ampl_thres = 30;
    condition.lpc_order = 14;
    // Built on the first call and reused by later ones, so the comparison also relies on one
    // contour leaving nothing behind for the next.
    static classic_observer observer;
    const long count = static_cast<long>(samples.size());
    const int frames = known_f0::classic_frame_count(count, condition.frame_length, condition.window_length);
    return track_whole(observer, condition, samples.data(), count, frames);
}

TEST(SpeakerChange, SecondUtteranceIsTrackedAsItIsAlone) {
    using known_f0::voice;
    const struct {
        const char* order;
        voice first, second;
        double first_low, first_high, second_low, second_high;
    } cases[] = {
        {"male-female", voice::male, voice::female, 0, 0, 0, 0},
        {"female-male", voice::female, voice::male, 0, 0, 0, 0},
        {"adult-child", voice::male, voice::child, 0, 0, 0, 0},
        {"low-high", voice::male, voice::child, 55, 85, 350, 600},
    };
    for (const auto& c : cases)
        for (std::uint32_t seed : {3u, 8u}) {
            const std::vector<std::int16_t> first = utterance(c.first, seed, c.first_low, c.first_high);
            const std::vector<std::int16_t> second = utterance(c.second, seed + 100, c.second_low, c.second_high);
            std::vector<std::int16_t> both = first;
            both.insert(both.end(), second.begin(), second.end());
            // Both analyses take the same range, wide enough for the lowest (55 Hz) and highest
            // (600 Hz) limits in the cases.
            const std::vector<tracked_frame> alone = contour(second, 50, 700);
            const std::vector<tracked_frame> after = contour(both, 50, 700);
            const std::size_t offset = first.size() / frame_length;
            // The loop's last index is offset + alone.size() - 2, so this bound keeps after[offset
            // + i] inside the vector.
            ASSERT_GE(after.size(), offset + alone.size() - 1);
            int voiced = 0;
            // The windows of the first frames after the join still reach into the first utterance.
            // Writing i + 1 < size leaves out the last frame without wrapping when the contour is
            // empty.
            for (std::size_t i = 5; i + 1 < alone.size(); ++i) {
                const tracked_frame& a = alone[i];
                const tracked_frame& b = after[offset + i];
                voiced += a.voiced;
                // Stops the test on a mismatch, so the ratio below is only taken when both frames
                // are voiced.
                ASSERT_EQ(a.voiced, b.voiced) << c.order << " seed " << seed << " frame " << i;
                if (a.voiced) {
                    // The tolerance is in octaves: 0.01 is about 0.7 %, so 200 Hz may become
                    // roughly 198.6 to 201.4 Hz.
                    EXPECT_NEAR(std::log2(b.f0 / a.f0), 0.0, 0.01) << c.order << " seed " << seed << " frame " << i;
                }
            }
            // Two contours with no voiced frames would agree trivially; with 250 frames at least
            // 84 must be voiced.
            EXPECT_GT(voiced, static_cast<int>(alone.size()) / 3) << c.order;
        }
}

}  // namespace
