/*
 * Keeps samples in memory up to a limit and the rest in a temporary file, then gives them back in
 * order. The calls go append as often as needed, start_reading, then read; size_ counts samples
 * over both stores and read_ marks the place reached. The first fault is kept in why_ and makes
 * later calls of append, start_reading and read give up.
 */
#include "recording/sample_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

sample_spool::~sample_spool() {
    if (file_ >= 0) close(file_);
}

// Reads errno, so it must be called before anything else can change it. Only the first fault is
// kept, as later ones may merely follow from it.
bool sample_spool::fail(const std::string& what) {
    if (why_.empty()) why_ = what + ": " + std::strerror(errno);
    return false;
}

// A file without a name where the system allows one (O_TMPFILE), else one
// made with a name no other process can have chosen and unlinked at once.
bool sample_spool::open_file() {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    if (error) {
        // The folder lookup reports through error and not errno, which fail reads.
        errno = error.value();
        return fail("cannot find the temporary folder");
    }
    file_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file_ >= 0) return true;
    std::string name = (folder / "velmarn-spool-XXXXXX").string();
    file_ = mkostemp(name.data(), O_CLOEXEC);
    if (file_ < 0) return fail("cannot make a temporary file in " + folder.string());
    // The open descriptor keeps the data reachable after the name is gone, and the system frees
    // the space when it is closed.
    unlink(name.c_str());
    return true;
}

bool sample_spool::append(const std::int16_t* samples, std::int64_t count) {
    if (failed()) return false;
    // With room for 3 and a count of 10, 3 samples go to memory and 7 to the file. Once the file
    // is in use the room is zero or less, and max turns that into 0, so file samples always follow
    // those in memory.
    const std::int64_t into_memory = std::max<std::int64_t>(0, std::min(count, memory_samples_ - size_));
    held_.insert(held_.end(), samples, samples + into_memory);
    size_ += into_memory;
    samples += into_memory;
    count -= into_memory;
    if (count == 0) return true;
    if (file_ < 0 && !open_file()) return false;
    const char* bytes = reinterpret_cast<const char*>(samples);
    std::size_t left = static_cast<std::size_t>(count) * sizeof(std::int16_t);
    while (left > 0) {
        const ssize_t wrote = write(file_, bytes, left);
        // A write may be interrupted or take only part of the bytes; the loop retries or goes on
        // from where it stopped.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return fail("cannot write the temporary file");
        bytes += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    size_ += count;
    return true;
}

bool sample_spool::start_reading() {
    read_ = 0;
    if (file_ >= 0 && lseek(file_, 0, SEEK_SET) != 0) return fail("cannot read the temporary file");
    return !failed();
}

std::int64_t sample_spool::read(std::int16_t* out, std::int64_t count) {
    if (failed()) return 0;
    const auto held = static_cast<std::int64_t>(held_.size());
    const std::int64_t from_memory = std::max<std::int64_t>(0, std::min(count, held - read_));
    if (from_memory > 0) std::copy_n(held_.data() + read_, from_memory, out);
    char* bytes = reinterpret_cast<char*>(out + from_memory);
    // The file's share is what was asked for, cut to what is left unread, less what memory gave.
    // Its own offset carries on between calls, so no seek is needed here.
    const std::size_t wanted =
        static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(count, size_ - read_) - from_memory)) *
        sizeof(std::int16_t);
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t took = ::read(file_, bytes + done, wanted - done);
        if (took < 0 && errno == EINTR) continue;
        if (took <= 0) {
            // An early end of file sets no errno, so one is supplied for the message.
            if (took == 0) errno = EIO;
            fail("cannot read the temporary file");
            break;
        }
        done += static_cast<std::size_t>(took);
    }
    // Whole samples read before a fault are still returned and counted; the division drops an odd
    // byte.
    const std::int64_t got = from_memory + static_cast<std::int64_t>(done / sizeof(std::int16_t));
    read_ += got;
    return got;
}
