// A recording as a stream of 16-bit samples at its analysis rate.
//
// The file is read by libsndfile in blocks (any format it reads, or headerless
// 16-bit little-endian samples at a given rate), never whole. Channels are
// averaged, or one is picked; samples are scaled to the 16-bit range (a
// sample of full scale 1.0 is 32768), rounded half up and clipped to
// -32768..32767, so a 16-bit file comes out exactly as stored. When the
// analysis rate is not the file's rate, the mixed signal is resampled by
// libsoxr (high quality, one thread) as it streams, and rounded and clipped
// after resampling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/cancellation.hpp"

struct sf_private_tag;
struct SF_INFO;

// Samples held in memory, read through libsndfile as a headerless file.
enum class memory_sample { int16, float32, float64 };
struct memory_stream {
    const unsigned char* data = nullptr;
    std::int64_t size = 0, position = 0;  // bytes
};
struct soxr;

// The lowest rate a file (or samples) may have: below it a recording is not
// speech as recorded but a broken header, and upsampling it would cost
// memory out of all proportion to its few samples.
constexpr int lowest_file_rate = 1000;

// An input file opened once for reading (O_CLOEXEC); the descriptor is
// closed with the object. Every reading of the input goes through the one
// descriptor, so a rename or removal of its path while it is read changes
// nothing, and a path as long as the system allows is read as any other.
class input_file {
public:
    input_file() = default;
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    ~input_file() { close(); }
    // Opens path; returns "" or why not. The open of a FIFO waits for its
    // writer; a wait cut short by an interrupt (a signal without
    // SA_RESTART) fails as "interrupted" once cancel is cancelled, and goes
    // on waiting otherwise.
    std::string open(const std::string& path, const cancellation_token* cancel);
    // Takes over fd, a descriptor already open for reading (a spooled
    // standard input), to be closed with this object.
    void adopt(int fd) {
        close();
        fd_ = fd;
    }
    int descriptor() const { return fd_; }
    void close();

private:
    int fd_ = -1;
};

// The reading position of one audio_source on a shared descriptor.
struct descriptor_stream {
    int fd = -1;
    std::int64_t position = 0;
};

struct audio_format {
    int rate = 0;              // the file's rate, Hz
    int channels = 0;
    std::int64_t frames = -1;  // samples per channel, -1 when unknown; a lossy codec's (MP3) an estimate
    std::string description;   // e.g. "WAV (Microsoft), Signed 16 bit PCM"
    bool sixteen_bit = false;  // 16-bit integer samples
};

class audio_source {
public:
    audio_source() = default;
    // cancel: the run's token. An open cut short by an interrupt (a FIFO
    // without a writer) fails as "interrupted" once it is cancelled, and is
    // not tried again; no token, no interrupts.
    explicit audio_source(const cancellation_token* cancel) : cancel_(cancel) {}
    audio_source(const audio_source&) = delete;
    audio_source& operator=(const audio_source&) = delete;
    ~audio_source();

    // Opens path (raw_rate 0: any audio file; else headerless 16-bit at
    // raw_rate). channel 0 averages, N from 1 picks one. Returns "" or why
    // the file cannot be read.
    std::string open(const std::string& path, int raw_rate, int channel);
    // The same on an input already open for reading, which stays the
    // caller's and must stay open until this source is closed. A regular
    // file is read by positioned reads at this source's own position, so
    // any number of sources read one descriptor side by side (each stretch
    // of a recording through its own source); anything else (a pipe, a
    // device) is read on from the descriptor's own offset, by one source.
    std::string open_descriptor(int fd, int raw_rate, int channel);
    // Opens frames frames of channels interleaved samples of type at rate Hz
    // in native byte order, held by the caller until the reading is done:
    // read exactly as a file of those samples is (reals of full scale 1.0).
    std::string open_memory(const void* data, std::int64_t frames, int channels, int rate, memory_sample type,
                            int channel);
    // Opens an audio file's bytes (any format libsndfile reads), held by
    // the caller until the reading is done: read exactly as the file is.
    std::string open_encoded(const void* data, std::int64_t size, int channel);
    const audio_format& format() const { return format_; }
    // How a refusal of the channel names its setting ("--channel" unless told).
    void name_channel_setting(std::string name) { channel_setting_ = std::move(name); }

    // Starts the stream at analysis_rate (the file's rate: no resampling).
    // Returns "" or why the resampler could not start.
    std::string start(int analysis_rate);

    // Fills up to count samples; fewer only at the end of the stream or on a
    // fault (then failed() is true and why() says why).
    int read(std::int16_t* samples, int count);
    bool failed() const { return !fault_.empty(); }
    const std::string& why() const { return fault_; }

    // Whether the started stream can be entered at any sample frame and
    // read from there exactly as a reading from the start reaches it: a file
    // of known length in an uncompressed or losslessly compressed (FLAC)
    // encoding, not resampled.
    bool direct_access() const;
    // Whether reading the file decodes it (FLAC), which costs far more than
    // a copy of its samples.
    bool decodes() const;
    // Moves a started stream with direct access to sample frame frame (from
    // 0). Returns "" or why it cannot.
    std::string seek(std::int64_t frame);

    void close();

private:
    bool interrupted() const { return cancel_ && cancel_->cancelled(); }
    // fd -1: the bytes of memory_.
    std::string open_file(int fd, SF_INFO& info);
    std::string refuse_sample(std::int64_t index, double value);
    std::string take_format(const SF_INFO& info, int channel, bool raw);
    bool refill();
    std::int64_t mix_block();
    void take_resampled(std::size_t made);
    bool resample_block(std::size_t mixed_count);
    bool drain_resampler();
    bool refill_shorts();
    bool count_block(std::int64_t& got, std::int64_t asked);

    sf_private_tag* file_ = nullptr;
    soxr* resampler_ = nullptr;
    audio_format format_;
    int encoding_ = 0;  // libsndfile's format code
    int channel_ = 0;
    bool input_ended_ = false, flushed_ = false, short_path_ = false;
    bool length_estimated_ = false;  // frames in format_ is an estimate (a lossy codec)
    std::int64_t frames_read_ = 0;
    int input_block_frames_ = 0;  // frames a block of the general path reads
    std::vector<double> interleaved_, mixed_, resampled_;
    std::vector<std::int16_t> pending_, shorts_;
    std::size_t pending_position_ = 0;
    std::string fault_;
    memory_stream memory_;
    descriptor_stream descriptor_;
    bool positioned_ = false;  // descriptor_ read by positioned reads
    input_file owned_;         // the input opened by open(path)
    const cancellation_token* cancel_ = nullptr;
    std::string channel_setting_ = "--channel";
};

// Whether a file name has an extension of a format libsndfile reads (raw:
// .raw, .pcm, .s16 instead).
bool is_audio_file_name(const std::string& name, bool raw);
