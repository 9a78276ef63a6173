// The measuring tools of the tracked method: the known-F0 generator (its
// determinism, SNR and truth) and the classic framing that the truth and the
// adapter share.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "support/analysis_fixture.hpp"
#include "support/classic_observation.hpp"
#include "support/known_f0_speech.hpp"

namespace {

// Every call uses the same seed, speaker, rate and length, so two recordings that differ only in
// noise kind or SNR can be compared sample by sample.
known_f0::conditions some_conditions(known_f0::noise n = known_f0::noise::none, double snr = 20) {
    known_f0::conditions c;
    c.sample_freq = 10000;
    c.speaker = known_f0::voice::female;
    c.noise_kind = n;
    c.snr_db = snr;
    c.seed = 42;
    c.seconds = 3;
    return c;
}

// Babble is asked for so that equality covers the noise as well as the speech; changing the seed
// alone must then change the samples.
TEST(KnownF0Speech, SameConditionsSameSamplesOtherSeedOtherUtterance) {
    const known_f0::recording a = known_f0::make_speech(some_conditions(known_f0::noise::babble));
    const known_f0::recording b = known_f0::make_speech(some_conditions(known_f0::noise::babble));
    EXPECT_EQ(a.samples, b.samples);
    known_f0::conditions other = some_conditions(known_f0::noise::babble);
    other.seed = 43;
    EXPECT_NE(known_f0::make_speech(other).samples, a.samples);
}

TEST(KnownF0Speech, NoiseIsAddedAtTheRequestedSnr) {
    for (known_f0::noise n : {known_f0::noise::white, known_f0::noise::babble})
        for (double snr : {20.0, 10.0, 5.0}) {
            // The clean recording must hold the same utterance as the noisy one, since the noise
            // is recovered below as their difference.
            const known_f0::recording clean = known_f0::make_speech(some_conditions());
            const known_f0::recording noisy = known_f0::make_speech(some_conditions(n, snr));
            ASSERT_EQ(clean.samples.size(), noisy.samples.size());
            double speech = 0, noise = 0;
            long active = 0;
            for (std::size_t i = 0; i < clean.samples.size(); ++i) {
                const double t = static_cast<double>(i) / clean.sample_freq;
                // Stretches are half-open, so a sample on a boundary belongs to the later one; a
                // sample in silence, or in no stretch, stays out of the speech power.
                bool in_speech = false;
                for (const known_f0::stretch& s : clean.plan)
                    if (t >= s.start && t < s.end) in_speech = s.kind != known_f0::stretch_kind::silence;
                const double d = noisy.samples[i] - clean.samples[i];
                // Noise is summed over every sample, silences included, while speech is summed
                // over active samples only, hence the two different divisors below. Dividing the
                // speech by the whole length would lower the measured SNR by the share of silence.
                noise += d * d;
                if (in_speech) {
                    speech += static_cast<double>(clean.samples[i]) * clean.samples[i];
                    ++active;
                }
            }
            const double measured = 10 * std::log10((speech / active) / (noise / clean.samples.size()));
            // Half a decibel is about 12 percent in power: at 20 dB the speech power may be
            // roughly 89 to 112 times that of the noise.
            EXPECT_NEAR(measured, snr, 0.5) << known_f0::noise_name(n);
        }
}

TEST(KnownF0Speech, PlanCoversTheUtteranceAndTruthFollowsIt) {
    const known_f0::recording r = known_f0::make_speech(some_conditions());
    ASSERT_FALSE(r.plan.empty());
    EXPECT_EQ(r.plan.front().start, 0.0);
    EXPECT_EQ(r.plan.front().kind, known_f0::stretch_kind::silence);
    int voiced = 0;
    for (std::size_t k = 0; k < r.plan.size(); ++k) {
        const known_f0::stretch& s = r.plan[k];
        // Exact equality: a stretch begins at the very value its predecessor ended on, so the plan
        // has neither gaps nor overlaps.
        if (k > 0) {
            EXPECT_EQ(s.start, r.plan[k - 1].end);
        }
        // The truth reads 0 wherever there is no voicing, and it is sampled at the middle to stay
        // clear of the boundaries.
        if (s.kind != known_f0::stretch_kind::voiced) {
            EXPECT_EQ(known_f0::true_f0_at(r.plan, (s.start + s.end) / 2), 0.0);
            continue;
        }
        ++voiced;
        const double middle = known_f0::true_f0_at(r.plan, (s.start + s.end) / 2);
        // The bounds are 165 and 320 Hz widened by 80 cents on either side, about 157.6 to 335.1
        // Hz. At the start of the stretch no such room is given: the truth must equal f0_start up
        // to rounding.
        EXPECT_GE(middle, 165 * std::exp2(-80 / 1200.0));
        EXPECT_LE(middle, 320 * std::exp2(80 / 1200.0));
        EXPECT_NEAR(known_f0::true_f0_at(r.plan, s.start), s.f0_start, 1e-9);
    }
    EXPECT_GE(voiced, 2);
    // The cast truncates, so a fraction of a sample at the end of the plan is dropped.
    EXPECT_EQ(r.samples.size(), static_cast<std::size_t>(r.plan.back().end * r.sample_freq));
}

// Frame i's window ends after (i + 1 + lead_frames) frames: the frame count
// and the window the adapter analyses agree with the truth's centres.
TEST(ClassicFraming, FrameCountWindowAndCentre) {
    // 100-sample frames, 400-sample window: lead_frames 2.
    EXPECT_EQ(known_f0::classic_frame_count(1000, 100, 400), 9);   // the 11th read is short: frame 8
    // The extra 50 samples do not fill an eleventh frame, so the 11th read is still the short one;
    // with 1100 samples it becomes the 12th, giving one frame more. A recording shorter than one
    // frame still counts as 1.
    EXPECT_EQ(known_f0::classic_frame_count(1050, 100, 400), 9);
    EXPECT_EQ(known_f0::classic_frame_count(1100, 100, 400), 10);
    EXPECT_EQ(known_f0::classic_frame_count(50, 100, 400), 1);
    EXPECT_EQ(known_f0::classic_frame_count(1000, 100, 250), 10);  // lead_frames 1

    // A plan voiced from 0.1 s to 0.2 s at 10000 Hz: frame i's centre is
    // sample (i + 1) * 100 - 0.5, so frames 1 to 9 hold 0.1 s <= t < 0.2 s...
    const std::vector<known_f0::stretch> plan = {{known_f0::stretch_kind::silence, 0.0, 0.1, 0, 0, 0, 0, 0},
                                                 {known_f0::stretch_kind::voiced, 0.1, 0.2, 150, 150, 0, 0, 0},
                                                 {known_f0::stretch_kind::silence, 0.2, 1.0, 0, 0, 0, 0, 0}};
    const std::vector<known_f0::frame_truth> truth = known_f0::frame_truth_of(plan, 10000, 100, 400, 30);
    for (int i = 0; i < 30; ++i) {
        // The window ends before sample (i + 3) * 100 and its middle falls between two samples,
        // hence the 0.5. Frame 0 is centred on 99.5, which is 0.00995 s.
        const double centre = ((i + 3) * 100 - 200 - 0.5) / 10000.0;
        EXPECT_EQ(truth[i].voiced, centre >= 0.1 && centre < 0.2) << i;
        if (truth[i].voiced) {
            EXPECT_NEAR(truth[i].f0, 150, 1e-9);
        }
    }
    // Both edges of the voiced stretch: frame 9 is centred on sample 999.5, just short of 1000,
    // and frame 10 on 1099.5; frame 19 lies at 1999.5, still before 2000, and frame 20 at 2099.5.
    EXPECT_FALSE(truth[9].voiced);
    EXPECT_TRUE(truth[10].voiced);
    EXPECT_TRUE(truth[19].voiced);
    EXPECT_FALSE(truth[20].voiced);

    // ...and the adapter analyses the samples [(i + 3) * 100 - 400, (i + 3) * 100).
    std::vector<std::int16_t> ramp(1000);
    // Sample n holds n + 1, so each window value tells its own position and 0 can only mean a
    // place outside the recording.
    std::iota(ramp.begin(), ramp.end(), std::int16_t{1});
    static classic_observer observer;
    analysis_condition_record condition = conditions(10000, 80, 500, 400, 12);
    condition.ampl_thres = 32767;   // nothing analysed: the framing alone
    start_classic_observer(observer, condition);
    // Frame 0 begins 100 samples before the recording and frame 8 ends 100 after it; frames 1 and
    // 5 lie wholly inside. The gaps between the indices require the observer to give the right
    // window without having seen the frames between.
    for (long i : {0L, 1L, 5L, 8L}) {
        const classic_frame f = observe_classic_frame(observer, ramp.data(), 1000, i);
        EXPECT_FALSE(observer.pipeline.observation.analysed);
        for (int k = 0; k < 400; ++k) {
            const long n = (i + 3) * 100 - 400 + k;
            ASSERT_EQ(observer.window[k], n >= 0 && n < 1000 ? n + 1 : 0) << "frame " << i << " position " << k;
        }
        // Ampl is the level of the newest frame, samples [(i + 2) * 100, (i + 3) * 100).
        double sum = 0;
        for (long n = (i + 2) * 100; n < (i + 3) * 100; ++n) sum += n < 1000 ? double(n + 1) * (n + 1) : 0.0;
        // Root mean square rounded to nearest: frame 0 covers values 201 to 300, whose level
        // 252.16 gives 252. For frame 8 the newest 100 samples all lie past the end, so the level
        // is 0.
        EXPECT_EQ(f.Ampl, static_cast<std::int32_t>(std::sqrt(sum / 100) + 0.5)) << i;
    }
}

}  // namespace
