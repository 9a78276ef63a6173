#include "recording/audio_source.hpp"

#include <sndfile.h>
#include <soxr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>


// The virtual I/O over memory_ (audio_memory.cpp).
SF_VIRTUAL_IO* memory_io();

namespace {

// Positioned reads on a shared descriptor, for libsndfile's virtual I/O:
// each source keeps its own position, so no source moves another's.
descriptor_stream& descriptor_of(void* user) { return *static_cast<descriptor_stream*>(user); }

sf_count_t descriptor_length(void* user) {
    struct stat status {};
    return fstat(descriptor_of(user).fd, &status) == 0 ? status.st_size : -1;
}

sf_count_t descriptor_seek(sf_count_t offset, int whence, void* user) {
    descriptor_stream& d = descriptor_of(user);
    const sf_count_t base = whence == SEEK_CUR ? d.position : whence == SEEK_END ? descriptor_length(user) : 0;
    if (base < 0 || base + offset < 0) return -1;
    d.position = base + offset;
    return d.position;
}

sf_count_t descriptor_read(void* destination, sf_count_t count, void* user) {
    descriptor_stream& d = descriptor_of(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got = pread(d.fd, static_cast<char*>(destination) + done, static_cast<std::size_t>(count - done),
                                  d.position + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    d.position += done;
    return done;
}

sf_count_t descriptor_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t descriptor_tell(void* user) { return descriptor_of(user).position; }

SF_VIRTUAL_IO* descriptor_io() {
    static SF_VIRTUAL_IO io = {descriptor_length, descriptor_seek, descriptor_read, descriptor_write, descriptor_tell};
    return &io;
}

constexpr int block_frames = 16384;
// Upsampled more than 8 times (a header's rate of a few Hz), a block's
// output would be thousands of samples for each of the file's: then the
// file is read in blocks that many times shorter, and the resampler's
// output block stays that of 8 times.
constexpr double largest_block_ratio = 8.0;

// Samples are finite here (the file's are checked as they are mixed); a
// NaN is still never cast.
std::int16_t to_int16(double scaled) {
    double rounded = std::floor(scaled + 0.5);
    if (rounded != rounded) return 0;
    if (rounded > 32767.0) return 32767;
    if (rounded < -32768.0) return -32768;
    return static_cast<std::int16_t>(rounded);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extensions of every major format of the libsndfile in use, and the
// usual other spellings of a few (NIST SPHERE, which the library lists as
// "wav", is .sph or .nist).
const std::set<std::string>& audio_extensions() {
    static std::set<std::string> extensions;
    static std::once_flag once;
    std::call_once(once, [] {
        int count = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO info{};
            info.format = i;
            if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
                extensions.insert(lower(info.extension));
        }
        for (const char* more : {"wav", "wave", "flac", "ogg", "oga", "opus", "aif", "aiff", "aifc", "au", "snd",
                                 "caf", "w64", "rf64", "mp3", "sph", "nist"})
            extensions.insert(more);
        extensions.erase("raw");
    });
    return extensions;
}

std::string format_description(int format) {
    SF_FORMAT_INFO major{}, subtype{};
    major.format = format & SF_FORMAT_TYPEMASK;
    subtype.format = format & SF_FORMAT_SUBMASK;
    std::string text;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name) text = major.name;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0 && subtype.name)
        text += std::string(text.empty() ? "" : ", ") + subtype.name;
    return text;
}

// A file cut short: libsndfile reads what is there and notes in its log a
// sample chunk ("data" in WAV, "SSND" in AIFF) longer than the file, as
// "data : 128000 (should be 63978)". A length of 0 or near 2^31 or 2^32 is
// the mark of a recording never finished by its writer, not of a cut.
std::string truncation(SNDFILE* file) {
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const char* line = log;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        std::string text(line, end ? static_cast<std::size_t>(end - line) : std::strlen(line));
        line = end ? end + 1 : line + text.size();
        if (!(text.starts_with("data") || text.starts_with("SSND"))) continue;
        long long declared = 0, actual = 0;
        std::size_t colon = text.find(':'), should = text.find("(should be");
        if (colon == std::string::npos || should == std::string::npos) continue;
        if (std::sscanf(text.c_str() + colon + 1, "%lld", &declared) != 1 ||
            std::sscanf(text.c_str() + should + 10, "%lld", &actual) != 1)
            continue;
        if (declared > actual && declared > 0 && declared < 0x7fff0000LL)
            return "truncated: " + std::to_string(actual) + " of " + std::to_string(declared) + " bytes of samples";
    }
    return "";
}

}  // namespace

bool is_audio_file_name(const std::string& name, bool raw) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = lower(name.substr(dot + 1));
    if (raw) return extension == "raw" || extension == "pcm" || extension == "s16";
    return audio_extensions().count(extension) > 0;
}

std::string input_file::open(const std::string& path, const cancellation_token* cancel) {
    close();
    if (path.find('\0') != std::string::npos) return "a path cannot hold a NUL byte";
    while (true) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0) return "";
        if (errno != EINTR) return std::strerror(errno);
        if (cancel && cancel->cancelled()) return "interrupted";
    }
}

void input_file::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

audio_source::~audio_source() { close(); }

void audio_source::close() {
    if (resampler_) soxr_delete(resampler_);
    resampler_ = nullptr;
    if (file_) sf_close(file_);
    file_ = nullptr;
    owned_.close();
}

// A failed open leaves its reason in the library's one global error slot.
// Files are opened side by side; one that fails is opened again alone, so
// the reason read is its own.
std::string audio_source::open_file(int fd, SF_INFO& info) {
    static std::shared_mutex open_lock;
    const SF_INFO asked = info;
    auto open_once = [&] {
        if (fd < 0) {
            memory_.position = 0;
            return sf_open_virtual(memory_io(), SFM_READ, &info, &memory_);
        }
        if (!positioned_) return sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
        descriptor_ = descriptor_stream{fd, 0};
        return sf_open_virtual(descriptor_io(), SFM_READ, &info, &descriptor_);
    };
    {
        std::shared_lock<std::shared_mutex> hold(open_lock);
        file_ = open_once();
    }
    // An open cut short by an interrupt (a FIFO without a writer) is not
    // tried again.
    if (!file_ && interrupted()) return "interrupted";
    if (file_) return "";
    std::lock_guard<std::shared_mutex> hold(open_lock);
    info = asked;
    file_ = open_once();
    if (file_) return "";
    if (interrupted()) return "interrupted";
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) return "not an audio file (format not recognised)";
    return std::string("cannot read: ") + sf_strerror(nullptr);
}

// The format of the file just opened, and why its samples cannot be read
// (no stream, no such channel, none at all, cut short), or "".
std::string audio_source::take_format(const SF_INFO& info, int channel, bool raw) {
    format_.rate = info.samplerate;
    format_.channels = info.channels;
    format_.frames = info.seekable ? info.frames : -1;
    format_.description = format_description(info.format);
    format_.sixteen_bit = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    encoding_ = info.format;
    // A lossy stream's length in its header is the library's estimate (MP3
    // from its frames and bit rate): the decoded samples are the recording.
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_MPEG_LAYER_I: case SF_FORMAT_MPEG_LAYER_II: case SF_FORMAT_MPEG_LAYER_III:
        case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS: length_estimated_ = true; break;
        default: length_estimated_ = false;
    }
    if (info.samplerate <= 0 || info.channels <= 0) return "no audio stream";
    if (info.samplerate < lowest_file_rate)
        return "its rate of " + std::to_string(info.samplerate) + " Hz is below the lowest taken, " +
               std::to_string(lowest_file_rate) + " Hz";
    if (channel > info.channels)
        return "has " + std::to_string(info.channels) + " channel" + (info.channels == 1 ? "" : "s") + "; " +
               channel_setting_ + " " + std::to_string(channel) + " does not exist";
    if (format_.frames == 0) return "no audio samples";
    if (!raw) return truncation(file_);
    return "";
}

std::string audio_source::open(const std::string& path, int raw_rate, int channel) {
    close();
    std::string fault = owned_.open(path, cancel_);
    if (!fault.empty()) return fault;
    fault = open_descriptor(owned_.descriptor(), raw_rate, channel);
    if (!fault.empty()) owned_.close();
    return fault;
}

std::string audio_source::open_descriptor(int fd, int raw_rate, int channel) {
    if (file_ || resampler_) {
        // Closes the stream, not the input the caller may be opening it on.
        if (resampler_) soxr_delete(resampler_);
        if (file_) sf_close(file_);
        resampler_ = nullptr;
        file_ = nullptr;
    }
    if (fd != owned_.descriptor()) owned_.close();
    struct stat status {};
    if (fstat(fd, &status) != 0) return std::strerror(errno);
    if (S_ISDIR(status.st_mode)) return "is a folder";
    if (S_ISREG(status.st_mode) && status.st_size == 0) return "empty file";
    positioned_ = S_ISREG(status.st_mode);
    SF_INFO info{};
    if (raw_rate) {
        info.samplerate = raw_rate;
        info.channels = 1;
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    std::string fault = open_file(fd, info);
    if (fault.empty()) fault = take_format(info, channel, raw_rate != 0);
    if (!fault.empty()) return fault;
    channel_ = channel;
    // Floating-point files hold values beyond full scale; they are clipped
    // here after scaling, not wrapped by the library.
    sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    return "";
}

std::string audio_source::open_encoded(const void* data, std::int64_t size, int channel) {
    close();
    if (size <= 0) return "empty file";
    memory_.data = static_cast<const unsigned char*>(data);
    memory_.size = size;
    SF_INFO info{};
    std::string fault = open_file(-1, info);
    if (fault.empty()) fault = take_format(info, channel, false);
    if (!fault.empty()) return fault;
    channel_ = channel;
    sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    return "";
}

std::string audio_source::start(int analysis_rate) {
    // The blocks are sized by the first read (a stream that is only
    // measured, or read as 16-bit samples, never needs them).
    interleaved_.clear();
    mixed_.clear();
    pending_.clear();
    pending_position_ = 0;
    input_ended_ = flushed_ = false;
    frames_read_ = 0;
    fault_.clear();
    short_path_ = false;
    input_block_frames_ = block_frames;
    if (analysis_rate == format_.rate) {
        short_path_ = format_.sixteen_bit;
        return "";
    }
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    resampler_ = soxr_create(format_.rate, analysis_rate, 1, &error, &io, &quality, &runtime);
    if (error) {
        resampler_ = nullptr;
        return std::string("cannot resample: ") + error;
    }
    double ratio = static_cast<double>(analysis_rate) / format_.rate;
    if (ratio > largest_block_ratio)
        input_block_frames_ = std::max(1, static_cast<int>(block_frames * largest_block_ratio / ratio));
    resampled_.assign(static_cast<std::size_t>(block_frames * std::min(ratio, largest_block_ratio)) + 64, 0.0);
    return "";
}

// After a read of got frames (negative: none): a decoding error, or the
// input's end and whether it came before the frames the header promised.
bool audio_source::count_block(std::int64_t& got, std::int64_t asked) {
    if (got < 0) got = 0;
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
        fault_ = std::string("cannot decode: ") + sf_strerror(file_);
        return false;
    }
    frames_read_ += got;
    if (got < asked) {
        input_ended_ = true;
        if (!length_estimated_ && format_.frames > 0 && frames_read_ < format_.frames) {
            fault_ = "truncated: " + std::to_string(frames_read_) + " of " + std::to_string(format_.frames) +
                     " samples";
            return false;
        }
    }
    return true;
}

// Reads the next block and mixes it (the picked channel, or the average)
// into mixed_, scaled to the 16-bit range; the number of samples mixed, or
// -1 on a fault.
std::int64_t audio_source::mix_block() {
    const int frames = input_block_frames_;
    interleaved_.resize(static_cast<std::size_t>(frames) * format_.channels);
    mixed_.resize(frames);
    std::int64_t got = sf_readf_double(file_, interleaved_.data(), frames);
    if (!count_block(got, frames)) return -1;
    const int channels = format_.channels;
    for (sf_count_t i = 0; i < got; ++i) {
        const double* frame = &interleaved_[static_cast<std::size_t>(i) * channels];
        double value;
        if (channel_ > 0) {
            value = frame[channel_ - 1];
        } else {
            double sum = 0;
            for (int c = 0; c < channels; ++c) sum += frame[c];
            value = sum / channels;
        }
        if (!std::isfinite(value)) {
            fault_ = refuse_sample(frames_read_ - got + i, value);
            return -1;
        }
        mixed_[static_cast<std::size_t>(i)] = value * 32768.0;
    }
    return got;
}

// NaN and infinite samples are refused, never read as some other value: they
// are the mark of a broken recording or of a fault upstream, and any number
// put in their place would give rows that look sound.
std::string audio_source::refuse_sample(std::int64_t index, double value) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(index) / format_.rate);
    return std::string(value != value ? "holds a NaN" : "holds an infinite value") + " at sample " +
           std::to_string(index) + " (" + seconds + " s): samples must be finite";
}

void audio_source::take_resampled(std::size_t made) {
    const std::size_t held = pending_.size();
    pending_.resize(held + made);
    for (std::size_t i = 0; i < made; ++i) pending_[held + i] = to_int16(resampled_[i]);
}

// The mixed samples through the resampler into pending_; false on a fault.
bool audio_source::resample_block(std::size_t mixed_count) {
    std::size_t offered = 0;
    while (mixed_count > 0) {
        std::size_t used = 0, made = 0;
        soxr_error_t error = soxr_process(resampler_, mixed_.data() + offered, mixed_count - offered, &used,
                                          resampled_.data(), resampled_.size(), &made);
        if (error) {
            fault_ = std::string("cannot resample: ") + error;
            return false;
        }
        offered += used;
        take_resampled(made);
        if (offered >= mixed_count && made < resampled_.size()) break;
    }
    return true;
}

// No more input: the filter's tail into pending_; false on a fault.
bool audio_source::drain_resampler() {
    while (true) {
        std::size_t made = 0;
        soxr_error_t error = soxr_process(resampler_, nullptr, 0, nullptr, resampled_.data(), resampled_.size(), &made);
        if (error) {
            fault_ = std::string("cannot resample: ") + error;
            return false;
        }
        take_resampled(made);
        if (made == 0) break;
    }
    flushed_ = true;
    return true;
}

bool audio_source::refill() {
    pending_.clear();
    pending_position_ = 0;
    if (fault_.empty() && interrupted()) fault_ = "interrupted";
    if (!fault_.empty()) return false;
    if (short_path_) return refill_shorts();
    std::size_t mixed_count = 0;
    if (!input_ended_) {
        const std::int64_t got = mix_block();
        if (got < 0) return false;
        mixed_count = static_cast<std::size_t>(got);
    }
    if (!resampler_) {
        pending_.resize(mixed_count);
        for (std::size_t i = 0; i < mixed_count; ++i) pending_[i] = to_int16(mixed_[i]);
        return mixed_count > 0;
    }
    if (flushed_) return false;
    if (!resample_block(mixed_count)) return false;
    if (input_ended_) return drain_resampler();
    return true;
}

// 16-bit files at the analysis rate: the samples as stored, channels
// averaged in integers with the same rounding (half up) as the general path.
bool audio_source::refill_shorts() {
    if (input_ended_) return false;
    const int channels = format_.channels;
    shorts_.resize(static_cast<std::size_t>(block_frames) * channels);
    std::int64_t got = sf_readf_short(file_, shorts_.data(), block_frames);
    if (!count_block(got, block_frames)) return false;
    pending_.resize(static_cast<std::size_t>(got));
    if (channels == 1) {
        std::memcpy(pending_.data(), shorts_.data(), static_cast<std::size_t>(got) * sizeof(std::int16_t));
    } else {
        for (sf_count_t i = 0; i < got; ++i) {
            const std::int16_t* frame = &shorts_[static_cast<std::size_t>(i) * channels];
            if (channel_ > 0) {
                pending_[static_cast<std::size_t>(i)] = frame[channel_ - 1];
                continue;
            }
            std::int64_t sum = 0;
            for (int c = 0; c < channels; ++c) sum += frame[c];
            // floor(sum / channels + 1/2), with a floor division for negatives.
            const std::int64_t numerator = 2 * sum + channels, denominator = 2 * channels;
            std::int64_t quotient = numerator / denominator;
            if (numerator % denominator != 0 && numerator < 0) --quotient;
            pending_[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(quotient);
        }
    }
    return got > 0;
}

bool audio_source::direct_access() const {
    if (!file_ || resampler_ || format_.frames <= 0) return false;
    switch (encoding_ & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_AIFF: case SF_FORMAT_AU: case SF_FORMAT_RAW:
        case SF_FORMAT_W64: case SF_FORMAT_RF64: case SF_FORMAT_CAF:
        case SF_FORMAT_FLAC:  // lossless: a seek lands on the very sample, decoded as in a stream
            break;
        default: return false;
    }
    switch (encoding_ & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return true;
        default: return false;
    }
}

bool audio_source::decodes() const {
    return file_ && (encoding_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
}

std::string audio_source::seek(std::int64_t frame) {
    pending_.clear();
    pending_position_ = 0;
    input_ended_ = false;
    if (!direct_access() || sf_seek(file_, frame, SEEK_SET) != frame)
        return "cannot seek to sample " + std::to_string(frame);
    frames_read_ = frame;
    return "";
}

int audio_source::read(std::int16_t* samples, int count) {
    int delivered = 0;
    while (delivered < count) {
        if (pending_position_ >= pending_.size()) {
            if (short_path_ && format_.channels == 1 && count - delivered >= block_frames) {
                // Mono 16-bit samples at the analysis rate go straight into
                // the caller's buffer, in one read of the library.
                if (fault_.empty() && interrupted()) fault_ = "interrupted";
                if (input_ended_ || !fault_.empty()) break;
                std::int64_t got = sf_readf_short(file_, samples + delivered, count - delivered);
                if (!count_block(got, count - delivered)) break;
                delivered += static_cast<int>(got);
                if (input_ended_) break;
                continue;
            }
            if (!refill()) break;
            continue;
        }
        std::size_t take = std::min<std::size_t>(count - delivered, pending_.size() - pending_position_);
        std::memcpy(samples + delivered, pending_.data() + pending_position_, take * sizeof(std::int16_t));
        pending_position_ += take;
        delivered += static_cast<int>(take);
    }
    return delivered;
}
