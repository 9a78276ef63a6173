/*
 * Tells when another process or a terminal has reached a state a test needs, so that the test need
 * not sleep for a guessed time. The process checks read its /proc folder, the terminal checks its
 * mode flags. wait_until repeats a check until it holds or time runs out, and most waits here are
 * built on it; holds_unnamed_file and terminal_in_key_mode look once.
 */
#include "support/process_state.hpp"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Empty when the file can't be read, which in_fifo_open takes as a hidden wait.
std::string first_word(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

// Whether the thread whose /proc folder is task sleeps in an open waiting
// for the FIFO's other end. The kernel names the wait in wchan; where it
// hides it, a sleep in open or openat is taken for it.
bool in_fifo_open(const std::filesystem::path& task) {
    const std::string wchan = first_word(task / "wchan");
    if (wchan == "wait_for_partner" || wchan == "fifo_open") return true;
    // A named wait of another kind settles it; only an empty name or "0" falls through to the
    // system call number.
    if (!wchan.empty() && wchan != "0") return false;
    const std::string call = first_word(task / "syscall");
#if defined(SYS_open)
    // Some architectures, arm64 among them, have openat only.
    if (call == std::to_string(SYS_open)) return true;
#endif
    return call == std::to_string(SYS_openat);
}

}  // namespace

bool wait_until(const std::function<bool()>& state, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The state is tested before the clock, so even a timeout of 0 gets one check.
    while (!state()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool wait_for_fifo_open(pid_t pid, int timeout_ms) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // Looks at each thread, since the open may not be in the main one. A process already gone
    // gives an empty walk, not an exception.
    return wait_until([&] {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error))
            if (in_fifo_open(task.path())) return true;
        return false;
    }, timeout_ms);
}

bool wait_for_open_file(pid_t pid, const std::filesystem::path& file, int timeout_ms) {
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    struct stat wanted {};
    // The file must exist before the wait starts; its identity is taken once, so a later
    // replacement under the same name doesn't count.
    if (stat(file.c_str(), &wanted) != 0) return false;
    // By device and inode: the library's equivalent() refuses FIFOs.
    return wait_until([&] {
        std::error_code error;
        for (const auto& descriptor : std::filesystem::directory_iterator(descriptors, error)) {
            struct stat held {};
            if (stat(descriptor.path().c_str(), &held) == 0 && held.st_dev == wanted.st_dev &&
                held.st_ino == wanted.st_ino)
                return true;
        }
        return false;
    }, timeout_ms);
}

bool holds_unnamed_file(pid_t pid, const std::filesystem::path& folder) {
    std::error_code error;
    // The kernel's links hold resolved paths, hence the canonical form; the closing slash keeps
    // /tmp/ab from passing as inside /tmp/a.
    const std::string within = std::filesystem::weakly_canonical(folder, error).string() + "/";
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& descriptor : std::filesystem::directory_iterator(descriptors, error)) {
        struct stat held {};
        // A link count of 0 on a regular file means that no folder names it.
        if (stat(descriptor.path().c_str(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 0) continue;
        // The link of an unnamed file reads "FOLDER/#INODE (deleted)".
        const std::string target = std::filesystem::read_symlink(descriptor.path(), error).string();
        if (!error && target.starts_with(within)) return true;
    }
    return false;
}

bool terminal_in_key_mode(int master) {
    termios mode{};
    // Key mode is ICANON off: input arrives key by key instead of in whole lines.
    return tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ICANON);
}

bool wait_for_key_mode(int master, int timeout_ms) {
    return wait_until([master] { return terminal_in_key_mode(master); }, timeout_ms);
}

bool wait_for_key_mode(terminal_run& run, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (terminal_in_key_mode(run.master)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // This is also the pause between checks; a program blocked on a full terminal buffer might
        // never get to change the mode.
        read_until(run, "\x01never\x01", 5);  // drains the terminal for 5 ms
    }
}
