#include "batch/spooled_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

int unnamed_temporary_file() {
    const char* folder = std::getenv("TMPDIR");
    std::string where = folder && *folder ? folder : "/tmp";
    int descriptor = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return descriptor;
    std::string name = where + "/velmarn-batch-input-XXXXXX";
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) unlink(name.c_str());
    return descriptor;
}

namespace {

bool cancelled(const cancellation_token* cancel) { return cancel && cancel->cancelled(); }

// Waits until from (opened without blocking) has bytes or its writer has
// come and gone, looking at the token every 100 ms; then makes it blocking.
std::string wait_for_bytes(int from, const cancellation_token* cancel) {
    pollfd ready{from, POLLIN, 0};
    while (true) {
        if (cancelled(cancel)) return "interrupted";
        const int got = poll(&ready, 1, 100);
        if (got < 0 && errno != EINTR) return std::string("cannot wait for it: ") + std::strerror(errno);
        if (got > 0) break;
    }
    const int flags = fcntl(from, F_GETFL);
    if (flags < 0 || fcntl(from, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::string("cannot read it: ") + std::strerror(errno);
    return "";
}

bool write_all(int to, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = write(to, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

spooled_input::~spooled_input() {
    if (copy_ >= 0) close(copy_);
}

std::string spooled_input::take(const std::string& path, const cancellation_token* cancel) {
    const bool standard = path == "-";
    struct stat status {};
    if (standard ? fstat(STDIN_FILENO, &status) != 0 : stat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(status.st_mode)) {
        path_ = path;  // refused by the audio library, with its own message
        return "";
    }
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        // Opened here, once, before its table is begun: every later reading
        // goes through this open file, whatever becomes of the path.
        // Standard input redirected from a file is opened afresh, from its
        // start.
        while ((copy_ = open(standard ? "/proc/self/fd/0" : path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 &&
               errno == EINTR)
            if (cancelled(cancel)) return "interrupted";
        if (copy_ < 0) return std::strerror(errno);
        path_ = "/proc/self/fd/" + std::to_string(copy_);
        return "";
    }
    if (standard && isatty(STDIN_FILENO)) return "standard input is a terminal, not audio";
    if (standard) return copy_from(STDIN_FILENO, cancel);
    // Opened without waiting, then waited on in short looks at the token: a
    // FIFO's open would otherwise wait for its writer where only a signal
    // reaching this very thread could end it.
    int from;
    while ((from = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) < 0 && errno == EINTR)
        if (cancelled(cancel)) return "interrupted";
    if (from < 0) return std::strerror(errno);
    if (std::string fault = wait_for_bytes(from, cancel); !fault.empty()) {
        close(from);
        return fault;
    }
    std::string fault = copy_from(from, cancel);
    close(from);
    return fault;
}

std::string spooled_input::copy_from(int from, const cancellation_token* cancel) {
    copy_ = unnamed_temporary_file();
    if (copy_ < 0) return std::string("cannot make a temporary file for it: ") + std::strerror(errno);
    std::vector<char> block(1 << 20);
    while (true) {
        const ssize_t got = read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            if (cancelled(cancel)) return "interrupted";
            continue;
        }
        if (got < 0) return std::string("cannot read: ") + std::strerror(errno);
        if (got == 0) break;
        if (!write_all(copy_, block.data(), static_cast<std::size_t>(got)))
            return std::string("cannot copy it to a temporary file: ") + std::strerror(errno);
    }
    path_ = "/proc/self/fd/" + std::to_string(copy_);
    copied_ = true;
    return "";
}

const char* announced_container(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return nullptr;
    unsigned char head[12] = {};
    struct stat status {};
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const ssize_t got = regular ? read(descriptor, head, sizeof head) : 0;
    close(descriptor);
    if (got < 4) return nullptr;
    auto at = [&](int offset, const char* text) {
        return got >= offset + 4 && std::memcmp(head + offset, text, 4) == 0;
    };
    if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64")) && at(8, "WAVE")) return "WAV";
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "AIFF";
    if (at(0, "fLaC")) return "FLAC";
    if (at(0, "OggS")) return "Ogg";
    return nullptr;
}
