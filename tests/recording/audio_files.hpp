// Small recordings for the batch tests, written with libsndfile.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio_files {

// A new sound file of the given format (e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16)
// open for writing; throws when it cannot be made.
inline SNDFILE* create_sound_file(const std::filesystem::path& path, int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    return file;
}

// Interleaved frames of values at full scale 1.0.
inline void write_doubles(const std::filesystem::path& path, int format, int rate, int channels,
                          const std::vector<double>& interleaved) {
    SNDFILE* file = create_sound_file(path, format, rate, channels);
    // Values are written as they are: no clipping by the library, so a float
    // file can hold values beyond full scale.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

// 16-bit samples, written exactly, the whole of interleaved repeats times
// over (a long recording from a short tile).
inline void write_shorts(const std::filesystem::path& path, int format, int rate, int channels,
                         const std::vector<std::int16_t>& interleaved, int repeats = 1) {
    SNDFILE* file = create_sound_file(path, format, rate, channels);
    for (int i = 0; i < repeats; ++i)
        sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

inline std::vector<double> as_doubles(const std::vector<std::int16_t>& samples) {
    std::vector<double> values(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) values[i] = samples[i] / 32768.0;
    return values;
}

constexpr int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

}  // namespace audio_files
