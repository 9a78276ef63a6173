// Synthetic speech of known pitch for the estimator's tests and benchmarks:
// a pulse train at F0 through three formant resonators, with a little white
// noise; and plain white noise.
#pragma once

#include <cmath>
#include <cstdint>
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

}  // namespace speech_generator
