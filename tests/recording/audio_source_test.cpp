/*
 * Checks that recordings of many formats come out of audio_source as the expected 16-bit mono
 * samples, and that unusable ones are refused with the right message. Most tests write a small
 * file into a scratch folder and read it back through read_file_samples, which opens, starts and
 * drains a source and expects no fault on the way. Tests of faults drive the source themselves,
 * since a fault may show at opening or only while reading. The order is open or open_encoded, then
 * start, then read, and why() is asked once reading has stopped.
 */
#include "recording/audio_source.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/speech_generator.hpp"
#include "recording/audio_files.hpp"
#include "support/process.hpp"

namespace {

// Stops at the first count that is not positive, which does not tell a normal end from a fault, so
// callers ask failed() or why() afterwards. Only the got samples of a block are appended, as a
// block may come back short.
std::vector<std::int16_t> read_all(audio_source& source) {
    std::vector<std::int16_t> samples;
    std::int16_t block[1000];
    int got;
    while ((got = source.read(block, 1000)) > 0) samples.insert(samples.end(), block, block + got);
    return samples;
}

// An analysis rate of 0 stands for the file's own rate, so nothing is resampled. Channel 0
// averages the channels and 1 or more picks one. A raw rate other than 0 reads the file as
// headerless samples at that rate.
std::vector<std::int16_t> read_file_samples(const std::filesystem::path& path, int analysis_rate = 0,
                                            int channel = 0, int raw_rate = 0) {
    audio_source source;
    std::string why = source.open(path.string(), raw_rate, channel);
    EXPECT_EQ(why, "");
    // The file's rate is known only once open has succeeded, so it cannot be asked for earlier.
    EXPECT_EQ(source.start(analysis_rate ? analysis_rate : source.format().rate), "");
    std::vector<std::int16_t> samples = read_all(source);
    // Without this check a fault halfway would look like a shorter recording.
    EXPECT_FALSE(source.failed()) << source.why();
    return samples;
}

// Every lossless container and 16-bit sample type gives back the very samples
// written; wider and floating-point types round to the nearest 16-bit value
// and clip.
TEST(AudioSource, SixteenBitSamplesComeBackExactlyFromEveryContainer) {
    scratch_dir dir;
    std::vector<std::int16_t> samples = speech_generator::voiced(16000, 140, 9000, 30000);
    // Both ends of the 16-bit range are planted, where a wrong scale or a clip one step early
    // would show.
    samples[10] = -32768;
    samples[11] = 32767;
    const int formats[] = {audio_files::wav16, audio_files::flac16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                           SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_PCM_32,
                           SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_24};
    int n = 0;
    for (int format : formats) {
        // All formats share one extension, so the name gives no hint of what the file holds.
        std::filesystem::path path = dir / (std::string("f") + std::to_string(n++) + ".audio");
        const int subtype = format & SF_FORMAT_SUBMASK;
        // as_doubles divides by 32768, a power of two, so each 16-bit value is exact even in a
        // float file: -32768 becomes -1.0.
        if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE)
            audio_files::write_doubles(path, format, 16000, 1, audio_files::as_doubles(samples));
        else
            audio_files::write_shorts(path, format, 16000, 1, samples);
        EXPECT_EQ(read_file_samples(path), samples) << std::hex << format;
    }
    dir.write("raw.raw", sample_bytes(samples) + "x");  // a lone last byte is no sample
    EXPECT_EQ(read_file_samples(dir / "raw.raw", 0, 0, 16000), samples);
}

// Lossy and companded formats come through close to what was written.
TEST(AudioSource, LossyFormatsDecodeCloseToTheOriginal) {
    scratch_dir dir;
    std::vector<std::int16_t> samples = speech_generator::voiced(16000, 140, 16000, 12000);
    const struct {
        const char* name;
        int format;
    } cases[] = {{"v.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}, {"u.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW},
                 {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8}, {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8}};
    for (const auto& c : cases) {
        audio_files::write_shorts(dir / c.name, c.format, 16000, 1, samples);
        std::vector<std::int16_t> back = read_file_samples(dir / c.name);
        // A tolerance of 0 demands the exact length, which also keeps the index into samples below
        // in range.
        ASSERT_NEAR(static_cast<double>(back.size()), 16000.0, 0) << c.name;
        double error = 0, energy = 0;
        for (std::size_t i = 0; i < back.size(); ++i) {
            // One factor is a double because the square of a difference can exceed an int: 65535
            // squared is about 4.29e9.
            error += (back[i] - samples[i]) * double(back[i] - samples[i]);
            energy += samples[i] * double(samples[i]);
        }
        // The error may hold at most a hundredth of the signal's energy, which is noise 20 dB
        // below it.
        EXPECT_LT(error / energy, 0.01) << c.name;
    }
}

TEST(AudioSource, WiderValuesRoundToNearestAndClip) {
    scratch_dir dir;
    // In 16-bit steps these are 0.5, 1.5, -1.5, two values beyond full scale, and 32767.4. Halves
    // go upwards, so 0.5 gives 1 and -1.5 gives -1, neither to even nor away from zero.
    const std::vector<double> values = {0.5 / 32768, 1.5 / 32768, -1.5 / 32768, 1.25, -3.0, 32767.4 / 32768};
    audio_files::write_doubles(dir / "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, values);
    EXPECT_EQ(read_file_samples(dir / "f.wav"), (std::vector<std::int16_t>{1, 2, -1, 32767, -32768, 32767}));
}

// A NaN or an infinite value (which a float file can hold) refuses the file,
// naming the first such sample, resampled or not.
TEST(AudioSource, NaNAndInfiniteSamplesAreRefused) {
    scratch_dir dir;
    const struct {
        double bad;
        // The file is at 8000 Hz, so 16000 forces resampling. The message still counts in the
        // file's own samples: 5 / 8000 is 0.000625 s.
        int analysis_rate;
        const char* why;
    } cases[] = {
        {std::nan(""), 8000, "holds a NaN at sample 5 (0.000625 s): samples must be finite"},
        {-HUGE_VAL, 8000, "holds an infinite value at sample 5 (0.000625 s): samples must be finite"},
        {HUGE_VAL, 16000, "holds an infinite value at sample 5 (0.000625 s): samples must be finite"},
    };
    for (const auto& c : cases) {
        std::vector<double> values(100, 0.25);
        values[5] = c.bad;
        // A later bad sample must not replace the first one in the message.
        values[50] = std::nan("");
        audio_files::write_doubles(dir / "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, values);
        audio_source source;
        ASSERT_EQ(source.open((dir / "f.wav").string(), 0, 0), "");
        ASSERT_EQ(source.start(c.analysis_rate), "");
        // Opening and starting succeed; the bad value is met only as samples are read, so the
        // drain has to come before why().
        read_all(source);
        EXPECT_EQ(source.why(), c.why);
    }
}

// The bytes of a file in memory read as the file does.
TEST(AudioSource, AFilesBytesReadAsTheFile) {
    scratch_dir dir;
    std::vector<std::int16_t> samples = {1, -2, 300, -32768, 32767, 0, 5};
    audio_files::write_shorts(dir / "m.flac", audio_files::flac16, 16000, 1, samples);
    const std::string bytes = dir.read("m.flac");
    audio_source source;
    ASSERT_EQ(source.open_encoded(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0), "");
    EXPECT_EQ(source.format().rate, 16000);
    ASSERT_EQ(source.start(16000), "");
    EXPECT_EQ(read_all(source), samples);
    // 15 is the length of the text without its terminator. The source that has just been read to
    // its end is opened again here.
    EXPECT_EQ(source.open_encoded("not a recording", 15, 0), "not an audio file (format not recognised)");
    EXPECT_EQ(source.open_encoded(bytes.data(), static_cast<std::int64_t>(bytes.size()), 2),
              "has 1 channel; --channel 2 does not exist");
}

TEST(AudioSource, ChannelsAreAveragedOrOnePicked) {
    scratch_dir dir;
    // The pairs average to 200, -5.5, 32767 and -0.5, and halves go upwards to -5 and 0. The third
    // pair sums to 65534, more than 16 bits can hold signed.
    std::vector<std::int16_t> stereo = {100, 300, -5, -6, 32767, 32767, 7, -8};
    // 16-bit samples are mixed in integers, wider ones in reals: the same
    // rounding.
    audio_files::write_shorts(dir / "s.wav", audio_files::wav16, 8000, 2, stereo);
    audio_files::write_shorts(dir / "s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000, 2, stereo);
    EXPECT_EQ(read_file_samples(dir / "s.wav"), (std::vector<std::int16_t>{200, -5, 32767, 0}));
    EXPECT_EQ(read_file_samples(dir / "s24.wav"), (std::vector<std::int16_t>{200, -5, 32767, 0}));
    // The averages are 2/3, -2/3, 32766.67 and -32767.67, so cutting off the fraction instead of
    // rounding would get all four wrong.
    std::vector<std::int16_t> three = {1, 1, 0, -1, -1, 0, 32767, 32767, 32766, -32768, -32768, -32767};
    audio_files::write_shorts(dir / "t.wav", audio_files::wav16, 8000, 3, three);
    audio_files::write_shorts(dir / "t24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000, 3, three);
    EXPECT_EQ(read_file_samples(dir / "t.wav"), (std::vector<std::int16_t>{1, -1, 32767, -32768}));
    EXPECT_EQ(read_file_samples(dir / "t24.wav"), read_file_samples(dir / "t.wav"));
    // Channels count from 1, so 2 picks the second value of each pair.
    EXPECT_EQ(read_file_samples(dir / "s.wav", 0, 2), (std::vector<std::int16_t>{300, -6, 32767, -8}));
    audio_source source;
    EXPECT_EQ(source.open((dir / "s.wav").string(), 0, 3), "has 2 channels; --channel 3 does not exist");
}

// A 44.1 kHz sine resampled to 16 kHz keeps its frequency and its length.
TEST(AudioSource, ResamplingKeepsFrequencyAndLength) {
    scratch_dir dir;
    const int rate = 44100, count = 44100;
    std::vector<double> sine(count);
    for (int i = 0; i < count; ++i) sine[i] = 0.5 * std::sin(2 * 3.14159265358979 * 200.0 * i / rate);
    audio_files::write_doubles(dir / "s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, rate, 1, sine);
    std::vector<std::int16_t> out = read_file_samples(dir / "s.flac", 16000);
    ASSERT_NEAR(static_cast<double>(out.size()), 16000, 2);
    int crossings = 0;
    // Counts sign changes away from both ends, where the resampling filter lacks neighbours on one
    // side. 14000 samples at 16 kHz last 0.875 s, and 200 Hz crosses zero 400 times a second, so
    // about 350 are expected.
    for (std::size_t i = 1000; i < 15000; ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings, 2 * 200 * 14000 / 16000.0, 2);
    double peak = 0;
    // A cycle spans 80 output samples, so one of them falls close enough to the crest for the
    // tolerance of 0.01.
    for (std::size_t i = 1000; i < 15000; ++i) peak = std::max(peak, std::fabs(out[i] / 32768.0));
    EXPECT_NEAR(peak, 0.5, 0.01);
}

TEST(AudioSource, FilesThatAreNotRecordingsSayWhy) {
    scratch_dir dir;
    dir.write("empty.wav", "");
    dir.write("text.wav", "this is not a recording, only some text that is long enough");
    // A well-formed header with no frames behind it: the format is recognised, yet the file is
    // refused.
    audio_files::write_shorts(dir / "none.wav", audio_files::wav16, 8000, 1, {});
    struct fault_case {
        const char* name;
        const char* why;
    } cases[] = {{"empty.wav", "empty file"},
                 {"text.wav", "not an audio file (format not recognised)"},
                 {"none.wav", "no audio samples"},
                 {"missing.wav", "No such file or directory"},
                 {".", "is a folder"}};
    for (const fault_case& c : cases) {
        audio_source source;
        // Joining "." gives the scratch folder itself, which is the folder case.
        EXPECT_EQ(source.open((dir / c.name).string(), 0, 0), c.why) << c.name;
    }
}

TEST(AudioSource, TruncatedFilesFailWhileReading) {
    scratch_dir dir;
    std::vector<std::int16_t> samples = speech_generator::voiced(16000, 140, 64000);
    for (const char* name : {"t.wav", "t.flac"}) {
        audio_files::write_shorts(dir / name, std::string(name).ends_with("wav") ? audio_files::wav16
                                                                                 : audio_files::flac16,
                                  16000, 1, samples);
        std::string bytes = dir.read(name);
        // The header survives and still declares the full length, while half of the bytes are
        // gone.
        dir.write(name, bytes.substr(0, bytes.size() / 2));
        // Found on opening (WAV) or while decoding (FLAC).
        audio_source source;
        std::string why = source.open((dir / name).string(), 0, 0);
        // Reading is tried only if opening found nothing wrong; either way why ends up holding the
        // message to check.
        if (why.empty()) {
            ASSERT_EQ(source.start(16000), "");
            read_all(source);
            why = source.why();
        }
        EXPECT_TRUE(why.starts_with("truncated") || why.starts_with("cannot decode")) << name << ": " << why;
    }
}

// The extension decides, whatever its case, and a bare "wav" without a dot has none. The second
// argument switches to raw names: with it a.raw is accepted and a.wav is not.
TEST(AudioSource, AudioNamesFollowTheLibrarysFormats) {
    EXPECT_TRUE(is_audio_file_name("a.wav", false));
    EXPECT_TRUE(is_audio_file_name("a.FLAC", false));
    EXPECT_TRUE(is_audio_file_name("b.aiff", false));
    EXPECT_TRUE(is_audio_file_name("c.ogg", false));
    EXPECT_FALSE(is_audio_file_name("notes.txt", false));
    EXPECT_FALSE(is_audio_file_name("wav", false));
    EXPECT_FALSE(is_audio_file_name("a.raw", false));
    EXPECT_TRUE(is_audio_file_name("a.raw", true));
    EXPECT_FALSE(is_audio_file_name("a.wav", true));
}

}  // namespace
