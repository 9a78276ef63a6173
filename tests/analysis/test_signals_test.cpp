// The tracked method on the first signals a user tries: a steady periodic
// sound inside the range (pulse trains whose narrow peaks fall between
// lags among them) is voiced at its frequency in every frame whose window
// lies in it, however long it lasts; a background with no period
// inside the range (noise falling with frequency, rumble, a slow drift,
// mains hum whose fundamental lies below the floor) gives no voiced frame;
// creak and the quiet, low ends of phrases are voiced.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/tracked_range.hpp"
#include "support/classic_observation.hpp"
#include "support/known_f0_speech.hpp"
#include "support/speech_generator.hpp"

namespace {

struct range {
    int min_pitch, max_pitch;
};

std::vector<std::int16_t> scaled(const std::vector<double>& wave, double peak_level) {
    double peak = 0;
    for (double x : wave) peak = std::max(peak, std::fabs(x));
    std::vector<std::int16_t> out(wave.size());
    speech_generator::noise_source dither(5);
    for (std::size_t n = 0; n < wave.size(); ++n)
        out[n] = static_cast<std::int16_t>(std::lround(wave[n] / peak * peak_level + 1.5 * dither.next()));
    return out;
}

// The tracked contour, window three periods of the lowest pitch (at least
// 40 ms, at most the window's capacity), gate 30.
std::vector<tracked_frame> contour(const std::vector<std::int16_t>& samples, int rate, range r, int& window_length) {
    analysis_condition_record condition;
    condition.sample_freq = static_cast<std::int16_t>(rate);
    condition.min_pitch = static_cast<std::int16_t>(r.min_pitch);
    condition.max_pitch = static_cast<std::int16_t>(r.max_pitch);
    condition.frame_length = static_cast<std::int16_t>(rate / 100);
    window_length = tracked_window_length(rate, r.min_pitch, rate * 4 / 100);
    condition.window_length = static_cast<std::int16_t>(window_length);
    condition.ampl_thres = 30;
    condition.lpc_order = static_cast<std::int16_t>(rate <= 10000 ? 12 : 14);
    static classic_observer observer;
    const long count = static_cast<long>(samples.size());
    const int frames = known_f0::classic_frame_count(count, condition.frame_length, condition.window_length);
    return track_whole(observer, condition, samples.data(), count, frames);
}

TEST(TestSignals, SteadyPeriodicSoundsAreVoicedAtTheirFrequencyInEveryFrame) {
    using speech_generator::test_wave;
    const struct {
        test_wave kind;
        int rate;
        double f0;
        range r;
    } cases[] = {
        {test_wave::sine, 16000, 60, {50, 1100}},   {test_wave::sine, 16000, 120, {80, 500}},
        {test_wave::sine, 10000, 257, {50, 1100}},  {test_wave::sine, 16000, 440, {80, 500}},
        {test_wave::sine, 10000, 966, {50, 1100}},  {test_wave::sawtooth, 16000, 150, {50, 1100}},
        {test_wave::square, 10000, 649, {50, 1100}}, {test_wave::pulses, 16000, 200, {80, 500}},
        {test_wave::sine, 16000, 60, {50, 500}},    // mains hum with a floor below it
        // Pulse trains whose peaks of the signal curve are little wider
        // than a lag and fall between whole lags: the period's multiples
        // that fall near whole lags must not outrank it.
        {test_wave::pulses, 16000, 912, {50, 1100}}, {test_wave::pulses, 10000, 934, {50, 1100}},
        {test_wave::pulses, 16000, 1000, {50, 1100}}, {test_wave::pulses, 10000, 1000, {50, 1100}},
    };
    for (const auto& c : cases) {
        // 3 s without a pause: past the first 1.8 s the sound is its own noise floor.
        const std::vector<std::int16_t> samples = scaled(speech_generator::periodic_wave(c.kind, c.rate, c.f0, 3 * c.rate), 8000);
        int window_length = 0;
        const std::vector<tracked_frame> frames = contour(samples, c.rate, c.r, window_length);
        const int first = window_length / (c.rate / 100) + 1;   // the first frame whose window lies in the sound
        int off = 0;
        for (int i = first; i + first < static_cast<int>(frames.size()); ++i) {
            const tracked_frame& f = frames[i];
            if (!f.voiced || std::fabs(1200 * std::log2(f.f0 / c.f0)) > 5) ++off;
        }
        EXPECT_EQ(off, 0) << static_cast<int>(c.kind) << " at " << c.f0 << " Hz, " << c.rate << " Hz";
    }
}

TEST(TestSignals, BackgroundsWithoutAPeriodInTheRangeAreUnvoiced) {
    const int rate = 16000;
    const long count = 3L * rate;
    // Pink noise still has a few chance peaks with a dip before them
    // (about 1.5 % of its frames): bounded at 2 %, the others at 1 %.
    const struct {
        const char* name;
        std::vector<double> wave;
        int percent;
    } cases[] = {
        {"pink noise", speech_generator::coloured_noise(false, rate, count, 3), 2},
        {"brown noise", speech_generator::coloured_noise(true, rate, count, 3), 1},
        {"rumble below 30 Hz", speech_generator::rumble(rate, 30, count, 3), 1},
        {"a 2 Hz drift", speech_generator::periodic_wave(speech_generator::test_wave::sine, rate, 2, count), 1},
        {"50 Hz hum with harmonics", speech_generator::hum(rate, 50, 8, count), 1},
        {"clicks", speech_generator::clicks(rate, 20, count, 3), 1},
    };
    for (const auto& c : cases) {
        int window_length = 0;
        const std::vector<tracked_frame> frames = contour(scaled(c.wave, 6000), rate, {80, 500}, window_length);
        int voiced = 0;
        for (const tracked_frame& f : frames) voiced += f.voiced;
        EXPECT_LE(voiced, static_cast<int>(frames.size()) * c.percent / 100) << c.name << ": " << voiced << " of " << frames.size();
    }
}

// Pink noise's frames rise to a few times its floor by chance, where the
// correction of voiced strengths for white-like noise would double a chance
// peak: a peak its neighbours do not hold up is not corrected. Over twelve
// recordings at each rate about 1.4 % of the frames stay voiced (2.7 % with
// every peak corrected): bounded at 2 %.
TEST(TestSignals, PinkNoiseChancePeaksStayUnvoiced) {
    int voiced = 0, total = 0;
    for (const int rate : {10000, 16000})
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            int window_length = 0;
            const std::vector<double> wave = speech_generator::coloured_noise(false, rate, 3L * rate, seed);
            const std::vector<tracked_frame> frames = contour(scaled(wave, 6000), rate, {80, 500}, window_length);
            for (const tracked_frame& f : frames) voiced += f.voiced;
            total += static_cast<int>(frames.size());
        }
    EXPECT_LE(voiced, total * 2 / 100) << voiced << " of " << total;
}

// Creak: low, irregular periods (each within 12 % of a glide through
// 35-70 Hz, every other one 15 % longer) among the formants' ringing,
// whose short-lag peaks are there in every frame. With a floor of 30 Hz
// three in four voiced frames are tracked at their own period's F0 (within 20 %),
// not at the ringing's nor unvoiced.
TEST(TestSignals, CreakIsVoicedAtItsLocalF0) {
    for (const int rate : {10000, 16000})
        for (const std::uint32_t seed : {3u, 8u}) {
            std::vector<long> pulses;
            const long pause = 3 * rate / 10;
            std::vector<double> wave(static_cast<std::size_t>(pause), 0.0);
            const std::vector<double> creak = speech_generator::creak(rate, 35, 70, rate, seed, pulses);
            wave.insert(wave.end(), creak.begin(), creak.end());
            wave.resize(wave.size() + static_cast<std::size_t>(pause), 0.0);
            std::vector<known_f0::stretch> plan;
            for (std::size_t p = 0; p + 1 < pulses.size(); ++p) {
                const double f0 = static_cast<double>(rate) / static_cast<double>(pulses[p + 1] - pulses[p]);
                plan.push_back({known_f0::stretch_kind::voiced, static_cast<double>(pause + pulses[p]) / rate,
                                static_cast<double>(pause + pulses[p + 1]) / rate, f0, f0, 0, 0, 0});
            }
            int window_length = 0;
            const std::vector<tracked_frame> frames = contour(scaled(wave, 8000), rate, {30, 500}, window_length);
            const std::vector<known_f0::frame_truth> truth = known_f0::frame_truth_of(
                plan, rate, rate / 100, window_length, static_cast<int>(frames.size()));
            int voiced = 0, right = 0;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (!truth[i].voiced) continue;
                ++voiced;
                right += frames[i].voiced && std::fabs(frames[i].f0 / truth[i].f0 - 1) <= 0.2;
            }
            EXPECT_GE(right, voiced * 3 / 4) << rate << " Hz, seed " << seed << ": " << right << " of " << voiced;
        }
}

// A low stretch well below a phrase's loud frames (a male reader's falling
// ends, 80-100 Hz, 18 dB down) is voice, not background: in a clean
// utterance whose level drops by 18 dB for every other 0.3 s, two in three
// of the quiet parts' voiced frames are voiced at their F0 (the level term
// is full only 30 dB down).
TEST(TestSignals, QuietLowStretchesAfterLoudOnesAreVoiced) {
    for (const int rate : {10000, 16000})
        for (const std::uint32_t seed : {4u, 9u}) {
            known_f0::conditions c;
            c.sample_freq = rate;
            c.seed = seed;
            c.seconds = 3;
            c.f0_low = 80;
            c.f0_high = 100;
            known_f0::recording speech = known_f0::make_speech(c);
            const long part = 3 * rate / 10;
            const double down = std::pow(10.0, -18.0 / 20.0);
            for (std::size_t n = 0; n < speech.samples.size(); ++n)
                if ((static_cast<long>(n) / part) % 2 == 1)
                    speech.samples[n] = static_cast<std::int16_t>(std::lround(speech.samples[n] * down));
            int window_length = 0;
            const std::vector<tracked_frame> frames = contour(speech.samples, rate, {80, 500}, window_length);
            const std::vector<known_f0::frame_truth> truth = known_f0::frame_truth_of(
                speech.plan, rate, rate / 100, window_length, static_cast<int>(frames.size()));
            int voiced = 0, right = 0;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                // The frame's window within a quiet part (the window of frame
                // i ends lead frames after it: known_f0_speech.hpp).
                const int frame_length = rate / 100, lead = (window_length / frame_length) / 2;
                const long last = static_cast<long>(i + 1 + lead) * frame_length - 1, first = last + 1 - window_length;
                if (!truth[i].voiced || first / part != last / part || (first / part) % 2 == 0) continue;
                ++voiced;
                right += frames[i].voiced && std::fabs(frames[i].f0 / truth[i].f0 - 1) <= 0.2;
            }
            EXPECT_GE(right, voiced * 2 / 3) << rate << " Hz, seed " << seed << ": " << right << " of " << voiced;
        }
}

}  // namespace
