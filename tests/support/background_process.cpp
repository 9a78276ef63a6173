/*
 * Starts a program as a child process whose output is collected in two temporary files, and hands
 * back its outcome as a process_result. The constructor forks and executes; running polls and
 * reaps; finish waits, kills at the deadline if need be, and reads the files, which the destructor
 * deletes. ended_ is the shared state: once it is set the child has been reaped, and its pid must
 * not be waited for or signalled again.
 */
#include "support/background_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

// mkstemp fills in the X's inside pattern and creates the file, so the name returned belongs to an
// existing file, which the child later opens without O_CREAT.
std::string temporary_file(const char* label) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmarn-").string() + label + "-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    close(fd);
    return pattern;
}

}  // namespace

background_process::background_process(const std::string& program, const std::vector<std::string>& args,
                                       const process_options& options)
    : out_path_(temporary_file("out")), err_path_(temporary_file("err")) {
    exec_vectors vectors;
    prepare_exec(args, options, vectors);
    int held[2] = {-1, -1};
    if (options.input_held_open && pipe(held) != 0) throw std::runtime_error("pipe");

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    // The child leaves only by execve or _exit, so the test's exit handlers and buffered output do
    // not run twice. Status 126 means the set-up failed, 127 that the program could not be
    // executed.
    if (pid_ == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        int in_fd = options.input_held_open ? held[0] : open("/dev/null", O_RDONLY);
        int out_fd = open(out_path_.c_str(), O_WRONLY | O_TRUNC);
        int err_fd = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // This also closes the child's copy of held[1]. Left open, it would keep the pipe's write
        // end alive and the program would not see the end of input after close_input.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        // The program starts with the default SIGPIPE (the test's own is
        // ignored, and an ignored signal would be inherited), unless asked.
        signal(SIGPIPE, SIG_DFL);
        for (int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
        execve(program.c_str(), vectors.argv.data(), vectors.envp.data());
        _exit(127);
    }
    if (options.input_held_open) {
        close(held[0]);
        input_fd_ = held[1];
    }
}

void background_process::close_input() {
    if (input_fd_ >= 0) close(input_fd_);
    input_fd_ = -1;
}

background_process::~background_process() {
    close_input();
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &wait_status_, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(out_path_, ignored);
    std::filesystem::remove(err_path_, ignored);
}

// A child can be reaped only once, so the successful waitpid is remembered in ended_ and its
// status kept for finish.
bool background_process::running() {
    if (ended_) return false;
    if (waitpid(pid_, &wait_status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

void background_process::send_signal(int signal_number) {
    if (running()) kill(pid_, signal_number);
}

process_result background_process::finish(int timeout_seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &wait_status_, 0);
        ended_ = true;
    }
    process_result result;
    // A signal's end is reported as a shell does: SIGTERM (15) gives 143, the kill at the deadline
    // 137.
    if (WIFEXITED(wait_status_)) result.status = WEXITSTATUS(wait_status_);
    else if (WIFSIGNALED(wait_status_)) result.status = 128 + WTERMSIG(wait_status_);
    result.out = read_file(out_path_);
    result.err = read_file(err_path_);
    return result;
}

background_process start_velmarn(const std::vector<std::string>& args, const process_options& options) {
    std::vector<std::string> full = {VELMARN_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    return background_process(VELMARN_BINARY, full, options);
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        std::string candidate = directories.substr(start, end - start) + "/" + name;
        // Empty PATH entries (end == start) are skipped, not taken as the current directory.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}
