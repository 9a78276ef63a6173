/*
 * Makes synthetic speech whose F0 is known at every instant, to measure pitch estimates against. A
 * random plan of voiced, unvoiced and silent stretches comes first; the waveform is synthesised
 * from it, scaled, mixed with noise and rounded to 16 bits. The truth is computed from the same
 * plan by stretch_f0, which also drives the synthesis, so the two cannot drift apart. Plan, voice,
 * noise and dither each have a generator seeded from the conditions, so changing only the noise
 * leaves the plan and the clean voice as they were.
 */
#include "support/known_f0_speech.hpp"

#include <algorithm>
#include <cmath>

#include "support/speech_generator.hpp"

namespace known_f0 {

namespace {

constexpr double pi = 3.14159265358979323846;

// Linear congruential generator, the same on every machine.
struct random_source {
    std::uint64_t state;
    // The seed goes through one generator step at once; the arithmetic wraps modulo 2^64, as
    // unsigned types do.
    explicit random_source(std::uint64_t seed) : state(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    double uniform() {   // [0, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits divided by 2^53 fit a double exactly, so the result never rounds up to
        // 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    // A uniform has variance 1/12, so four have 1/3 and the factor sqrt(3) brings it to 1. The
    // values stay within about 3.46 either side of zero.
    double gaussian() {  // unit variance, sum of four uniforms
        return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772;
    }
};

using speech_generator::resonator;

// Formants (Hz) of a few adult male vowels; female and child voices scale them.
constexpr double vowel_formants[5][5] = {{730, 1090, 2440, 3400, 4200},
                                         {530, 1840, 2480, 3500, 4300},
                                         {270, 2290, 3010, 3600, 4400},
                                         {570, 840, 2410, 3300, 4100},
                                         {300, 870, 2240, 3300, 4200}};
constexpr double formant_bandwidths[5] = {80, 100, 140, 200, 250};
constexpr int formant_count = 5;

// F0 limits in Hz, and the factor applied to the vowel table's formants.
struct voice_range {
    double low, high, formant_scale;
};
voice_range range_of(voice v) {
    switch (v) {
        case voice::male: return {85, 160, 1.0};
        case voice::female: return {165, 320, 1.15};
        case voice::child: return {250, 450, 1.3};
    }
    return {85, 160, 1.0};
}
// The conditions' own F0 limits replace the speaker's only as a valid pair (low above 0, high
// above low); the formant scale stays the speaker's.
voice_range range_of(const conditions& c) {
    voice_range range = range_of(c.speaker);
    if (c.f0_low > 0 && c.f0_high > c.f0_low) {
        range.low = c.f0_low;
        range.high = c.f0_high;
    }
    return range;
}

// Glottal flow over one period (phase 0..1): a rise of 40 % of the period, a
// fall of 16 %, closed for the rest.
double glottal_flow(double phase) {
    constexpr double rise = 0.40, fall = 0.16;
    // The pieces meet without a jump: phase 0.2 gives 0.5, phase 0.4 gives 1 from either formula,
    // and 0.56 gives 0.
    if (phase < rise) return 0.5 * (1 - std::cos(pi * phase / rise));
    if (phase < rise + fall) return std::cos(0.5 * pi * (phase - rise) / fall);
    return 0.0;
}

// Stretches are laid end to end from time 0, each starting where the last one ended, which the
// lookups by time rely on. The order of the random draws is part of the result: an added or moved
// draw changes everything planned after it for the same seed.
std::vector<stretch> plan_utterance(const conditions& c) {
    random_source random(c.seed * 7919u + 17u);
    const voice_range range = range_of(c);
    std::vector<stretch> plan;
    double t = 0;
    auto add = [&](stretch_kind kind, double length) {
        stretch s{kind, t, t + length, 0, 0, 0, 0, 0};
        if (kind == stretch_kind::voiced) {
            // Pitch is drawn on a log2 scale, where equal steps are equal musical intervals. The
            // end lies at most half an octave from the start and is clamped to the speaker's
            // range; from 100 Hz that is about 71 to 141 Hz before the clamp.
            const double log_low = std::log2(range.low), log_high = std::log2(range.high);
            const double start = random.between(log_low, log_high);
            const double end = std::clamp(start + random.between(-0.5, 0.5), log_low, log_high);
            s.f0_start = std::exp2(start);
            s.f0_end = std::exp2(end);
            if (random.uniform() < 0.5) {
                s.vibrato_rate = random.between(4.5, 6.5);
                s.vibrato_cents = random.between(20, 80);
            }
            s.vowel = static_cast<int>(random.uniform() * 5) % 5;
        }
        plan.push_back(s);
        t += length;
    };
    add(stretch_kind::silence, random.between(0.2, 0.4));
    // The plan's length only comes near c.seconds: for 3 seconds the loop stops once t reaches
    // 2.0, and the closing stretches bring the end to somewhere between 2.6 and 4.1 s. A gap
    // follows each voiced stretch here, so two voiced stretches never touch.
    while (t < c.seconds - 1.0) {
        add(stretch_kind::voiced, random.between(0.3, 0.9));
        // Four gaps in ten are unvoiced, three are silent, and three are unvoiced followed by
        // silence.
        const double gap = random.uniform();
        if (gap < 0.4)
            add(stretch_kind::unvoiced, random.between(0.06, 0.2));
        else if (gap < 0.7)
            add(stretch_kind::silence, random.between(0.08, 0.3));
        else {
            add(stretch_kind::unvoiced, random.between(0.05, 0.12));
            add(stretch_kind::silence, random.between(0.05, 0.15));
        }
    }
    add(stretch_kind::voiced, random.between(0.3, 0.6));
    add(stretch_kind::silence, 0.3);
    return plan;
}

double stretch_f0(const stretch& s, double seconds) {
    const double x = (seconds - s.start) / (s.end - s.start);
    // The glide is linear in log2 of the frequency: from 100 to 200 Hz the midpoint is 141.4 Hz,
    // not 150. Vibrato is added on the same scale, 1200 cents to the octave, so 60 cents swing the
    // pitch by about 3.5 %.
    const double glide = std::log2(s.f0_start) + x * (std::log2(s.f0_end) - std::log2(s.f0_start));
    const double vibrato = s.vibrato_cents / 1200.0 * std::sin(2 * pi * s.vibrato_rate * (seconds - s.start));
    return std::exp2(glide + vibrato);
}

// Fade in and out over 25 ms at the ends of a stretch.
double stretch_envelope(const stretch& s, double seconds) {
    constexpr double ramp = 0.025;
    const double from_start = seconds - s.start, to_end = s.end - seconds;
    // The nearer end decides the fade: 12.5 ms from either end gives 0.5. A negative distance
    // counts as zero.
    const double edge = std::min(from_start, to_end);
    if (edge >= ramp) return 1.0;
    return 0.5 * (1 - std::cos(pi * std::max(edge, 0.0) / ramp));
}

// Speech of a voiced stretch plan into out (clean, unscaled).
void synthesise(const std::vector<stretch>& plan, const conditions& c, std::vector<double>& out) {
    const int fs = c.sample_freq;
    const voice_range range = range_of(c);
    random_source random(c.seed * 104729u + 3u);
    resonator formants[formant_count];
    resonator fricative;
    // The cap keeps the centre inside the band at low rates: 2880 Hz at 8000 Hz sampling, 4200 Hz
    // at 16000.
    fricative.tune(std::min(4200.0, 0.36 * fs), 1500, fs);
    double phase = 0, previous_flow = 0, previous_excitation = 0;
    const stretch* current = nullptr;
    std::size_t index = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / fs;
        while (index < plan.size() && t >= plan[index].end) ++index;
        const stretch* s = index < plan.size() ? &plan[index] : nullptr;
        // The formants are set once on entering a stretch and hold through it; only the pitch
        // moves within a vowel.
        if (s != current) {
            current = s;
            if (s && s->kind == stretch_kind::voiced) {
                for (int f = 0; f < formant_count; ++f) {
                    double frequency = vowel_formants[s->vowel][f] * range.formant_scale;
                    double bandwidth = formant_bandwidths[f];
                    if (f == 0 && c.strong_second_harmonic) {
                        // The first formant is placed on twice the geometric mean of the stretch's
                        // end pitches, to lift the second harmonic: 100 and 144 Hz give 120, so
                        // the formant goes to 240 Hz.
                        frequency = std::sqrt(s->f0_start * s->f0_end) * 2;
                        bandwidth = 80;
                    }
                    // A formant beyond the band is left out, as band-limiting would.
                    if (frequency < 0.42 * fs)
                        formants[f].tune(frequency, bandwidth, fs);
                    else
                        formants[f] = resonator{};
                }
            }
        }
        double x = 0;
        if (s && s->kind == stretch_kind::voiced) {
            // The phase advances by the fraction of a period in one sample: 160 Hz at 16000 Hz is
            // 0.01, a period of 100 samples. Subtracting 1 instead of resetting to 0 keeps the
            // remainder, without which the real pitch would stray from the planned one.
            phase += stretch_f0(*s, t) / fs;
            if (phase >= 1) phase -= 1;
            const double flow = glottal_flow(phase);
            // Flow derivative with a little breath noise in the open phase,
            // then the lips' radiation (a first difference).
            const double breath = flow > 0 ? 0.004 * random.gaussian() * flow : 0.0;
            const double excitation = (flow - previous_flow + breath) * stretch_envelope(*s, t);
            previous_flow = flow;
            x = excitation - 0.9 * previous_excitation;
            previous_excitation = excitation;
            for (resonator& formant : formants) x = formant.step(x);
            x *= 100.0;
        } else {
            // Clearing the previous values stops the next voiced stretch from differencing against
            // an old one. The formants are stepped with zero input and their output dropped, so
            // silence and unvoiced sound carry no vowel tail.
            previous_flow = previous_excitation = 0;
            for (resonator& formant : formants) formant.step(0);
            if (s && s->kind == stretch_kind::unvoiced) {
                x = 0.25 * fricative.step(random.gaussian()) / std::sqrt(fricative.gain) * stretch_envelope(*s, t);
            } else {
                fricative.step(0);
            }
        }
        out[n] = x;
    }
}

// Babble-like noise: twenty talkers, each a pulse train wandering between 90
// and 300 Hz through its own vowel, in syllables of 150 to 350 ms that swell
// and fade (to a third) one after the other.
void babble(int fs, std::uint32_t seed, std::vector<double>& out) {
    // The output is overwritten, then the talkers are summed into it unscaled; make_speech sets
    // the level afterwards.
    random_source random(seed * 15485863u + 11u);
    std::fill(out.begin(), out.end(), 0.0);
    for (int talker = 0; talker < 20; ++talker) {
        resonator formants[3];
        int vowel = talker % 5;
        auto tune = [&] {
            for (int f = 0; f < 3; ++f)
                formants[f].tune(std::min(vowel_formants[vowel][f] * random.between(0.9, 1.3), 0.42 * fs),
                                 formant_bandwidths[f] * 1.5, fs);
        };
        tune();
        double f0 = random.between(90, 300), phase = random.uniform(), previous_flow = 0, previous_excitation = 0;
        // Each talker gets a different wait before its first full syllable, so that the twenty do
        // not swell together.
        double syllable_left = random.between(0, 0.3) * fs, syllable_length = 1;
        for (std::size_t n = 0; n < out.size(); ++n) {
            if (--syllable_left <= 0) {
                syllable_length = random.between(0.15, 0.35) * fs;
                syllable_left = syllable_length;
                vowel = static_cast<int>(random.uniform() * 5) % 5;
                tune();
                f0 = random.between(90, 300);
            }
            // Every 64 samples the pitch takes a random step of at most a hundredth of an octave,
            // held within 90 to 300 Hz.
            if (n % 64 == 0) f0 = std::clamp(f0 * std::exp2(random.between(-0.01, 0.01)), 90.0, 300.0);
            phase += f0 / fs;
            if (phase >= 1) phase -= 1;
            const double flow = glottal_flow(phase);
            // Over a syllable the sine goes from 0 to 1 and back, so the envelope runs from 0.33
            // up to 1 and down again.
            const double envelope = 0.33 + 0.67 * std::sin(pi * (1 - syllable_left / syllable_length));
            const double excitation = (flow - previous_flow) * envelope;
            previous_flow = flow;
            double x = excitation - 0.9 * previous_excitation;
            previous_excitation = excitation;
            for (resonator& formant : formants) x = formant.step(x);
            out[n] += x;
        }
    }
}

// Unvoiced stretches count as active too. A stretch includes its start but not its end, so a
// boundary belongs to the later one.
bool active_at(const std::vector<stretch>& plan, double seconds) {
    for (const stretch& s : plan)
        if (seconds >= s.start && seconds < s.end) return s.kind != stretch_kind::silence;
    return false;
}

}  // namespace

// Zero stands for no pitch: unvoiced, silent or outside the plan. For voiced stretches the value
// includes the vibrato.
double true_f0_at(const std::vector<stretch>& plan, double seconds) {
    for (const stretch& s : plan)
        if (seconds >= s.start && seconds < s.end) return s.kind == stretch_kind::voiced ? stretch_f0(s, seconds) : 0.0;
    return 0.0;
}

recording make_speech(const conditions& c) {
    recording r;
    r.sample_freq = c.sample_freq;
    r.plan = plan_utterance(c);
    // The sample count follows the plan's actual end, not c.seconds.
    const std::size_t count = static_cast<std::size_t>(r.plan.back().end * c.sample_freq);
    std::vector<double> clean(count);
    synthesise(r.plan, c, clean);

    // Scale to a peak of 12000, then noise at the SNR over the active stretches.
    double peak = 0;
    for (double x : clean) peak = std::max(peak, std::fabs(x));
    double active_power = 0;
    std::size_t active = 0;
    for (std::size_t n = 0; n < count; ++n) {
        clean[n] *= 12000.0 / peak;
        // Power is averaged over the active samples only; counting the pauses would lower it, and
        // the noise with it, in recordings with more silence.
        if (active_at(r.plan, static_cast<double>(n) / c.sample_freq)) {
            active_power += clean[n] * clean[n];
            ++active;
        }
    }
    active_power /= std::max<std::size_t>(active, 1);
    std::vector<double> noise_wave(count, 0.0);
    if (c.noise_kind == noise::white) {
        random_source random(c.seed * 2654435761u + 5u);
        for (double& x : noise_wave) x = random.gaussian();
    } else if (c.noise_kind == noise::babble) {
        babble(c.sample_freq, c.seed, noise_wave);
    }
    double noise_power = 0;
    for (double x : noise_wave) noise_power += x * x;
    noise_power /= std::max<std::size_t>(count, 1);
    // Example: active power 1000000 at 20 dB asks for noise power 10000; a wave of power 1 then
    // gets a gain of 100. Without noise the power is 0, and the test avoids dividing by it.
    const double noise_gain =
        noise_power > 0 ? std::sqrt(active_power / std::pow(10.0, c.snr_db / 10) / noise_power) : 0.0;
    random_source dither(c.seed + 99u);
    r.samples.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
        // A faint floor of 1.5 LSB keeps silences from being exact zeros.
        const double x = clean[n] + noise_gain * noise_wave[n] + 1.5 * dither.gaussian();
        // The clamp must come before the cast, since noise added to the 12000 peak can exceed the
        // 16-bit range.
        r.samples[n] = static_cast<std::int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
    }
    return r;
}

// Both divisions drop their remainders. 16000 samples with frames of 160 and a window of 640 give
// 100 whole frames, less 2 of lead-in, plus 1: 99. A recording shorter than the lead-in still
// counts one frame.
int classic_frame_count(long sample_count, int frame_length, int window_length) {
    const long lead_frames = (window_length / frame_length) / 2;
    return static_cast<int>(std::max(0L, sample_count / frame_length - lead_frames) + 1);
}

std::vector<frame_truth> frame_truth_of(const std::vector<stretch>& plan, int sample_freq, int frame_length,
                                        int window_length, int frame_count) {
    const int lead_frames = (window_length / frame_length) / 2;
    std::vector<frame_truth> truth(static_cast<std::size_t>(frame_count));
    for (int i = 0; i < frame_count; ++i) {
        const double window_end = static_cast<double>(i + 1 + lead_frames) * frame_length;
        // The truth is taken at the middle of the analysis window. With frames of 160, a window of
        // 640 and 2 lead frames, frame 0 covers samples -160 to 479, whose centre is 159.5; the
        // 0.5 is there because the window's end is exclusive.
        const double centre = window_end - window_length / 2.0 - 0.5;   // in samples
        const double f0 = true_f0_at(plan, centre / sample_freq);
        truth[static_cast<std::size_t>(i)] = {f0, f0 > 0};
    }
    return truth;
}

const char* voice_name(voice v) {
    switch (v) {
        case voice::male: return "male";
        case voice::female: return "female";
        case voice::child: return "child";
    }
    return "?";
}

const char* noise_name(noise n) {
    switch (n) {
        case noise::none: return "clean";
        case noise::white: return "white";
        case noise::babble: return "babble";
    }
    return "?";
}

}  // namespace known_f0
