// An input that can be read only once, from start to end (standard input,
// a pipe, a named FIFO, process substitution, a socket or a terminal),
// copied whole into an unlinked temporary file that is then read as any
// file is: every format works, also those the audio library cannot decode
// from a stream, and the input can be read again (a relative gate) and
// entered at any place.
#pragma once

#include <string>

#include "base/cancellation.hpp"

class spooled_input {
public:
    spooled_input() = default;
    spooled_input(const spooled_input&) = delete;
    spooled_input& operator=(const spooled_input&) = delete;
    ~spooled_input();

    // Makes path ("-": standard input) readable as a file: a regular file
    // as it is, anything else copied. An interrupt (cancel) ends the wait
    // for a writer or for more bytes. Returns "" or why not.
    std::string take(const std::string& path, const cancellation_token* cancel);
    // What to open: the input's own path, or the copy's.
    const std::string& path() const { return path_; }

private:
    std::string copy_from(int from, const cancellation_token* cancel);

    int copy_ = -1;  // the temporary file; -1 when the input is read where it is
    std::string path_;
};

// The container a file's first bytes announce ("WAV", "AIFF", "FLAC",
// "Ogg"), or null: for the warning that --raw reads it as samples all the
// same. A file that cannot be read announces none.
const char* announced_container(const std::string& path);
