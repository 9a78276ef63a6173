// Any bytes as an audio file (WAV, FLAC, AIFF, Ogg and every other format
// libsndfile reads), opened through its virtual I/O by the recording
// library's audio source, started at the rate a batch analyses it at
// (resampled when the file's rate is not admitted) and read: in order, from
// a sample in the middle where the file can be entered anywhere, and as one
// of its channels. Every read must stop at the stream's end or at a fault
// that says why; nothing may read out of bounds, overflow or hang. The
// reading is bounded (a header may promise more samples than any test needs,
// and one of a rate of a few Hz is resampled to thousands of samples for
// each of its own: of those only one block is read).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/audio_source.hpp"
#include "recording/recording_conditions.hpp"
#include "recording/recording_settings.hpp"

namespace {

constexpr int block = 4096;
constexpr int most_samples = 1 << 16;

// Reads up to most_samples samples; a short read must come with the
// stream's end or a reason.
void read_some(audio_source& source) {
    std::vector<std::int16_t> samples(block);
    const int limit = source.format().rate < 1000 ? block : most_samples;
    for (int read = 0; read < limit; read += block) {
        const int got = source.read(samples.data(), block);
        if (got < 0 || got > block) __builtin_trap();
        if (source.failed() && source.why().empty()) __builtin_trap();
        if (got < block) return;
    }
}

void read_file(const std::uint8_t* data, std::size_t size, int channel) {
    audio_source source;
    if (!source.open_encoded(data, static_cast<std::int64_t>(size), channel).empty()) return;
    const recording_settings settings;
    const int rate = analysis_rate(settings, source.format().rate);
    if (!source.start(rate).empty()) return;
    read_some(source);
    if (channel == 0 && source.direct_access() && source.format().frames > 1) {
        // An uncompressed file can be entered anywhere inside its length; a
        // damaged FLAC file may fail the seek, with its reason.
        const std::string fault = source.seek(source.format().frames / 2);
        if (!fault.empty() && !source.decodes()) __builtin_trap();
        read_some(source);
    }
    if (channel == 0 && source.format().channels > 1) read_file(data, size, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_file(data, size, 0);
    return 0;
}
