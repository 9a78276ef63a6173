/*
 * Drives the program through the master side of a pseudo-terminal. start_on_terminal forks it
 * there, read_until gathers its output into seen, type_keys sends keys, and finish reaps it. Since
 * seen is never cleared, read_until also matches text that arrived during an earlier call.
 */
#include "support/terminal_run.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

terminal_run start_on_terminal(const scratch_dir& dir, const std::vector<std::string>& args) {
    terminal_run run;
    // forkpty makes the new terminal the child's controlling terminal and its descriptors 0, 1 and
    // 2.
    run.pid = forkpty(&run.master, nullptr, nullptr, nullptr);
    if (run.pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv;
        std::string program = VELMARN_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return run;
}

bool read_until(terminal_run& run, const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (run.seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd fd{run.master, POLLIN, 0};
        // Waits in slices of 50 ms so that the deadline is looked at regularly.
        if (poll(&fd, 1, 50) > 0) {
            char buffer[4096];
            ssize_t got = read(run.master, buffer, sizeof buffer);
            // Once the program's side is closed, read returns an error or 0, so no further text
            // can come.
            if (got <= 0) return run.seen.find(text) != std::string::npos;
            run.seen.append(buffer, static_cast<size_t>(got));
        }
    }
    return true;
}

void type_keys(const terminal_run& run, const std::string& text) {
    if (write(run.master, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
}

int finish(terminal_run& run) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // The text is one the program is not expected to print, so this simply drains output for
        // about 20 ms. Undrained, a full terminal buffer could block the program and keep it from
        // ending.
        read_until(run, "\x01never\x01", 20);
        if (waitpid(run.pid, &status, WNOHANG) == run.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &status, 0);
    return -1;
}

bool canonical_with_echo(int master) {
    // The line settings belong to the terminal as a whole, so the master shows what the program
    // has set on its side.
    termios mode{};
    tcgetattr(master, &mode);
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

bool set_line_mode(int master) {
    termios mode{};
    if (tcgetattr(master, &mode) != 0) return false;
    // Only these two flags change; the rest stay as the program left them.
    mode.c_lflag |= ICANON | ECHO;
    return tcsetattr(master, TCSANOW, &mode) == 0;
}
