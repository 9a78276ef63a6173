// An audio_source over bytes in memory: libsndfile's virtual I/O on the
// caller's bytes, as a headerless file of samples (so mixing, scaling,
// rounding and resampling are those of a file) or as a whole audio file.
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "recording/audio_source.hpp"

namespace {

memory_stream& stream_of(void* user) { return *static_cast<memory_stream*>(user); }

sf_count_t memory_length(void* user) { return stream_of(user).size; }

// Offsets and sizes are in bytes. A target outside the data is clamped, not refused: with 100
// bytes, a seek to 10 past the end lands on 100.
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    memory_stream& m = stream_of(user);
    sf_count_t base = whence == SEEK_CUR ? m.position : whence == SEEK_END ? m.size : 0;
    m.position = std::clamp<sf_count_t>(base + offset, 0, m.size);
    return m.position;
}

sf_count_t memory_read(void* destination, sf_count_t count, void* user) {
    memory_stream& m = stream_of(user);
    // At most what is left is taken: at position 96 of 100, a request for 16 gives 4, and the next
    // gives 0, the end of the data.
    const sf_count_t take = std::max<sf_count_t>(0, std::min(count, m.size - m.position));
    if (take > 0) std::memcpy(destination, m.data + m.position, static_cast<std::size_t>(take));
    m.position += take;
    return take;
}

sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return stream_of(user).position; }

}  // namespace

// One table serves all sources, since it holds no state: the stream arrives through the user
// pointer.
SF_VIRTUAL_IO* memory_io() {
    static SF_VIRTUAL_IO io = {memory_length, memory_seek, memory_read, memory_write, memory_tell};
    return &io;
}

// The samples are not copied: later reads go through memory_ to the caller's bytes, which must
// outlive the open stream.
std::string audio_source::open_memory(const void* data, std::int64_t frames, int channels, int rate,
                                      memory_sample type, int channel) {
    close();
    if (rate <= 0 || channels <= 0) return "no audio stream";
    if (rate < lowest_file_rate)
        return "a rate of " + std::to_string(rate) + " Hz is below the lowest taken, " +
               std::to_string(lowest_file_rate) + " Hz";
    // Channels count from 1; at 0 the reading code averages them all.
    if (channel > channels)
        return "has " + std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + "; " +
               channel_setting_ + " " + std::to_string(channel) + " does not exist";
    if (frames <= 0) return "no audio samples";
    const int width = type == memory_sample::int16 ? 2 : type == memory_sample::float32 ? 4 : 8;
    memory_.data = static_cast<const unsigned char*>(data);
    // In bytes: 1000 stereo frames of int16 make 1000 * 2 * 2 = 4000.
    memory_.size = frames * channels * width;
    memory_.position = 0;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // Raw data has no header, so libsndfile needs the rate, channels and encoding beforehand; the
    // samples are in the machine's own byte order.
    info.format = SF_FORMAT_RAW | SF_ENDIAN_CPU |
                  (type == memory_sample::int16     ? SF_FORMAT_PCM_16
                   : type == memory_sample::float32 ? SF_FORMAT_FLOAT
                                                    : SF_FORMAT_DOUBLE);
    file_ = sf_open_virtual(memory_io(), SFM_READ, &info, &memory_);
    if (!file_) return std::string("cannot read: ") + sf_strerror(nullptr);
    format_.rate = rate;
    format_.channels = channels;
    format_.frames = frames;
    format_.description = "samples in memory";
    // Lets start choose the path that reads stored 16-bit samples without scaling when the rates
    // match.
    format_.sixteen_bit = type == memory_sample::int16;
    channel_ = channel;
    // Integer samples then read as doubles within -1..1, which mix_block multiplies by 32768:
    // 16384 becomes 0.5 and then 16384 again.
    sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    return "";
}
