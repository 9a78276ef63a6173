// An input opened once, when its analysis begins, and read through that
// open file from then on, so that a rename over its path or its removal
// changes nothing. One that can be read only once, from start to end
// (standard input, a pipe, a named FIFO, process substitution, a socket or
// a terminal), is copied whole into an unlinked temporary file that is then
// read as any file is: every format works, also those the audio library
// cannot decode from a stream, and the input can be read again (a relative
// gate) and entered at any place.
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
    // opened as it is, anything else copied. The open file stays with this
    // object, so path() reads it even once the input's path is renamed over
    // or removed. An interrupt (cancel) ends the wait
    // for a writer or for more bytes. Returns "" or why not.
    std::string take(const std::string& path, const cancellation_token* cancel);
    // What to open: the open file's (or the copy's) /proc/self/fd path; a
    // folder's own path.
    const std::string& path() const { return path_; }
    // Whether path() is a copy (the input could be read only once).
    bool copied() const { return copied_; }

private:
    std::string copy_from(int from, const cancellation_token* cancel);

    int copy_ = -1;  // the open input or its temporary copy; -1: none
    std::string path_;
    bool copied_ = false;
};

// An unlinked temporary file in $TMPDIR (else /tmp), open for reading and
// writing, or -1 (errno says why).
int unnamed_temporary_file();

// The container a file's first bytes announce ("WAV", "AIFF", "FLAC",
// "Ogg"), or null: for the warning that --raw reads it as samples all the
// same. A file that cannot be read announces none.
const char* announced_container(const std::string& path);
