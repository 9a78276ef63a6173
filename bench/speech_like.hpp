// Speech-like test recordings for the benchmarks, written once into a file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Voiced stretches of a slowly gliding pulse train through two resonators,
// with pauses of low noise between them: 1.6 s voiced, 0.4 s pause. A
// recording noise of noise_level (standard deviation, in sample units) lies
// over everything, as a microphone's would: without it the sharp resonances
// of a 16000 Hz recording leave the order-12 predictor no error to work with.
inline void write_speech_like(const std::string& path, int sample_freq, double seconds, double noise_level) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::mt19937 generator(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    const long total = static_cast<long>(seconds * sample_freq);
    double phase = 0.0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    auto resonator = [&](double f, double bandwidth, double& s1, double& s2, double x) {
        double r = std::exp(-M_PI * bandwidth / sample_freq);
        double a1 = 2 * r * std::cos(2 * M_PI * f / sample_freq), a2 = -r * r;
        double y = x + a1 * s1 + a2 * s2;
        s2 = s1;
        s1 = y;
        return y;
    };
    std::vector<unsigned char> bytes;
    bytes.reserve(1 << 20);
    for (long n = 0; n < total; ++n) {
        double t = static_cast<double>(n) / sample_freq;
        double in_cycle = std::fmod(t, 2.0);
        double x = 0.05 * noise(generator);
        if (in_cycle < 1.6) {
            double f0 = 120.0 + 40.0 * std::sin(2 * M_PI * t / 7.0);
            phase += f0 / sample_freq;
            if (phase >= 1.0) {
                phase -= 1.0;
                x += 1.0;
            }
        }
        double y = resonator(500, 80, y1, y2, x);
        double v = resonator(1500, 120, z1, z2, y);
        long sample = std::lround(std::clamp(v * 400.0 + noise_level * noise(generator), -32768.0, 32767.0));
        bytes.push_back(static_cast<unsigned char>(sample & 0xff));
        bytes.push_back(static_cast<unsigned char>((sample >> 8) & 0xff));
        if (bytes.size() >= (1 << 20)) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            bytes.clear();
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

