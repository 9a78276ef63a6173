/*
 * Carries 16-bit samples from a file, or from a caller that pushes them, into a sliding window,
 * and measures peaks and RMS levels. In the file path, bytes go from the stream to read_ahead,
 * from there as samples to frame_buffer, and then by a slide into analysis_buffer. All of that
 * state lives in the speech_reader, which start_speech_reader must set up before anything else
 * touches it. advance_input pairs each read with its slide; a caller using read_frame directly has
 * to do the slide itself. Once the data has ended, further reads keep yielding silent frames, so
 * the caller decides when to stop.
 */
#include "analysis/speech_input.hpp"

#include <fcntl.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstring>


std::FILE* open_speech_file(const char* path, struct stat& status) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The check is made on the open descriptor rather than the path, so the file examined is the
    // one that will be read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds; after that, fclose on the stream
    // closes both.
    if (!file) close(fd);
    return file;
}

peak_scan scan_peak(std::FILE* file, std::int64_t sample_count, const cancellation_token& cancel) {
    // Both extremes start at 0, so an empty scan gives a peak of 0. They are 32 bits wide because
    // -(-32768) does not fit in 16.
    std::int32_t largest = 0, smallest = 0;
    unsigned char bytes[1 << 16];
    std::int64_t remaining = sample_count;
    speech_fault fault = speech_fault::none;
    while (remaining > 0) {
        if (cancel.cancelled()) {
            fault = speech_fault::cancelled;
            break;
        }
        // remaining counts samples and wanted counts bytes. Comparing before doubling keeps a huge
        // sample_count from overflowing; a full block is 65536 bytes, or 32768 samples.
        std::size_t wanted = remaining < static_cast<std::int64_t>(sizeof bytes / 2)
                                 ? static_cast<std::size_t>(remaining) * 2
                                 : sizeof bytes;
        std::size_t got = std::fread(bytes, 1, wanted, file) / 2;
        std::size_t i = 0;
#if defined(__SSE2__)
        // The vector load takes each sample in the machine's own byte order, which matches the
        // file only on a little-endian machine; others use sample_at below.
        if constexpr (std::endian::native == std::endian::little) {
            // Eight samples a lane at a time, then the lanes' extremes.
            __m128i high = _mm_set1_epi16(static_cast<short>(largest));
            __m128i low = _mm_set1_epi16(static_cast<short>(smallest));
            for (; i + 8 <= got; i += 8) {
                const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
                high = _mm_max_epi16(high, samples);
                low = _mm_min_epi16(low, samples);
            }
            // The lanes were seeded with the extremes so far, so folding them back loses nothing
            // from earlier blocks.
            alignas(16) std::int16_t highs[8], lows[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
            _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
            for (int lane = 0; lane < 8; ++lane) {
                if (highs[lane] > largest) largest = highs[lane];
                if (lows[lane] < smallest) smallest = lows[lane];
            }
        }
#endif
        // Takes the last samples that do not fill a vector, at most 7 after the vector loop, or
        // the whole block where that loop is not compiled in.
        for (; i < got; ++i) {
            std::int32_t sample = sample_at(bytes + 2 * i);
            if (sample > largest) largest = sample;
            if (sample < smallest) smallest = sample;
        }
        // wanted is even, so a lone last byte also counts as a short read: with 10 bytes wanted
        // and 5 read, got is 2 and 4 < 10. The extremes found before a fault are still returned
        // with it.
        if (got * 2 < wanted) {
            if (std::ferror(file)) fault = speech_fault::read_error;
            break;
        }
        remaining -= static_cast<std::int64_t>(got);
    }
    // Samples 100 and -32768 leave largest 100 and smallest -32768, so the peak is 32768.
    return {largest > -smallest ? largest : -smallest, fault};
}

// Both divisions drop the remainder: a window of 400 and frames of 80 give 5, then 2. A window
// shorter than a frame gives 0; frame_length must not be 0.
int lead_frames_of(const analysis_condition_record& condition) {
    return (condition.window_length / condition.frame_length) / 2;
}

const char* audio_container_of(std::FILE* file) {
    unsigned char head[12] = {};
    // Looks at byte 0 wherever the stream stands. A failed read returns -1 and ends in the same
    // null as a file under 4 bytes.
    const ssize_t got = pread(fileno(file), head, sizeof head, 0);
    if (got < 4) return nullptr;
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return "WAV";
    if (got >= 12 && std::memcmp(head, "RF64", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return "WAV";
    if (got >= 12 && std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return "AIFF";
    if (std::memcmp(head, "fLaC", 4) == 0) return "FLAC";
    if (std::memcmp(head, "OggS", 4) == 0) return "Ogg";
    return nullptr;
}

void start_speech_reader(speech_reader& reader, const analysis_condition_record& condition, std::FILE* file) {
    reader.frame_length = condition.frame_length;
    reader.window_length = condition.window_length;
    reader.lead_frames = lead_frames_of(condition);
    reader.file = file;
    // The reader keeps its own read-ahead; the stream's would read the file
    // beyond the frames allowed.
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    reader.buffer_started = false;
    reader.data_ended = false;
    reader.frames_allowed = 0;
    // Equal positions mean an empty read-ahead, so the first read_frame goes to the file.
    reader.read_ahead_at = reader.read_ahead_end = 0;
}

void allow_read_ahead(speech_reader& reader, std::int64_t frames) { reader.frames_allowed = frames; }

void stop_speech_reader(speech_reader& reader) {
    // Clearing the pointer makes a second stop harmless and tells read_frame to deliver silence.
    if (reader.file) {
        std::fclose(reader.file);
        reader.file = nullptr;
    }
}

speech_fault read_frame(speech_reader& reader) {
    const int frame_length = reader.frame_length;
    int count = 0;
    if (reader.file) {
        const int frame_bytes = 2 * frame_length;
        // Refills only once all bytes are taken. With 80-sample frames and 3 frames allowed, one
        // read asks for 480 bytes and serves three calls; if it brings only 400, the third call
        // gets 40 samples and 40 zeros.
        if (reader.read_ahead_at == reader.read_ahead_end) {
            // The frames allowed ahead, as many as fit (at least this one).
            const std::int64_t fit = read_ahead_capacity / frame_bytes;
            const std::int64_t frames = reader.frames_allowed < 1 ? 1 : reader.frames_allowed < fit ? reader.frames_allowed : fit;
            reader.read_ahead_at = 0;
            reader.read_ahead_end = static_cast<int>(
                std::fread(reader.read_ahead, 1, static_cast<std::size_t>(frames * frame_bytes), reader.file));
        }
        if (reader.frames_allowed > 0) --reader.frames_allowed;
        const unsigned char* bytes = reader.read_ahead + reader.read_ahead_at;
        const int left = reader.read_ahead_end - reader.read_ahead_at;
        const int got = left < frame_bytes ? left : frame_bytes;
        reader.read_ahead_at += got;
        // A lone last byte is no sample.
        count = got / 2;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(reader.frame_buffer, bytes, 2 * static_cast<std::size_t>(count));
        else
            for (int i = 0; i < count; ++i) reader.frame_buffer[i] = sample_at(bytes + 2 * i);
    }
    // Whole frames that arrived before a read error are still delivered; the error surfaces at the
    // first short frame. A file of exactly 3 frames sets data_ended only with a fourth, wholly
    // silent one.
    if (count < frame_length) {
        // The end of the file ends the data; the rest of the frame is
        // silence. A read error is a fault: the samples after it are not
        // silence.
        if (reader.file && std::ferror(reader.file)) return speech_fault::read_error;
        std::memset(reader.frame_buffer + count, 0,
                    sizeof(std::int16_t) * static_cast<std::size_t>(frame_length - count));
        reader.data_ended = true;
        stop_speech_reader(reader);
    }
    return speech_fault::none;
}

void slide_analysis_buffer(speech_reader& reader) {
    const int frame_length = reader.frame_length;
    const int window_length = reader.window_length;
    std::int16_t* buffer = reader.analysis_buffer;
    const std::int16_t* frame = reader.frame_buffer;
    // The clearing removes samples left by an earlier recording, as start_speech_reader does not
    // touch the buffers.
    if (!reader.buffer_started) {
        std::memset(buffer, 0, sizeof(std::int16_t) * static_cast<std::size_t>(window_length));
        reader.buffer_started = true;
    } else if (window_length > frame_length) {
        // The ranges may overlap, hence memmove. With a window of 400 and frames of 80, samples 80
        // to 399 move to 0 to 319 and the new frame fills 320 to 399.
        std::memmove(buffer, buffer + frame_length,
                     sizeof(std::int16_t) * static_cast<std::size_t>(window_length - frame_length));
    }
    if (window_length >= frame_length) {
        std::memcpy(buffer + (window_length - frame_length), frame,
                    sizeof(std::int16_t) * static_cast<std::size_t>(frame_length));
    } else {
        // A window shorter than the frame keeps the frame's last samples.
        std::memcpy(buffer, frame + (frame_length - window_length),
                    sizeof(std::int16_t) * static_cast<std::size_t>(window_length));
    }
}

void push_frame(speech_reader& reader, const std::int16_t* samples, int count) {
    const int frame_length = reader.frame_length;
    // Samples beyond one frame are dropped, not kept for the next call, so longer audio must be
    // pushed in pieces. A count of 0 or less gives a silent frame and ends the data.
    if (count > frame_length) count = frame_length;
    if (count < 0) count = 0;
    std::memcpy(reader.frame_buffer, samples, sizeof(std::int16_t) * static_cast<std::size_t>(count));
    if (count < frame_length) {
        std::memset(reader.frame_buffer + count, 0,
                    sizeof(std::int16_t) * static_cast<std::size_t>(frame_length - count));
        reader.data_ended = true;
    }
    slide_analysis_buffer(reader);
}

speech_fault advance_input(speech_reader& reader, bool first_frame) {
    const int reads = first_frame ? reader.lead_frames + 1 : 1;
    for (int i = 0; i < reads; ++i) {
        // On a fault the frames already read stay in the window, and the failed one is not slid
        // in.
        if (const speech_fault fault = read_frame(reader); fault != speech_fault::none) return fault;
        slide_analysis_buffer(reader);
    }
    return speech_fault::none;
}

const std::int16_t* reported_frame(const speech_reader& reader) {
    // The pointer leads into the reader's own buffers, so the next read, push or slide overwrites
    // what it shows.
    if (reader.window_length < reader.frame_length) return reader.frame_buffer;
    return reader.analysis_buffer + reader.lead_frames * reader.frame_length;
}

std::int32_t frame_level(const std::int16_t* frame, int frame_length) {
    // The sum of squares in double precision is exact here (at most 640
    // squares of 2^30 stay far below 2^53), so an integer sum gives the same
    // value and runs many samples at a time.
    std::int64_t sum = 0;
    int i = 0;
#if defined(__SSE2__)
    // Eight samples at a time: pmaddwd adds two squares into 32 bits, at
    // most 2 * 32768^2 = 2^31, which fits unsigned; widened to 64 bits before
    // it is summed.
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (; i + 8 <= frame_length; i += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i));
        const __m128i pairs = _mm_madd_epi16(samples, samples);
        // Interleaving with zero widens each pair as unsigned; sign extension would turn a pair of
        // 2^31 negative.
        sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(pairs, zero));
        sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(pairs, zero));
    }
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    sum = lanes[0] + lanes[1];
#endif
    for (; i < frame_length; ++i) sum += static_cast<std::int32_t>(frame[i]) * frame[i];
    // frame_length must be positive, or this divides by zero.
    return level_of(static_cast<double>(sum) / frame_length);
}

// The cast truncates, so adding 0.5 first rounds to nearest: a mean square of 12.5 has root 3.54,
// and 4.04 becomes 4.
std::int32_t level_of(double mean_square) { return static_cast<std::int32_t>(std::sqrt(mean_square) + 0.5); }
