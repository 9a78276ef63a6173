// Synthetic speech of known pitch for the tests and benchmarks, the one
// home of the generators: a pulse train at F0 through three formant
// resonators, with a little white noise; plain white noise; the long
// speech-like recordings of the benchmarks; and the resonator and noise
// they and the known-F0 speech (known_f0_speech.hpp) are built from.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace speech_generator {

// A small deterministic generator, the same on every machine.
struct noise_source {
    std::uint32_t state;
    explicit noise_source(std::uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    // Uniform in [-1, 1).
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// One pole pair at frequency (Hz) with bandwidth (Hz), unit gain at 0 Hz.
// A default one passes its input through until tuned.
struct resonator {
    double a1 = 0, a2 = 0, gain = 1, y1 = 0, y2 = 0;
    resonator() = default;
    resonator(double frequency, double bandwidth, int sample_freq) { tune(frequency, bandwidth, sample_freq); }
    void tune(double frequency, double bandwidth, int sample_freq) {
        const double pi = 3.14159265358979323846;
        const double r = std::exp(-pi * bandwidth / sample_freq);
        a1 = 2 * r * std::cos(2 * pi * frequency / sample_freq);
        a2 = -r * r;
        gain = 1 - a1 - a2;
    }
    double step(double x) {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// count samples of a vowel-like sound at f0 Hz, or gliding from f0 to
// f0_end; peak about peak_level, noise of noise_level (as a fraction of the
// peak) added after the resonators.
inline std::vector<std::int16_t> voiced(int sample_freq, double f0, int count, double peak_level = 8000,
                                        double noise_level = 0.01, std::uint32_t seed = 1, double f0_end = 0) {
    if (f0_end <= 0) f0_end = f0;
    resonator formants[] = {{650, 80, sample_freq}, {1150, 90, sample_freq}, {2500, 120, sample_freq}};
    std::vector<double> wave(static_cast<std::size_t>(count));
    double next_pulse = 0;
    double peak = 0;
    for (int n = 0; n < count; ++n) {
        double x = 0;
        if (n >= next_pulse) {
            x = 1;
            next_pulse += sample_freq / (f0 + (f0_end - f0) * n / count);
        }
        for (resonator& formant : formants) x = formant.step(x);
        wave[n] = x;
        if (std::fabs(x) > peak) peak = std::fabs(x);
    }
    noise_source noise(seed);
    std::vector<std::int16_t> samples(wave.size());
    for (std::size_t n = 0; n < wave.size(); ++n) {
        const double value = peak_level * (wave[n] / peak + noise_level * noise.next());
        samples[n] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

// A vowel with nothing above cutoff Hz: voiced() with no noise, through
// eight cascaded two-pole low-pass sections (a steep, telephone-band or
// upsampled-file kind of spectrum). Single-precision prediction of such a
// signal at a high order runs out of error before the last step.
inline std::vector<std::int16_t> band_limited_voiced(int sample_freq, double f0, int count, double cutoff,
                                                     double peak_level = 8000, std::uint32_t seed = 1) {
    const std::vector<std::int16_t> full = voiced(sample_freq, f0, count, peak_level, 0.0, seed);
    const double pi = 3.14159265358979323846;
    const double w = std::tan(pi * cutoff / sample_freq);
    // Bilinear second-order Butterworth sections.
    const double q = 0.7071067811865476;
    const double norm = 1 / (1 + w / q + w * w);
    const double b0 = w * w * norm, b1 = 2 * b0, b2 = b0;
    const double a1 = 2 * (w * w - 1) * norm, a2 = (1 - w / q + w * w) * norm;
    std::vector<double> x(full.begin(), full.end());
    for (int section = 0; section < 8; ++section) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& value : x) {
            const double y = b0 * value + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = value;
            y2 = y1;
            y1 = y;
            value = y;
        }
    }
    std::vector<std::int16_t> samples(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) samples[n] = static_cast<std::int16_t>(std::lround(x[n]));
    return samples;
}

inline std::vector<std::int16_t> white_noise(int count, double level = 3000, std::uint32_t seed = 7) {
    noise_source noise(seed);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(std::lround(level * noise.next()));
    return samples;
}

// Voiced stretches of a slowly gliding pulse train through two resonators
// (without the resonators' unit gain), with pauses of low noise between
// them: 1.6 s voiced, 0.4 s pause. A recording noise of noise_level
// (standard deviation, in sample units) lies over everything, as a
// microphone's would: without it the sharp resonances of a 16000 Hz
// recording leave the order-12 predictor no error to work with.
inline std::vector<std::int16_t> speech_like(int sample_freq, double seconds, double noise_level) {
    std::mt19937 generator(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    const long total = static_cast<long>(seconds * sample_freq);
    resonator first(500, 80, sample_freq), second(1500, 120, sample_freq);
    first.gain = second.gain = 1;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(total));
    double phase = 0.0;
    for (long n = 0; n < total; ++n) {
        const double t = static_cast<double>(n) / sample_freq;
        const double in_cycle = std::fmod(t, 2.0);
        double x = 0.05 * noise(generator);
        if (in_cycle < 1.6) {
            const double f0 = 120.0 + 40.0 * std::sin(2 * M_PI * t / 7.0);
            phase += f0 / sample_freq;
            if (phase >= 1.0) {
                phase -= 1.0;
                x += 1.0;
            }
        }
        const double v = second.step(first.step(x));
        samples[n] = static_cast<std::int16_t>(std::lround(std::clamp(v * 400.0 + noise_level * noise(generator), -32768.0, 32767.0)));
    }
    return samples;
}

// Test signals of the scoring tool's stress set, unscaled doubles (the
// caller sets the level): periodic ones at f0 Hz, and the backgrounds that
// are no voice. The sawtooth, square and pulse train are sums of their
// harmonics below 0.45 times the rate (band-limited, as a recorder's
// filter leaves them): a waveform with jumps sampled as it is would repeat
// only every few periods, its jumps falling between samples.
enum class test_wave { sine, sawtooth, square, pulses };

inline std::vector<double> periodic_wave(test_wave kind, int sample_freq, double f0, long count) {
    std::vector<double> out(static_cast<std::size_t>(count), 0.0);
    const double pi = 3.14159265358979323846;
    const int harmonics = kind == test_wave::sine ? 1 : std::max(1, static_cast<int>(0.45 * sample_freq / f0));
    for (int h = 1; h <= harmonics; ++h) {
        double gain = 1;
        if (kind == test_wave::sawtooth) gain = 1.0 / h;
        if (kind == test_wave::square) gain = h % 2 ? 1.0 / h : 0.0;
        if (gain == 0) continue;
        const double step = 2 * pi * h * f0 / sample_freq;
        // A rotating phasor: one complex multiplication a sample.
        const double c = std::cos(step), s = std::sin(step);
        double re = 1, im = 0;
        for (long n = 0; n < count; ++n) {
            out[static_cast<std::size_t>(n)] += gain * (kind == test_wave::pulses ? re : im);
            const double next = re * c - im * s;
            im = re * s + im * c;
            re = next;
        }
    }
    return out;
}

// White noise through a filter that falls by 3 dB (pink: the sum of
// Voss-McCartney-like first-order sections) or 6 dB per octave (brown: a
// leaky integral), unit-ish power.
inline std::vector<double> coloured_noise(bool brown, int sample_freq, long count, std::uint32_t seed) {
    noise_source noise(seed);
    std::vector<double> out(static_cast<std::size_t>(count));
    // Pink: Kellett's three-pole approximation; brown: a pole at 0.998.
    double b0 = 0, b1 = 0, b2 = 0, y = 0;
    (void)sample_freq;
    for (long n = 0; n < count; ++n) {
        const double w = noise.next();
        if (brown) {
            y = 0.998 * y + w;
            out[static_cast<std::size_t>(n)] = y;
        } else {
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            out[static_cast<std::size_t>(n)] = b0 + b1 + b2 + w * 0.1848;
        }
    }
    return out;
}

// Noise below cutoff Hz: white noise through four cascaded one-pole
// low-pass sections (rumble: traffic, wind, a handled microphone).
inline std::vector<double> rumble(int sample_freq, double cutoff, long count, std::uint32_t seed) {
    noise_source noise(seed);
    const double a = std::exp(-2 * 3.14159265358979323846 * cutoff / sample_freq);
    std::vector<double> out(static_cast<std::size_t>(count));
    double s[4] = {};
    for (long n = 0; n < count; ++n) {
        double x = noise.next();
        for (double& stage : s) x = stage = a * stage + (1 - a) * x;
        out[static_cast<std::size_t>(n)] = x;
    }
    return out;
}

// Mains hum at f0 Hz with its harmonics up to harmonics times f0, each
// 6 dB below the one before (a transformer's buzz).
inline std::vector<double> hum(int sample_freq, double f0, int harmonics, long count) {
    std::vector<double> out(static_cast<std::size_t>(count));
    const double pi = 3.14159265358979323846;
    for (long n = 0; n < count; ++n) {
        double x = 0, gain = 1;
        for (int h = 1; h <= harmonics; ++h, gain *= 0.5) x += gain * std::sin(2 * pi * h * f0 * n / sample_freq);
        out[static_cast<std::size_t>(n)] = x;
    }
    return out;
}

// Clicks: single samples of 1 at random times, about rate_hz a second.
inline std::vector<double> clicks(int sample_freq, double rate_hz, long count, std::uint32_t seed) {
    noise_source noise(seed);
    std::vector<double> out(static_cast<std::size_t>(count), 0.0);
    for (long n = 0; n < count; ++n)
        if ((noise.next() + 1) / 2 < rate_hz / sample_freq) out[static_cast<std::size_t>(n)] = noise.next() < 0 ? -1 : 1;
    return out;
}

// Creaky voice: glottal pulses at irregular periods, each a strong pulse
// through the three vowel formants of voiced(). The F0 glides from low to
// high Hz (or back) over the stretch; each period is drawn anew within
// 12 % of it, and every other one is 15 % longer (the alternation of
// creak). The truth is one period's F0 from each pulse to the next:
// pulse_times holds the times (in samples) of the pulses.
inline std::vector<double> creak(int sample_freq, double low, double high, long count, std::uint32_t seed,
                                 std::vector<long>& pulse_times) {
    noise_source noise(seed);
    resonator formants[] = {{500, 60, sample_freq}, {1500, 90, sample_freq}, {2500, 120, sample_freq}};
    std::vector<double> out(static_cast<std::size_t>(count));
    pulse_times.clear();
    double next_pulse = 0;
    bool longer = false;
    for (long n = 0; n < count; ++n) {
        double x = 0;
        if (n >= next_pulse) {
            x = 1;
            pulse_times.push_back(n);
            const double along = static_cast<double>(n) / count, rising = seed % 2 ? along : 1 - along;
            const double f0 = low * std::pow(high / low, rising) * (1 + 0.12 * noise.next());
            next_pulse += sample_freq / f0 * (longer ? 1.15 : 1.0);
            longer = !longer;
        }
        for (resonator& formant : formants) x = formant.step(x);
        out[static_cast<std::size_t>(n)] = x;
    }
    return out;
}

// speech_like written to path as headerless 16-bit little-endian samples.
inline void write_speech_like(const std::string& path, int sample_freq, double seconds, double noise_level) {
    const std::vector<std::int16_t> samples = speech_like(sample_freq, seconds, noise_level);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::vector<unsigned char> bytes;
    bytes.reserve(2 * samples.size());
    for (const std::int16_t sample : samples) {
        bytes.push_back(static_cast<unsigned char>(sample & 0xff));
        bytes.push_back(static_cast<unsigned char>((sample >> 8) & 0xff));
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace speech_generator
