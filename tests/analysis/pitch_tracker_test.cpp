// The tracked method: peak refinement, candidates from a hand-made
// correlation curve, the best path through hand-made candidate tables
// (checked against a whole-table Viterbi), and its accuracy on a small set
// of known-F0 recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/frame_observer.hpp"
#include "analysis/pitch_candidates.hpp"
#include "analysis/pitch_estimator.hpp"
#include "analysis/pitch_tracker.hpp"
#include "analysis/tracked_range.hpp"
#include "support/analysis_fixture.hpp"
#include "support/classic_observation.hpp"
#include "support/kernel_paths.hpp"
#include "support/known_f0_speech.hpp"
#include "support/speech_generator.hpp"

namespace {

// ---- refine_peak ----

TEST(RefinePeak, FindsTheVertexOfASampledParabola) {
    struct parabola {
        double vertex, top;
    };
    for (const parabola p : {parabola{0.0, 0.8}, parabola{0.3, 0.6}, parabola{-0.45, 0.9}, parabola{0.1, 1.2}}) {
        auto at = [&](double x) { return static_cast<float>(p.top - 0.7 * (x - p.vertex) * (x - p.vertex)); };
        const refined_peak r = refine_peak(at(-1), at(0), at(1));
        EXPECT_NEAR(r.offset, p.vertex, 1e-5) << p.vertex;
        EXPECT_NEAR(r.value, p.top, 1e-5) << p.vertex;
    }
}

TEST(RefinePeak, FlatTopStaysAtTheSampleAndOffsetsAreBounded) {
    const refined_peak flat = refine_peak(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(flat.offset, 0.0f);
    EXPECT_EQ(flat.value, 0.5f);
    // A plateau to the right: the parabola's vertex lies half a lag over.
    const refined_peak shoulder = refine_peak(0.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(shoulder.offset, 0.5f);
}

// ---- extract_candidates ----

struct curve {
    int min_lag, max_lag;
    std::vector<float> values;
    curve(int low, int high) : min_lag(low), max_lag(high), values(static_cast<std::size_t>(high - low + 1), 0.0f) {}
    // A smooth bump of height top at a fractional lag.
    void bump(double lag, double top, double width = 3.0) {
        for (int L = min_lag; L <= max_lag; ++L) {
            const double d = (L - lag) / width;
            const double v = top * std::exp(-d * d);
            float& slot = values[static_cast<std::size_t>(L - min_lag)];
            if (v > slot) slot = static_cast<float>(v);
        }
    }
    frame_observation observation(std::int32_t Ampl = 1000) const {
        frame_observation o;
        o.Ampl = Ampl;
        o.analysed = true;
        o.vvv = 1.0f;
        o.min_lag = min_lag;
        o.max_lag = max_lag;
        o.residual_corr = values.data();   // no signal curve: C alone
        return o;
    }
};

TEST(ExtractCandidates, PeaksStrongestFirstAtFractionalLags) {
    curve c(20, 200);
    c.bump(57.3, 0.7);
    c.bump(114.6, 0.75);
    c.bump(171.9, 0.4);
    frame_candidates out;
    const tracker_parameters parameters;
    extract_candidates(c.observation(), parameters, 10000, out);
    ASSERT_EQ(out.voiced_count, 3);
    EXPECT_NEAR(out.voiced[0].lag, 114.6, 0.05);
    EXPECT_NEAR(out.voiced[1].lag, 57.3, 0.05);
    EXPECT_NEAR(out.voiced[2].lag, 171.9, 0.05);
    EXPECT_NEAR(out.voiced[1].f0, 10000 / 57.3, 0.2);
    EXPECT_NEAR(out.voiced[0].strength, 0.75, 0.01);
    // The lag cost counts from the strongest peak: the shorter peak is
    // cheaper than its strength alone, the longer one dearer.
    EXPECT_NEAR(out.voiced[0].cost, -out.voiced[0].strength, 1e-6);
    EXPECT_LT(out.voiced[1].cost, -out.voiced[1].strength);
    EXPECT_GT(out.voiced[2].cost, -out.voiced[2].strength);
    EXPECT_FLOAT_EQ(out.unvoiced_strength, parameters.voicing_threshold);
    EXPECT_FLOAT_EQ(out.unvoiced_cost, -out.unvoiced_strength);
}

TEST(ExtractCandidates, FindsPeaksAnywhereInTheRangeAndEqualOnesShorterLagFirst) {
    // Equal spikes one lag wide, near both ends of the range and on either
    // side of each 64 lags; the curve rises into both ends (no peak there).
    for (const int lags : {5, 66, 129, 640}) {
        for (const std::vector<int>& places : {std::vector<int>{3, 63, 127, 191}, std::vector<int>{2, 64, 128, 192}}) {
            curve c(20, 20 + lags - 1);
            std::vector<int> spikes;
            for (const int i : places)
                if (i < lags - 4) spikes.push_back(i);
            spikes.push_back(lags - 3);
            for (const int i : spikes) c.values[static_cast<std::size_t>(i)] = 0.5f;
            c.values.front() = c.values.back() = 0.9f;
            frame_candidates out;
            extract_candidates(c.observation(), tracker_parameters{}, 10000, out);
            ASSERT_EQ(out.voiced_count, static_cast<int>(spikes.size())) << lags;
            for (std::size_t k = 0; k < spikes.size(); ++k) {
                EXPECT_EQ(out.voiced[k].lag, static_cast<float>(20 + spikes[k])) << lags << " " << k;
                EXPECT_EQ(out.voiced[k].strength, 0.5f);
            }
        }
    }
}

TEST(ExtractCandidates, KeepsTheStrongestWithinTheLimitAndSkipsWeakPeaksAndEdges) {
    curve c(20, 400);
    for (int k = 0; k < 14; ++k) c.bump(30 + 25 * k, 0.2 + 0.05 * k, 2.0);
    c.values.front() = 0.99f;   // rising into the range's ends: no peak
    c.values.back() = 0.99f;
    frame_candidates out;
    tracker_parameters parameters;
    parameters.peak_floor = 0.3f;
    extract_candidates(c.observation(), parameters, 16000, out);
    ASSERT_EQ(out.voiced_count, max_voiced_candidates);
    for (int k = 0; k < out.voiced_count; ++k) {
        EXPECT_NEAR(out.voiced[k].strength, 0.2 + 0.05 * (13 - k), 1e-3) << k;
        EXPECT_GE(out.voiced[k].strength, parameters.peak_floor);
    }
}

TEST(ExtractCandidates, QuietFrameIsOnlyUnvoiced) {
    curve c(20, 200);
    c.bump(80, 0.9);
    frame_observation o = c.observation();
    o.analysed = false;
    frame_candidates out;
    extract_candidates(o, tracker_parameters{}, 10000, out);
    EXPECT_EQ(out.voiced_count, 0);
    EXPECT_GT(out.unvoiced_strength, 0.0f);
}

TEST(ExtractCandidates, FrameNearTheNoiseFloorLeansUnvoiced) {
    curve c(20, 200);
    c.bump(80, 0.6);
    tracker_parameters p;
    p.floor_weight = 0.4f;
    p.floor_margin_db = 2.0f;
    struct row {
        float noise_share, extra;
    };
    // Energy at the floor, 1 dB over it, at the margin and beyond, or no
    // floor known.
    for (const row r : {row{1.0f, 0.4f}, row{0.794328f, 0.2f}, row{0.630957f, 0.0f}, row{0.1f, 0.0f}, row{0.0f, 0.0f}}) {
        frame_observation o = c.observation();
        o.noise_share = r.noise_share;
        frame_candidates out;
        extract_candidates(o, p, 10000, out);
        EXPECT_NEAR(out.unvoiced_strength, p.voicing_threshold + r.extra, 1e-4) << r.noise_share;
        EXPECT_EQ(out.voiced_count, 1);   // the voiced candidates stay as they are
        EXPECT_NEAR(out.voiced[0].strength, 0.6, 0.01);
    }
}

TEST(ExtractCandidates, HarmonicConsistencyFavoursThePeakItsMultiplesRepeat) {
    // A voice of period 50 (its peaks repeat at 100 and 150) and a slightly
    // higher chance peak at 67 that nothing repeats (134 is between the
    // voice's peaks, 201 out of range), in both curves.
    curve c(20, 200);
    for (const double lag : {50.0, 100.0, 150.0}) c.bump(lag, 0.6);
    c.bump(67.0, 0.62);
    const std::vector<float> unit_gain(c.values.size(), 1.0f);
    frame_observation o = c.observation();
    o.norm_autocorr = c.values.data();
    o.inverse_ww_squared = unit_gain.data();
    tracker_parameters p;
    p.harmonic_weight = 0.0f;
    frame_candidates plain, harmonic;
    extract_candidates(o, p, 10000, plain);
    ASSERT_GE(plain.voiced_count, 1);
    EXPECT_NEAR(plain.voiced[0].lag, 67.0, 0.05);
    p.harmonic_weight = 0.15f;
    p.harmonic_multiples = 2;
    extract_candidates(o, p, 10000, harmonic);
    ASSERT_EQ(harmonic.voiced_count, plain.voiced_count);
    EXPECT_NEAR(harmonic.voiced[0].lag, 50.0, 0.05);
    EXPECT_NEAR(harmonic.voiced[0].strength, 0.6, 1e-3);   // its multiples are as high as it
    auto strength_at = [&](double lag) {
        for (int k = 0; k < harmonic.voiced_count; ++k)
            if (std::fabs(harmonic.voiced[k].lag - lag) < 0.1) return harmonic.voiced[k].strength;
        return -1.0f;
    };
    EXPECT_NEAR(strength_at(67.0), 0.62 * 0.85, 0.01);   // drawn towards nothing
    EXPECT_NEAR(strength_at(150.0), 0.6, 1e-3);         // no multiple in range: as it was
}

TEST(ExtractCandidates, IllConditionedResidualCurveLeavesTheSignalCurveAlone) {
    // A prediction error near 0 blows the residual curve up far beyond any
    // correlation (here to 5 at lag 80); the signal curve still holds the
    // voice at lag 57. Under the limit the residual curve takes its share.
    curve residual(20, 200), signal(20, 200);
    signal.bump(57.0, 0.8);
    const std::vector<float> unit_gain(signal.values.size(), 1.0f);
    struct limit_case {
        float residual_top;
        double lag;
    };
    for (const limit_case l : {limit_case{5.0f, 57.0}, limit_case{1.4f, 80.0}}) {
        curve r = residual;
        r.bump(80.0, l.residual_top);
        frame_observation o = r.observation();
        o.norm_autocorr = signal.values.data();
        o.inverse_ww_squared = unit_gain.data();
        o.C_MAX = l.residual_top;   // vvv 1
        frame_candidates out;
        extract_candidates(o, tracker_parameters{}, 10000, out);
        ASSERT_GE(out.voiced_count, 1) << l.residual_top;
        EXPECT_NEAR(out.voiced[0].lag, l.lag, 0.05) << l.residual_top;
    }
}

TEST(ExtractCandidates, NoisyFrameReportsTheSignalCurvesLagAndPathKeepsTheBlends) {
    // The residual curve's peak at 60.3, the signal curve's at 59.8: the path
    // goes by the blend's lag always; the lag reported is the blend's in a
    // frame without noise, the signal curve's once the noise share reaches
    // signal_lag_share, and in proportion between.
    curve residual(20, 200), signal(20, 200);
    residual.bump(60.3, 0.7, 2.0);
    signal.bump(59.8, 0.7, 4.0);
    const std::vector<float> unit_gain(signal.values.size(), 1.0f);
    frame_observation o = residual.observation();
    o.norm_autocorr = signal.values.data();
    o.inverse_ww_squared = unit_gain.data();
    o.C_MAX = 0.7f;
    tracker_parameters p;
    p.harmonic_weight = 0.0f;
    frame_candidates clean;
    extract_candidates(o, p, 10000, clean);
    ASSERT_EQ(clean.voiced_count, 1);
    const float blend_lag = clean.voiced[0].lag;
    EXPECT_GT(blend_lag, 59.9f);
    // The blend's peak lies at lag 60; S's parabola through lags 59 to 61.
    const float own = 60.0f + refine_peak(signal.values[59 - 20], signal.values[60 - 20], signal.values[61 - 20]).offset;
    EXPECT_NEAR(own, 59.8f, 0.05f);
    struct share_case {
        float noise_share, weight;   // weight: how far the reported lag moves to the signal curve's
    };
    for (const share_case c : {share_case{0.0f, 0.0f}, share_case{0.01f, 0.5f}, share_case{0.02f, 1.0f}, share_case{0.6f, 1.0f}}) {
        o.noise_share = c.noise_share;
        frame_candidates out;
        extract_candidates(o, p, 10000, out);
        ASSERT_EQ(out.voiced_count, 1) << c.noise_share;
        EXPECT_NEAR(out.voiced[0].lag, blend_lag + c.weight * (own - blend_lag), 1e-4) << c.noise_share;
        EXPECT_FLOAT_EQ(out.voiced[0].f0, 10000.0f / out.voiced[0].lag) << c.noise_share;
        EXPECT_FLOAT_EQ(out.voiced[0].log2_f0, clean.voiced[0].log2_f0) << c.noise_share;   // the path's
        EXPECT_FLOAT_EQ(out.voiced[0].strength, clean.voiced[0].strength) << c.noise_share;
    }
}

// ---- the noise floor ----

// Observes frames of the given window energies (0: below the gate) and
// returns each frame's noise share.
std::vector<float> noise_shares(const std::vector<float>& energies) {
    static pitch_estimator estimator;
    static frame_observer observer;
    const analysis_condition_record condition = conditions(10000, 80, 500, 400, 12);
    start_pitch_estimator(estimator, condition);
    start_frame_observer(observer, estimator, condition);
    std::vector<float> shares;
    for (std::size_t i = 0; i < energies.size(); ++i) {
        frame_result frame;
        frame.frame_number = static_cast<std::int64_t>(i) + 1;
        frame.analysed = energies[i] > 0.0f;
        frame.Ampl = frame.analysed ? 1000 : 0;
        estimator.frame_energy = energies[i];
        frame_observation observation;
        observe_frame(observer, estimator, static_cast<std::int64_t>(i), frame, observation);
        shares.push_back(observation.noise_share);
    }
    return shares;
}

TEST(NoiseFloor, IsTheLowestRecentEnergyAndForgetsOldDips) {
    const int span = noise_floor_blocks * noise_floor_block_frames;
    std::vector<float> energies(3 * span, 100.0f);
    energies[span] = 25.0f;   // a dip in the background
    const std::vector<float> shares = noise_shares(energies);
    EXPECT_FLOAT_EQ(shares[0], 1.0f);              // the first frame is its own floor
    EXPECT_FLOAT_EQ(shares[span - 1], 1.0f);
    EXPECT_FLOAT_EQ(shares[span], 1.0f);           // the dip frame: floor and energy alike
    EXPECT_FLOAT_EQ(shares[span + 1], 0.25f);      // after it, the floor is the dip
    EXPECT_FLOAT_EQ(shares[2 * span - 1], 0.25f);  // for as long as its block is remembered
    EXPECT_FLOAT_EQ(shares[2 * span + noise_floor_block_frames], 1.0f);   // then forgotten
    EXPECT_FLOAT_EQ(shares.back(), 1.0f);
}

TEST(NoiseFloor, FramesBelowTheGateLeaveNoFloor) {
    std::vector<float> energies(100, 400.0f);
    energies[30] = 0.0f;
    const std::vector<float> shares = noise_shares(energies);
    EXPECT_FLOAT_EQ(shares[29], 1.0f);
    EXPECT_FLOAT_EQ(shares[30], 0.0f);   // not analysed
    EXPECT_FLOAT_EQ(shares[31], 0.0f);   // a floor of 0: no share
}

TEST(TrackedGate, AnalysesTheLastFramesWhoseWindowCentreIsStillVoiced) {
    // 0.5 s of a 200 Hz tone, then silence: the classic gate reads the
    // newest frame, the tracked one also the window's centre (two frames
    // before it at a 40 ms window of 10 ms frames).
    analysis_condition_record condition = conditions(10000, 80, 500, 400, 12);
    condition.ampl_thres = 30;
    std::vector<std::int16_t> samples(10000, 0);
    for (int n = 0; n < 5000; ++n) samples[n] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 200 * n / 10000.0));
    static classic_observer observer;
    start_classic_observer(observer, condition);
    std::vector<long> extra;
    long classic_analysed = 0;
    const long frames = 95 - observer.lead_frames;
    for (long i = 0; i < frames; ++i) {
        const classic_frame classic = observe_classic_frame(observer, samples.data(), 10000, i);
        const frame_observation& observation = observer.pipeline.observation;
        classic_analysed += classic.analysed;
        if (!classic.analysed && observation.analysed) extra.push_back(i + observer.lead_frames);
        EXPECT_TRUE(!classic.analysed || observation.analysed) << i;
        // the classic frame as the classic method alone makes it
        EXPECT_EQ(classic.analysed, classic.Ampl > condition.ampl_thres) << i;
    }
    EXPECT_EQ(classic_analysed, 50 - observer.lead_frames);
    // Newest frames 50 and 51 (in the silence) with the centre at the end
    // of frame 49 and 50: the tone's level, then half of it in power.
    EXPECT_EQ(extra, (std::vector<long>{50, 51}));
}

// ---- the best path ----

// A candidate table: per frame, voiced (f0, strength) pairs and an
// unvoiced strength.
struct table_frame {
    std::vector<std::pair<float, float>> voiced;
    float unvoiced;
};

frame_candidates candidates_of(const table_frame& f) {
    frame_candidates c;
    c.level = 1000;
    c.voiced_count = static_cast<int>(f.voiced.size());
    for (int k = 0; k < c.voiced_count; ++k) {
        c.voiced[k].f0 = f.voiced[k].first;
        c.voiced[k].lag = 10000.0f / f.voiced[k].first;
        c.voiced[k].log2_f0 = std::log2(f.voiced[k].first);
        c.voiced[k].strength = f.voiced[k].second;
        c.voiced[k].cost = -f.voiced[k].second;
    }
    c.unvoiced_strength = f.unvoiced;
    c.unvoiced_cost = -f.unvoiced;
    return c;
}

// The tracker over the frames' candidates, every decided frame taken as it
// comes and the rest at the finish. in_place: each frame's candidates are
// filled into the tracker's own place for them, as the pipeline does,
// instead of pushed from a copy.
std::vector<tracked_frame> track_frames(const std::vector<frame_candidates>& frames, const tracker_parameters& p,
                                        std::int64_t* forced = nullptr, bool in_place = false) {
    static pitch_tracker tracker;
    start_pitch_tracker(tracker, p);
    std::vector<tracked_frame> out;
    tracked_frame f;
    for (const frame_candidates& c : frames) {
        if (in_place) {
            frame_candidates& next = next_frame_candidates(tracker);
            next = c;
            push_frame_candidates(tracker, next);
        } else {
            push_frame_candidates(tracker, c);
        }
        while (take_tracked_frame(tracker, f)) out.push_back(f);
    }
    finish_pitch_tracker(tracker);
    while (take_tracked_frame(tracker, f)) out.push_back(f);
    finish_pitch_tracker(tracker);   // a second finish changes nothing
    EXPECT_FALSE(take_tracked_frame(tracker, f));
    if (forced) *forced = tracker.forced_decisions;
    return out;
}

// The same over a candidate table.
std::vector<tracked_frame> track(const std::vector<table_frame>& table, const tracker_parameters& p,
                                 std::int64_t* forced = nullptr, bool in_place = false) {
    std::vector<frame_candidates> frames;
    frames.reserve(table.size());
    for (const table_frame& frame : table) frames.push_back(candidates_of(frame));
    return track_frames(frames, p, forced, in_place);
}

// The whole table at once: the same costs, every back pointer kept.
std::vector<float> whole_table_path(const std::vector<table_frame>& table, const tracker_parameters& p) {
    const std::size_t n = table.size();
    std::vector<std::vector<float>> cost(n);
    std::vector<std::vector<int>> back(n);
    auto f0_of = [&](std::size_t t, int s) { return s == 0 ? 0.0f : table[t].voiced[s - 1].first; };
    auto local = [&](std::size_t t, int s) { return s == 0 ? -table[t].unvoiced : -table[t].voiced[s - 1].second; };
    for (std::size_t t = 0; t < n; ++t) {
        const int states = 1 + static_cast<int>(table[t].voiced.size());
        cost[t].assign(states, 0.0f);
        back[t].assign(states, 0);
        for (int s = 0; s < states; ++s) {
            if (t == 0) {
                cost[t][s] = local(t, s);
                continue;
            }
            float best = 0;
            int from = -1;
            for (int i = 0; i < static_cast<int>(cost[t - 1].size()); ++i) {
                float c = cost[t - 1][i];
                if ((i == 0) != (s == 0)) c += p.voicing_switch_cost;
                else if (s != 0) {
                    const float jump = std::fabs(std::log2(f0_of(t, s)) - std::log2(f0_of(t - 1, i)));
                    c += p.octave_jump_cost * jump;
                    if (jump > 1.0f / 6.0f) c += p.large_jump_cost;
                }
                if (from < 0 || c < best) {
                    best = c;
                    from = i;
                }
            }
            cost[t][s] = best + local(t, s);
            back[t][s] = from;
        }
    }
    std::vector<float> path(n);
    int s = 0;
    for (int i = 1; i < static_cast<int>(cost[n - 1].size()); ++i)
        if (cost[n - 1][i] < cost[n - 1][s]) s = i;
    for (std::size_t t = n; t-- > 0;) {
        path[t] = f0_of(t, s);
        s = back[t][s];
    }
    return path;
}

TEST(PitchTracker, HoldsTheContourThroughAStrongerOctaveDownPeak) {
    std::vector<table_frame> table;
    for (int t = 0; t < 30; ++t) {
        const float f0 = 200.0f + t;
        table.push_back({{{f0, 0.7f}, {f0 / 2, t == 15 ? 0.8f : 0.5f}}, 0.14f});
    }
    const std::vector<tracked_frame> out = track(table, tracker_parameters{});
    ASSERT_EQ(out.size(), table.size());
    for (std::size_t t = 0; t < out.size(); ++t) {
        EXPECT_EQ(out[t].frame_index, static_cast<std::int64_t>(t));
        EXPECT_TRUE(out[t].voiced);
        EXPECT_FLOAT_EQ(out[t].f0, 200.0f + t) << t;
    }
}

TEST(PitchTracker, VoicingFollowsTheStrongerSideWithHysteresis) {
    tracker_parameters p;
    std::vector<table_frame> table;
    // Unvoiced, then voiced; one weak voiced frame in the middle stays
    // voiced (two switches would cost more), a lone strong blip in the
    // unvoiced part stays unvoiced.
    for (int t = 0; t < 20; ++t) table.push_back({{{150.0f, t == 8 ? 0.3f : 0.05f}}, 0.2f});
    for (int t = 0; t < 20; ++t) table.push_back({{{150.0f, t == 10 ? 0.1f : 0.6f}}, 0.2f});
    const std::vector<tracked_frame> out = track(table, p);
    ASSERT_EQ(out.size(), 40u);
    for (int t = 0; t < 20; ++t) EXPECT_FALSE(out[t].voiced) << t;
    for (int t = 20; t < 40; ++t) EXPECT_TRUE(out[t].voiced) << t;
    EXPECT_EQ(out[0].f0, 0.0f);
    EXPECT_FLOAT_EQ(out[8].strength, 0.2f + 0.0f);   // the unvoiced candidate's
}

TEST(PitchTracker, BackgroundBeforeTheFirstVoiceIsJudgedAgainstIt) {
    // Quiet periodic background, 30 dB below the voice that follows it:
    // voiced only when the loud level cannot see ahead.
    std::vector<frame_candidates> frames;
    const tracker_parameters plain;
    for (int t = 0; t < 40; ++t) {
        frame_candidates c = candidates_of({{{180.0f, 0.45f}}, 0.3f});
        c.level = t < 15 ? 30 : 1000;
        frames.push_back(c);
    }
    for (int lookahead : {0, 20}) {
        tracker_parameters p;
        p.level_lookahead_frames = lookahead;
        const std::vector<tracked_frame> out = track_frames(frames, p);
        ASSERT_EQ(out.size(), frames.size());
        EXPECT_EQ(out[0].voiced, lookahead == 0) << lookahead;
        EXPECT_EQ(out[10].voiced, lookahead == 0) << lookahead;
        EXPECT_TRUE(out[30].voiced) << lookahead;
    }
}

TEST(PitchTracker, WeakVoiceInAperiodicNoiseIsRaisedNotInBabble) {
    // Background at the floor, then a voice whose peaks noise has lowered
    // below the voicing threshold (20 % of its frames' energy is noise).
    // Raised only when the background's own peaks are weak.
    const tracker_parameters p;
    for (const float background_peak : {0.1f, 0.6f}) {
        std::vector<frame_candidates> frames;
        for (int t = 0; t < 100; ++t) {
            const bool voice = t >= 60;
            frame_candidates c = candidates_of({{{voice ? 200.0f : 310.0f, voice ? 0.22f : background_peak}}, voice ? 0.3f : 0.9f});
            c.noise_share = voice ? 0.2f : 0.95f;
            frames.push_back(c);
        }
        const std::vector<tracked_frame> out = track_frames(frames, p);
        ASSERT_EQ(out.size(), frames.size());
        const bool aperiodic = background_peak < p.aperiodic_background;
        EXPECT_FALSE(out[30].voiced);
        EXPECT_EQ(out[80].voiced, aperiodic) << background_peak;
        if (aperiodic) {
            EXPECT_FLOAT_EQ(out[80].f0, 200.0f);
            EXPECT_NEAR(out[80].strength, 0.22 / (1 - p.noise_per_floor * 0.2), 1e-5);
        }
    }
}

TEST(PitchTracker, VoicingThresholdFollowsAperiodicNoiseOnly) {
    // Background at the floor, then a voice whose peaks, 30 % of the frames'
    // energy being noise, the correction doubles from 0.12 to 0.24 (its
    // most): below the voicing threshold of 0.3, above it less the full
    // drop of 0.1. Voiced only with the drop and only while the background
    // is aperiodic; a voice with less noise (15 %: its peaks raised by
    // 1 / 0.7) gets half the drop.
    struct threshold_case {
        float background_peak, voice, share, drop;
        bool voiced;
    };
    for (const threshold_case c : {threshold_case{0.1f, 0.12f, 0.3f, 0.1f, true}, threshold_case{0.1f, 0.12f, 0.3f, 0.0f, false},
                                   threshold_case{0.6f, 0.25f, 0.3f, 0.1f, false},   // babble: neither raised nor lowered
                                   threshold_case{0.1f, 0.2f, 0.15f, 0.1f, true},    // 0.286 against 0.3 - 0.05
                                   threshold_case{0.1f, 0.17f, 0.15f, 0.1f, false}}) {   // 0.243
        tracker_parameters p;
        p.noise_threshold_drop = c.drop;
        std::vector<frame_candidates> frames;
        for (int t = 0; t < 100; ++t) {
            const bool voice = t >= 60;
            frame_candidates f = candidates_of({{{voice ? 200.0f : 310.0f, voice ? c.voice : c.background_peak}}, voice ? 0.3f : 0.9f});
            f.noise_share = voice ? c.share : 0.95f;
            frames.push_back(f);
        }
        const std::vector<tracked_frame> out = track_frames(frames, p);
        ASSERT_EQ(out.size(), frames.size());
        EXPECT_FALSE(out[30].voiced);
        EXPECT_EQ(out[80].voiced, c.voiced) << c.background_peak << " " << c.voice << " " << c.drop;
    }
}

TEST(PitchTracker, ShortVoicedStretchNearTheFloorOfAPeriodicBackgroundStaysUnvoiced) {
    // Ten frames of a middling 200 Hz peak 5 dB above the floor, amid
    // background frames at the floor: voiced, unless the background has
    // proved periodic, when the dearer switches and the wider floor margin
    // together leave it unvoiced. No background frames (a recording without
    // a floor) count as none proved.
    struct background_case {
        const char* what;
        float peak;          // strongest peak of the background frames
        float share;         // their noise share
        bool periodic_terms;
        bool voiced;
    };
    for (const background_case& b : {background_case{"aperiodic", 0.1f, 0.95f, true, true},
                                     background_case{"periodic", 0.6f, 0.95f, true, false},
                                     background_case{"periodic, terms off", 0.6f, 0.95f, false, true},
                                     background_case{"no floor", 0.6f, 0.0f, true, true}}) {
        tracker_parameters p;
        p.noise_per_floor = 0.0f;   // the strengths as given
        if (!b.periodic_terms) p.periodic_switch_cost = p.periodic_floor_weight = 0.0f;
        std::vector<frame_candidates> frames;
        for (int t = 0; t < 100; ++t) {
            const bool voice = t >= 60 && t < 70;
            frame_candidates c = candidates_of({{{voice ? 200.0f : 310.0f, voice ? 0.45f : b.peak}}, voice ? 0.3f : 0.9f});
            c.noise_share = voice ? (b.share > 0.0f ? 0.3f : 0.0f) : b.share;
            frames.push_back(c);
        }
        const std::vector<tracked_frame> out = track_frames(frames, p);
        ASSERT_EQ(out.size(), frames.size()) << b.what;
        for (int t = 60; t < 70; ++t) EXPECT_EQ(out[t].voiced, b.voiced) << b.what << " frame " << t;
    }
}

TEST(PitchTracker, VoicedStretchGrowsIntoItsWeakEdgeFrames) {
    // A voiced stretch at 200 Hz between pauses whose first and last frames
    // are weaker than the unvoiced candidate: the path leaves them out, the
    // edge rule takes them in when their candidate is near the stretch's F0,
    // strong enough, and their level not far below it. One frame at each
    // end only, and never the frames beyond.
    struct edge_case {
        const char* what;
        float edge_f0, edge_strength, edge_level;
        bool grows;
    };
    const tracker_parameters p;
    for (const edge_case& e : {edge_case{"near and level", 203.0f, 0.35f, 500.0f, true},
                               edge_case{"a fifth away", 300.0f, 0.35f, 500.0f, false},
                               edge_case{"too weak", 200.0f, 0.25f, 500.0f, false},
                               edge_case{"much quieter", 200.0f, 0.35f, 100.0f, false}}) {
        std::vector<frame_candidates> frames;
        for (int t = 0; t < 60; ++t) {
            const bool inside = t >= 20 && t < 40, edge = t == 18 || t == 19 || t == 40 || t == 41;
            frame_candidates c = candidates_of({{{edge ? e.edge_f0 : 200.0f, inside ? 0.8f : edge ? e.edge_strength : 0.1f}}, 0.5f});
            c.level = inside ? 1000 : edge ? static_cast<std::int32_t>(e.edge_level) : 20;
            frames.push_back(c);
        }
        const std::vector<tracked_frame> out = track_frames(frames, p);
        ASSERT_EQ(out.size(), frames.size()) << e.what;
        for (int t = 0; t < 60; ++t) {
            const bool expected = (t >= 20 && t < 40) || (e.grows && (t == 19 || t == 40));
            EXPECT_EQ(out[t].voiced, expected) << e.what << " frame " << t;
        }
        if (e.grows) {
            EXPECT_FLOAT_EQ(out[19].f0, 203.0f);
        }
        tracker_parameters off = p;
        off.edge_frames = 0;
        EXPECT_FALSE(track_frames(frames, off)[19].voiced) << e.what;
    }
}

TEST(PitchTracker, NoisyContourIsAveragedWithinEachSideOfAJump) {
    // A voiced stretch whose F0 jitters 20 cents either side of 200 Hz, from
    // frame 30 a fifth higher (a jump beyond a sixth of an octave, not one
    // contour), between pauses. Each frame's log2 F0 is averaged with up to
    // two frames either side, each weighing noise share / contour_share;
    // without noise the F0s stay as they were. (The mean of F0s so near
    // each other is their mean in log2 to a fraction of a cent.)
    const tracker_parameters p;
    const float a = 20.0f / 1200.0f;   // octaves
    auto jitter = [&](int t) { return (t % 2 ? 1.0f : -1.0f) * a; };
    for (const float share : {0.0f, 0.15f, 0.3f, 0.6f}) {
        std::vector<frame_candidates> frames;
        for (int t = 0; t < 60; ++t) {
            const bool voiced = t >= 10 && t < 50;
            const float base = t < 30 ? 200.0f : 300.0f;
            frame_candidates c = candidates_of({voiced ? std::vector<std::pair<float, float>>{{base * std::exp2(jitter(t)), 0.8f}}
                                                       : std::vector<std::pair<float, float>>{},
                                                0.3f});
            c.noise_share = share;
            frames.push_back(c);
        }
        const std::vector<tracked_frame> out = track_frames(frames, p);
        ASSERT_EQ(out.size(), frames.size()) << share;
        const float w = std::fmin(share / p.contour_share, 1.0f);
        auto f0_at = [&](int t) { return (t < 30 ? 200.0f : 300.0f) * std::exp2(jitter(t)); };
        // Frames 10 (the stretch's first), 20, 29 (the jump after it), 30
        // and 40: the mean over the frames up to two away on its side of
        // the jump, each neighbour weighing w.
        for (const int t : {10, 20, 29, 30, 40}) {
            const int first = t < 30 ? 10 : 30, last = t < 30 ? 29 : 49;
            double sum = f0_at(t), weights = 1;
            for (int n = std::max(first, t - 2); n <= std::min(last, t + 2); ++n)
                if (n != t) {
                    sum += w * f0_at(n);
                    weights += w;
                }
            ASSERT_TRUE(out[t].voiced) << share << " frame " << t;
            EXPECT_NEAR(out[t].f0, sum / weights, 2e-3) << share << " frame " << t;
        }
        if (share > 0.0f) {
            EXPECT_LT(std::fabs(std::log2(out[20].f0 / 200.0f)), 0.5f * a) << share;   // nearer the contour
        } else {
            EXPECT_EQ(out[20].f0, f0_at(20));
        }
        EXPECT_FALSE(out[9].voiced);
        EXPECT_FALSE(out[50].voiced);
    }
}

TEST(PitchTracker, SyllableAfterAPauseStaysNearTheSpeakersF0OverNoiseOnly) {
    // The voice at 200 Hz, a pause, then a stretch where another talker's
    // peak at 90 Hz (over an octave below) is a little stronger than the
    // voice's. Over a noisy background (the pause's frames at the floor,
    // the voice's frames a third background): the voice once its F0 has
    // been learned, the talker before. Over a quiet background the
    // stronger peak, whatever came before: a new speaker is followed from
    // its first frame.
    std::vector<table_frame> table;
    for (int t = 0; t < 120; ++t) table.push_back({{{200.0f, 0.8f}}, 0.1f});
    for (int t = 0; t < 20; ++t) table.push_back({{{150.0f, 0.45f}}, 0.5f});
    for (int t = 0; t < 30; ++t) table.push_back({{{90.0f, 0.7f}, {200.0f, 0.6f}}, 0.1f});
    auto frames_of = [](const std::vector<table_frame>& rows, bool talkers, std::size_t pause_from) {
        std::vector<frame_candidates> frames;
        for (std::size_t t = 0; t < rows.size(); ++t) {
            frames.push_back(candidates_of(rows[t]));
            if (talkers) frames.back().noise_share = t >= pause_from && t < pause_from + 20 ? 0.9f : 0.3f;
        }
        return frames;
    };
    tracker_parameters off;
    off.speaker_weight = 0.0f;
    for (bool talkers : {true, false})
        for (const tracker_parameters& p : {tracker_parameters{}, off}) {
            const std::vector<tracked_frame> out = track_frames(frames_of(table, talkers, 120), p);
            ASSERT_EQ(out.size(), table.size());
            const float expected = p.speaker_weight > 0.0f && talkers ? 200.0f : 90.0f;
            for (std::size_t t = 140; t < out.size(); ++t) EXPECT_FLOAT_EQ(out[t].f0, expected) << t << " " << talkers;
        }
    // Too few confident frames to know the speaker: the talker again.
    table.erase(table.begin(), table.begin() + 115);
    const std::vector<tracked_frame> out = track_frames(frames_of(table, true, 5), tracker_parameters{});
    for (std::size_t t = 25; t < table.size(); ++t) EXPECT_FLOAT_EQ(out[t].f0, 90.0f) << t;
}

TEST(PitchTracker, StreamedPathIsTheWholeTablePath) {
    std::uint32_t state = 12345;
    auto uniform = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int trial = 0; trial < 5; ++trial) {
        tracker_parameters p;
        p.edge_frames = 0;   // the path alone
        p.speaker_weight = 0.0f;   // costs of the frames alone, not of the path decided so far
        p.octave_jump_cost = 0.3f + trial * 0.5f;
        p.large_jump_cost = 0.2f * trial;
        p.level_lookahead_frames = trial * tracker_lookahead_capacity / 4;   // 0 to the whole ring
        std::vector<table_frame> table(2500);
        for (table_frame& f : table) {
            const int count = static_cast<int>(uniform() * (max_voiced_candidates + 1)) % (max_voiced_candidates + 1);
            for (int k = 0; k < count; ++k) f.voiced.push_back({80.0f + 400.0f * uniform(), uniform()});
            f.unvoiced = 0.5f * uniform();
        }
        std::int64_t forced = -1;
        const std::vector<tracked_frame> out = track(table, p, &forced);
        const std::vector<float> expected = whole_table_path(table, p);
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_EQ(forced, 0);
        for (std::size_t t = 0; t < out.size(); ++t) ASSERT_EQ(out[t].f0, expected[t]) << "trial " << trial << " frame " << t;
        // Filled in place, up to a look-ahead of the whole ring: the same.
        const std::vector<tracked_frame> in_place = track(table, p, nullptr, true);
        ASSERT_EQ(in_place.size(), out.size());
        for (std::size_t t = 0; t < out.size(); ++t)
            ASSERT_EQ(in_place[t].f0, out[t].f0) << "trial " << trial << " frame " << t;
    }
}

TEST(PitchTracker, PathsThatNeverMeetAreDecidedInBoundedMemory) {
    // Two equal tracks two octaves apart: the paths into each never share a
    // frame, so only the history's bound decides them.
    std::vector<table_frame> table(3 * tracker_history_capacity + 100, table_frame{{{100.0f, 0.6f}, {400.0f, 0.6f}}, 0.0f});
    std::int64_t forced = 0;
    const std::vector<tracked_frame> out = track(table, tracker_parameters{}, &forced);
    ASSERT_EQ(out.size(), table.size());
    EXPECT_GE(forced, 1);
    for (const tracked_frame& f : out) ASSERT_EQ(f.f0, out.front().f0);   // one track throughout
}

TEST(PitchTracker, NoFramesNoOutput) {
    EXPECT_TRUE(track({}, tracker_parameters{}).empty());
}

// ---- accuracy on known-F0 speech ----

struct accuracy {
    long frames = 0, both_voiced = 0, gross = 0, voicing_errors = 0;
};

accuracy measure(const known_f0::conditions& c, bool tracked_method) {
    const known_f0::recording r = known_f0::make_speech(c);
    analysis_condition_record condition;
    condition.sample_freq = static_cast<std::int16_t>(c.sample_freq);
    condition.min_pitch = 80;
    condition.max_pitch = 500;
    condition.frame_length = static_cast<std::int16_t>(c.sample_freq / 100);
    condition.window_length = static_cast<std::int16_t>(c.sample_freq * 4 / 100);
    condition.ampl_thres = 30;
    condition.lpc_order = static_cast<std::int16_t>(c.sample_freq <= 8000 ? 10 : 14);
    const long count = static_cast<long>(r.samples.size());
    const int frames = known_f0::classic_frame_count(count, condition.frame_length, condition.window_length);
    const std::vector<known_f0::frame_truth> truth =
        known_f0::frame_truth_of(r.plan, c.sample_freq, condition.frame_length, condition.window_length, frames);
    static classic_observer observer;
    start_classic_observer(observer, condition);
    pitch_tracker& tracker = observer.pipeline.tracker;
    std::vector<double> f0(static_cast<std::size_t>(frames), 0.0);
    tracked_frame decided;
    for (int i = 0; i < frames; ++i) {
        const classic_frame classic = track_classic_frame(observer, r.samples.data(), count, i);
        if (!tracked_method) f0[i] = classic.voiced ? classic.Pitch : 0;
        while (take_tracked_frame(tracker, decided))
            if (tracked_method) f0[decided.frame_index] = decided.f0;
    }
    finish_tracked_pipeline(observer.pipeline);
    while (take_tracked_frame(tracker, decided))
        if (tracked_method) f0[decided.frame_index] = decided.f0;
    accuracy a;
    for (int i = 0; i < frames; ++i) {
        ++a.frames;
        const bool voiced = f0[i] > 0;
        if (voiced != truth[i].voiced) ++a.voicing_errors;
        if (voiced && truth[i].voiced) {
            ++a.both_voiced;
            if (std::fabs(f0[i] / truth[i].f0 - 1) > 0.2) ++a.gross;
        }
    }
    return a;
}

// Two methods' totals over one background at one SNR: 2 rates, 3 voices,
// plain formants and a strong second harmonic, one 3 s utterance each.
struct method_totals {
    accuracy tracked, classic;
    double gpe() const { return 100.0 * tracked.gross / tracked.both_voiced; }
    double vde() const { return 100.0 * tracked.voicing_errors / tracked.frames; }
    double classic_gpe() const { return 100.0 * classic.gross / classic.both_voiced; }
    double classic_vde() const { return 100.0 * classic.voicing_errors / classic.frames; }
};

method_totals small_set(known_f0::noise background, double snr_db, std::uint32_t seed) {
    method_totals totals;
    for (int rate : {8000, 16000})
        for (known_f0::voice v : {known_f0::voice::male, known_f0::voice::female, known_f0::voice::child})
            for (bool harmonic : {false, true}) {
                known_f0::conditions c;
                c.sample_freq = rate;
                c.speaker = v;
                c.noise_kind = background;
                c.snr_db = snr_db;
                c.strong_second_harmonic = harmonic;
                c.seed = seed++;
                c.seconds = 3.0;
                for (auto [method, total] : {std::pair{true, &totals.tracked}, std::pair{false, &totals.classic}}) {
                    const accuracy a = measure(c, method);
                    total->frames += a.frames;
                    total->both_voiced += a.both_voiced;
                    total->gross += a.gross;
                    total->voicing_errors += a.voicing_errors;
                }
            }
    return totals;
}

// ---- every instruction-set path alike ----

std::uint32_t bits(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Known-F0 speech through the candidates and the path step in their scalar
// forms and on each path: the same candidates and the same decided frames,
// bit for bit. Rates whose shortest lag is below 16 take the plain
// logarithm on every path; the rows cover the wide paths' limits otherwise:
// eight kept peaks or fewer, multiples in and out of the range, noise and
// none, creak (whose jumps cost less) and a pulse train at 912 Hz (whose
// narrow peaks are placed at their band-limited tops).
class TrackedKernelPaths : public on_kernel_path {};

// 2 s of creak (or of a pulse train at 912 Hz) between pauses of 0.3 s.
std::vector<std::int16_t> creak_samples(int rate, bool pulse_train = false) {
    std::vector<long> pulses;
    std::vector<double> wave(static_cast<std::size_t>(3 * rate / 10), 0.0);
    const std::vector<double> creak =
        pulse_train ? speech_generator::periodic_wave(speech_generator::test_wave::pulses, rate, 912, 2L * rate)
                    : speech_generator::creak(rate, 35, 70, 2L * rate, 5, pulses);
    wave.insert(wave.end(), creak.begin(), creak.end());
    wave.resize(wave.size() + static_cast<std::size_t>(3 * rate / 10), 0.0);
    double peak = 0;
    for (double x : wave) peak = std::max(peak, std::fabs(x));
    std::vector<std::int16_t> out(wave.size());
    speech_generator::noise_source dither(9);
    for (std::size_t n = 0; n < wave.size(); ++n)
        out[n] = static_cast<std::int16_t>(std::lround(wave[n] / peak * 8000 + 1.5 * dither.next()));
    return out;
}
VELMARN_ON_EVERY_KERNEL_PATH(TrackedKernelPaths);

TEST_P(TrackedKernelPaths, CandidatesAndPathAsTheScalarForms) {
    struct row {
        int rate, order;
        known_f0::voice speaker;
        known_f0::noise background;
        double snr_db;
        bool creak = false;    // creak through 35-70 Hz instead, floor 30 Hz
        bool pulses = false;   // a pulse train at 912 Hz instead, range 50-1000 Hz
    };
    static classic_observer observer;
    static pitch_tracker narrow, wide;
    for (const row r : {row{10000, 12, known_f0::voice::female, known_f0::noise::white, 10},
                        row{16000, 14, known_f0::voice::male, known_f0::noise::babble, 5},
                        row{8000, 10, known_f0::voice::child, known_f0::noise::none, 99},
                        row{32000, 14, known_f0::voice::male, known_f0::noise::white, 20},
                        row{10000, 12, known_f0::voice::male, known_f0::noise::none, 99, true},
                        row{16000, 14, known_f0::voice::male, known_f0::noise::none, 99, true},
                        row{16000, 14, known_f0::voice::male, known_f0::noise::none, 99, false, true},
                        row{10000, 12, known_f0::voice::male, known_f0::noise::none, 99, false, true}}) {
        known_f0::conditions c;
        c.sample_freq = r.rate;
        c.speaker = r.speaker;
        c.noise_kind = r.background;
        c.snr_db = r.snr_db;
        c.seed = 11;
        c.seconds = 3;
        known_f0::recording speech = known_f0::make_speech(c);
        const int floor = r.creak ? 30 : r.pulses ? 50 : 80, ceiling = r.pulses ? 1000 : 500;
        if (r.creak || r.pulses) speech.samples = creak_samples(r.rate, r.pulses);
        analysis_condition_record condition = conditions(
            r.rate, floor, ceiling, tracked_window_length(r.rate, floor, r.rate * 4 / 100), r.order, r.rate / 100);
        condition.ampl_thres = 30;
        start_classic_observer(observer, condition);
        const tracker_parameters parameters;
        start_pitch_tracker(narrow, parameters);
        start_pitch_tracker(wide, parameters);
        narrow.path = kernel_path::scalar;
        wide.path = path();
        const long count = static_cast<long>(speech.samples.size());
        const int frames = known_f0::classic_frame_count(count, condition.frame_length, condition.window_length);
        int voiced_frames = 0, taken = 0, creak_frames = 0;
        // The first frame whose candidates differ, and the first decided
        // frame that differs (-1: none).
        long first_candidates = -1, first_decided = -1;
        auto take_both = [&] {
            tracked_frame x, y;
            while (take_tracked_frame(narrow, x)) {
                const bool both = take_tracked_frame(wide, y);
                if (first_decided < 0 && (!both || x.frame_index != y.frame_index || x.voiced != y.voiced ||
                                          bits(x.f0) != bits(y.f0) || bits(x.strength) != bits(y.strength)))
                    first_decided = x.frame_index;
                voiced_frames += x.voiced;
                ++taken;
            }
            if (first_decided < 0 && take_tracked_frame(wide, y)) first_decided = y.frame_index;
        };
        for (long f = 0; f < frames; ++f) {
            observe_classic_frame(observer, speech.samples.data(), count, f);
            const frame_observation& observation = observer.pipeline.observation;
            frame_candidates& a = next_frame_candidates(narrow);
            frame_candidates& b = next_frame_candidates(wide);
            extract_candidates_on(kernel_path::scalar, observation, parameters, r.rate, a);
            extract_candidates_on(path(), observation, parameters, r.rate, b);
            bool same = a.voiced_count == b.voiced_count && bits(a.unvoiced_cost) == bits(b.unvoiced_cost);
            for (int k = 0; same && k < a.voiced_count; ++k) {
                const pitch_candidate &x = a.voiced[k], &y = b.voiced[k];
                same = bits(x.lag) == bits(y.lag) && bits(x.f0) == bits(y.f0) && bits(x.log2_f0) == bits(y.log2_f0) &&
                       bits(x.strength) == bits(y.strength) && bits(x.cost) == bits(y.cost);
            }
            same = same && a.creak == b.creak;
            creak_frames += a.creak;
            if (!same && first_candidates < 0) first_candidates = f;
            push_frame_candidates(narrow, a);
            push_frame_candidates(wide, b);
            take_both();
        }
        finish_pitch_tracker(narrow);
        finish_pitch_tracker(wide);
        take_both();
        EXPECT_EQ(first_candidates, -1) << r.rate << " Hz, " << path_name();
        EXPECT_EQ(first_decided, -1) << r.rate << " Hz, " << path_name();
        EXPECT_EQ(taken, frames) << r.rate;
        EXPECT_GT(voiced_frames, frames / 5) << r.rate;   // the voiced states were exercised
        if (r.creak) {
            EXPECT_GT(creak_frames, frames / 3) << r.rate;   // and the cheaper jumps into creak
        }
    }
}

// The whole pipeline, every stage on the path, against every stage in its
// scalar form: the same classic frames and tracked contour.
TEST_P(TrackedKernelPaths, PipelineAsTheScalarForms) {
    known_f0::conditions c;
    c.sample_freq = 16000;
    c.speaker = known_f0::voice::female;
    c.noise_kind = known_f0::noise::babble;
    c.snr_db = 10;
    c.seed = 5;
    c.seconds = 3;
    const known_f0::recording speech = known_f0::make_speech(c);
    analysis_condition_record condition = conditions(16000, 80, 500, 640, 14, 160);
    condition.ampl_thres = 30;
    static classic_observer scalar, other;
    start_classic_observer(scalar, condition);
    start_classic_observer(other, condition);
    set_tracked_pipeline_path(scalar.pipeline, kernel_path::scalar);
    set_tracked_pipeline_path(other.pipeline, path());
    const long count = static_cast<long>(speech.samples.size());
    const int frames = known_f0::classic_frame_count(count, condition.frame_length, condition.window_length);
    std::vector<tracked_frame> expected, found;
    tracked_frame f;
    for (long i = 0; i < frames; ++i) {
        const classic_frame a = track_classic_frame(scalar, speech.samples.data(), count, i);
        const classic_frame b = track_classic_frame(other, speech.samples.data(), count, i);
        ASSERT_EQ(a.Pitch, b.Pitch) << path_name() << " frame " << i;
        ASSERT_EQ(bits(a.C_MAX), bits(b.C_MAX)) << path_name() << " frame " << i;
        while (take_tracked_frame(scalar.pipeline.tracker, f)) expected.push_back(f);
        while (take_tracked_frame(other.pipeline.tracker, f)) found.push_back(f);
    }
    finish_tracked_pipeline(scalar.pipeline);
    finish_tracked_pipeline(other.pipeline);
    while (take_tracked_frame(scalar.pipeline.tracker, f)) expected.push_back(f);
    while (take_tracked_frame(other.pipeline.tracker, f)) found.push_back(f);
    ASSERT_EQ(found.size(), expected.size());
    int voiced = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        ASSERT_EQ(found[i].voiced, expected[i].voiced) << path_name() << " frame " << i;
        ASSERT_EQ(bits(found[i].f0), bits(expected[i].f0)) << path_name() << " frame " << i;
        voiced += found[i].voiced;
    }
    EXPECT_GT(voiced, frames / 5);
}

TEST(TrackedAccuracy, SmallSetsWithinBoundsAndBetterThanClassic) {
    struct row {
        const char* name;
        known_f0::noise background;
        double snr_db;
        std::uint32_t seed;
        double max_gpe, max_vde;
    };
    // Bounds well above what the method reaches (bench/README.md), so that
    // only a regression fails.
    for (const row r : {row{"clean", known_f0::noise::none, 99, 501, 1.0, 3.5},
                        row{"white 20 dB", known_f0::noise::white, 20, 513, 1.0, 3.0},
                        row{"white 5 dB", known_f0::noise::white, 5, 525, 1.5, 5.0},
                        row{"babble 10 dB", known_f0::noise::babble, 10, 537, 6.0, 11.0}}) {
        const method_totals t = small_set(r.background, r.snr_db, r.seed);
        RecordProperty(std::string(r.name) + " tracked_gpe", std::to_string(t.gpe()));
        RecordProperty(std::string(r.name) + " tracked_vde", std::to_string(t.vde()));
        EXPECT_LT(t.gpe(), r.max_gpe) << r.name << ", classic " << t.classic_gpe();
        EXPECT_LT(t.vde(), r.max_vde) << r.name << ", classic " << t.classic_vde();
        EXPECT_LE(t.gpe(), t.classic_gpe()) << r.name;
        EXPECT_LT(t.vde(), t.classic_vde()) << r.name;
        std::printf("%s: tracked GPE %.2f %% VDE %.2f %%, classic GPE %.2f %% VDE %.2f %%\n", r.name, t.gpe(), t.vde(),
                    t.classic_gpe(), t.classic_vde());
    }
}

}  // namespace
