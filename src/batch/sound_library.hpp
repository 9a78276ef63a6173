// libsndfile, loaded when a file first needs it rather than at start-up.
//
// The library and the codecs it links (FLAC, Vorbis, Opus, MPEG) are about
// half of the program's start-up. Headerless 16-bit files and WAV files of
// plain 16-bit PCM are read without it (audio_source), so a batch of them
// never loads it; every other file, and the list of the formats it reads
// (for an extension other than the common ones), loads it on first use.
#pragma once

#include <sndfile.h>

#include <string>

struct sound_library {
    bool loaded = false;
    std::string fault;  // why it could not be loaded
    decltype(&::sf_open) open = nullptr;
    decltype(&::sf_open_virtual) open_virtual = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_command) command = nullptr;
    decltype(&::sf_error) error = nullptr;
    decltype(&::sf_strerror) strerror = nullptr;
    decltype(&::sf_readf_short) readf_short = nullptr;
    decltype(&::sf_readf_double) readf_double = nullptr;
    decltype(&::sf_seek) seek = nullptr;
};

// The library, loaded on the first call (from any thread).
const sound_library& sndfile();
