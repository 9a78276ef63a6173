// Writes a speech-like recording for the benchmark scripts:
//     make_speech PATH RATE SECONDS [NOISE]
// headerless 16-bit little-endian samples (see speech_like in tests/support/speech_generator.hpp), or the same
// samples in a WAV file when PATH ends in ".wav".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/speech_generator.hpp"

namespace {

void put(std::FILE* file, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xff), file);
}

// The samples of raw behind a 44-byte RIFF header (mono, 16-bit PCM).
bool write_wav(const std::string& raw, const std::string& path, int rate) {
    std::FILE* in = std::fopen(raw.c_str(), "rb");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!in || !out) return false;
    std::fseek(in, 0, SEEK_END);
    const auto data_bytes = static_cast<std::uint32_t>(std::ftell(in));
    std::fseek(in, 0, SEEK_SET);
    std::fputs("RIFF", out);
    put(out, 36 + data_bytes, 4);
    std::fputs("WAVEfmt ", out);
    put(out, 16, 4);
    put(out, 1, 2);  // PCM
    put(out, 1, 2);  // one channel
    put(out, static_cast<std::uint32_t>(rate), 4);
    put(out, static_cast<std::uint32_t>(rate) * 2, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    std::fputs("data", out);
    put(out, data_bytes, 4);
    static char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) std::fwrite(block, 1, got, out);
    std::fclose(in);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PATH RATE SECONDS [NOISE]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int rate = std::atoi(argv[2]);
    const double noise = argc > 4 ? std::atof(argv[4]) : 16.0;
    const bool wav = path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
    if (!wav) {
        speech_generator::write_speech_like(path, rate, std::atof(argv[3]), noise);
        return 0;
    }
    const std::string raw = path + ".samples";
    speech_generator::write_speech_like(raw, rate, std::atof(argv[3]), noise);
    const bool written = write_wav(raw, path, rate);
    std::remove(raw.c_str());
    if (!written) std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
    return written ? 0 : 1;
}
