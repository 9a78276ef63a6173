// Running the real velmarn binary from the end-to-end tests, in a scratch
// directory, with stdout, stderr and the exit status captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct process_result {
    int status = -1;    // exit status; 128 + n when ended by signal n
    std::string out;    // standard output
    std::string err;    // standard error
    long max_rss_kib = 0;  // peak resident memory of the run
};

struct process_options {
    std::filesystem::path cwd;               // where it runs (empty: current)
    std::optional<std::string> input;        // bytes on standard input; none: /dev/null
    std::vector<std::string> environment;    // extra NAME=value entries
    bool keep_window_system = false;         // otherwise DISPLAY/WAYLAND_DISPLAY are removed
    int timeout_seconds = 120;               // killed (SIGKILL) when it runs longer
    bool unprivileged = false;               // run as user nobody when the tests run as root
    std::vector<int> closed_descriptors;     // of 0, 1, 2: closed when the program starts
    std::vector<int> ignored_signals;        // ignored when the program starts (as under nohup)
    bool error_reader_gone = false;          // standard error a pipe nobody reads any more
    bool input_held_open = false;            // background runs: standard input a pipe kept empty
    long file_size_limit = 0;                // bytes (RLIMIT_FSIZE) when not 0
};

// What execve needs to start program with args under options: the argument
// and environment vectors, pointing into the strings held here. The
// environment is the test's own, less the window system unless kept, with
// the options' entries replacing any of the same name.
struct exec_vectors {
    std::vector<std::string> arguments, environment;
    std::vector<char*> argv, envp;
};
void prepare_exec(const std::vector<std::string>& args, const process_options& options, exec_vectors& vectors);

// Whether a process run as user nobody can reach path: every folder on the
// way is open to others. Checkouts inside a private home folder (mode 700)
// are not.
bool reachable_by_others(const std::filesystem::path& path);

// Runs program with args (args[0] is passed as argument 0). An unprivileged
// run (as nobody, when the tests run as root) runs a copy of the program
// that nobody can reach; options.cwd must be reachable already (see
// reachable_by_others), or the run ends with status 126.
process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const process_options& options = {});

// Options for a run in dir, with input on standard input when given.
process_options in_dir(const std::filesystem::path& dir);
process_options in_dir(const std::filesystem::path& dir, const std::string& input);

// Runs the velmarn binary; args are the arguments after the program name.
process_result run_velmarn(const std::vector<std::string>& args, const process_options& options = {});

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Samples as a headerless 16-bit little-endian byte string.
std::string sample_bytes(const std::vector<std::int16_t>& samples);

// A file's whole content.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
