/*
 * Starts a program with fork and execve, feeds its standard input and collects both output streams
 * in one poll loop, then turns the wait status and peak memory into a process_result. run_velmarn
 * puts the binary's path in front as argument 0 and hands over to run_process, which has
 * prepare_exec build the argument and environment vectors before the fork. The in_dir overloads
 * make the options for such a run, and scratch_dir gives it a folder. After the first run SIGPIPE
 * stays ignored in the calling process.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// rfind from position 0 can match only at the start, so this is a prefix test: "XDISPLAY=:0" is
// not taken for DISPLAY.
bool window_system_entry(const std::string& entry) {
    return entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0;
}

// Compares up to and including the '=', so "PATH=/a" matches "PATH=/b" but "PATHS=/a" does not. An
// other without '=' matches nothing.
bool same_name(const std::string& entry, const std::string& other) {
    auto name_end = other.find('=');
    return name_end != std::string::npos && entry.compare(0, name_end + 1, other, 0, name_end + 1) == 0;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

void prepare_exec(const std::vector<std::string>& args, const process_options& options, exec_vectors& vectors) {
    vectors.arguments = args;
    vectors.environment.clear();
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Filters inherited entries only; a DISPLAY given in options.environment still reaches the
        // program.
        if (!options.keep_window_system && window_system_entry(text)) continue;
        bool replaced = false;
        for (const auto& extra : options.environment) replaced = replaced || same_name(text, extra);
        if (!replaced) vectors.environment.push_back(text);
    }
    for (const auto& extra : options.environment) vectors.environment.push_back(extra);
    vectors.argv.clear();
    vectors.envp.clear();
    // The pointers are taken only when both string vectors are complete: a later push_back could
    // move the strings and leave argv or envp dangling.
    for (auto& arg : vectors.arguments) vectors.argv.push_back(arg.data());
    vectors.argv.push_back(nullptr);
    for (auto& entry : vectors.environment) vectors.envp.push_back(entry.data());
    vectors.envp.push_back(nullptr);
}

bool reachable_by_others(const std::filesystem::path& path) {
    std::filesystem::path folder = std::filesystem::absolute(path);
    // Climbs from path to the root and needs the others' execute bit on each folder: /home/u/bin/x
    // is refused when /home/u has mode 700. A path that can't be examined counts as unreachable,
    // and a file's own mode isn't looked at.
    for (;;) {
        struct stat status {};
        if (stat(folder.c_str(), &status) != 0) return false;
        if (S_ISDIR(status.st_mode) && !(status.st_mode & S_IXOTH)) return false;
        if (folder == folder.root_path()) return true;
        folder = folder.parent_path();
    }
}

namespace {

// A copy of program in a fresh folder under the temporary directory, open to
// everyone; removed with the object.
struct program_copy {
    std::filesystem::path folder;
    std::string path;
    explicit program_copy(const std::string& program) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmarn-bin-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        // mkdtemp has replaced the X's in place, so pattern now holds the real name.
        folder = pattern;
        // mkdtemp creates the folder with mode 700, which would keep nobody out; this makes it
        // 755.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
        const std::filesystem::path copy = folder / std::filesystem::path(program).filename();
        std::filesystem::copy_file(program, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        path = copy.string();
    }
    ~program_copy() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

process_result run_process(const std::string& given_program, const std::vector<std::string>& args,
                           const process_options& options) {
    // Held until the function returns, so the copy outlives the child, which is waited for below.
    std::unique_ptr<program_copy> copy;
    if (options.unprivileged && geteuid() == 0 && !reachable_by_others(given_program))
        copy = std::make_unique<program_copy>(given_program);
    const std::string program = copy ? copy->path : given_program;
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    if (options.input && pipe(in_pipe) != 0) throw std::runtime_error("pipe");

    int gone_pipe[2] = {-1, -1};
    if (options.error_reader_gone && pipe(gone_pipe) != 0) throw std::runtime_error("pipe");

    // Built before the fork so that the child need not allocate: when the parent has threads,
    // another one may have held the allocator's lock at the fork.
    exec_vectors vectors;
    prepare_exec(args, options, vectors);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // Status 126 means that the child's setup failed, 127 below that execve did. The folder is
        // entered before the change of user, so with the tests' own rights.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (options.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        int in_fd = options.input ? in_pipe[0] : open("/dev/null", O_RDONLY);
        dup2(in_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(options.error_reader_gone ? gone_pipe[1] : err_pipe[1], 2);
        // Drops the pipe ends now duplicated on 0 to 2. Above all, the child must not keep
        // in_pipe[1], or it would never see the end of its own input.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        // Has to follow the dup2 calls, which would open these descriptors again.
        for (int fd : options.closed_descriptors) close(fd);
        // The program starts with the default SIGPIPE (the test's own is
        // ignored, and an ignored signal would be inherited), unless asked.
        signal(SIGPIPE, SIG_DFL);
        // Comes after the reset, so a SIGPIPE listed here stays ignored; execve keeps ignored
        // signals ignored.
        for (int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
        if (options.file_size_limit > 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(program.c_str(), vectors.argv.data(), vectors.envp.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // exit would run and flush a second time.
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file and the loop below
    // would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Here the child's standard error is gone_pipe, so err_pipe just reaches end of file and
    // result.err stays empty.
    if (options.error_reader_gone) {
        close(gone_pipe[0]);  // the reader has gone before the first notice
        close(gone_pipe[1]);
    }
    if (options.input) close(in_pipe[0]);

    process_result result;
    std::string pending_input = options.input.value_or("");
    int in_fd = options.input ? in_pipe[1] : -1;
    if (in_fd >= 0) {
        // POLLOUT promises only some room. A blocking write of a large input could hang while the
        // program is itself stuck on a full output pipe that nobody drains.
        set_nonblocking(in_fd);
        // An empty input is end of file at once.
        if (pending_input.empty()) { close(in_fd); in_fd = -1; }
    }
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool killed = false;
    // A program that stops reading early must give EPIPE from write, not end the tests.
    signal(SIGPIPE, SIG_IGN);

    // Ends when both outputs reach end of file, not when the program exits; input still unsent
    // doesn't prolong it.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
        // Wakes at least every 100 ms so that the deadline is checked even when the program is
        // silent.
        poll(fds, count, 100);
        char buffer[65536];
        for (int i = 0; i < count; ++i) {
            // Hang-ups and errors pass too; the read or write below then reports them.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t written = write(in_fd, pending_input.data(), pending_input.size());
                if (written > 0) pending_input.erase(0, static_cast<size_t>(written));
                // EAGAIN keeps the rest for the next round; another error, such as EPIPE, drops
                // it, and the next line closes the pipe.
                if (written < 0 && errno != EAGAIN) pending_input.clear();
                if (pending_input.empty()) { close(in_fd); in_fd = -1; }
                continue;
            }
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (fds[i].fd == out_fd ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EAGAIN) {
                close(fds[i].fd);
                (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
        // After the kill the loop goes on, to collect what is left in the pipes.
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    if (in_fd >= 0) close(in_fd);
    int wait_status = 0;
    rusage usage {};
    // wait4 gives the usage of this one child, where getrusage would mix in earlier runs.
    wait4(pid, &wait_status, 0, &usage);
    result.max_rss_kib = usage.ru_maxrss;
    // Exit status 3 gives 3; the SIGKILL of a timeout gives 128 + 9 = 137.
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status)) result.status = 128 + WTERMSIG(wait_status);
    return result;
}

process_result run_velmarn(const std::vector<std::string>& args, const process_options& options) {
    std::vector<std::string> full = {VELMARN_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    return run_process(VELMARN_BINARY, full, options);
}

process_options in_dir(const std::filesystem::path& dir) {
    process_options options;
    options.cwd = dir;
    return options;
}

process_options in_dir(const std::filesystem::path& dir, const std::string& input) {
    process_options options = in_dir(dir);
    options.input = input;
    return options;
}

scratch_dir::scratch_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmarn-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    // A test may have taken rights away from the folder; without them remove_all couldn't list or
    // empty it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void scratch_dir::write(const std::string& name, const std::string& bytes) const {
    write_file(path_ / name, bytes);
}

std::string scratch_dir::read(const std::string& name) const { return read_file(path_ / name); }

bool scratch_dir::exists(const std::string& name) const {
    return std::filesystem::exists(path_ / name);
}

// Low byte first whatever the host's order: -2 is 0xFFFE and becomes FE FF.
std::string sample_bytes(const std::vector<std::int16_t>& samples) {
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (std::int16_t sample : samples) {
        auto bits = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<char>(bits & 0xff));
        bytes.push_back(static_cast<char>(bits >> 8));
    }
    return bytes;
}

// A file that can't be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
