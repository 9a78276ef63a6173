// Writes a speech-like recording for the benchmark scripts:
//     make_speech PATH RATE SECONDS [NOISE]
// headerless 16-bit little-endian samples (see speech_like.hpp).
#include <cstdio>
#include <cstdlib>

#include "speech_like.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PATH RATE SECONDS [NOISE]\n", argv[0]);
        return 2;
    }
    const double noise = argc > 4 ? std::atof(argv[4]) : 16.0;
    write_speech_like(argv[1], std::atoi(argv[2]), std::atof(argv[3]), noise);
    return 0;
}
