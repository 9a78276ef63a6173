// Running a program in the background from a test, to act on it while it
// runs (send it keys through the window system, signal it) and collect its
// outcome afterwards. Standard output and error go to files, so a chatty
// program never blocks on a full pipe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process.hpp"

class background_process {
public:
    // Starts program with args (args[0] is passed as argument 0). The
    // options' input is ignored: standard input is /dev/null, or with
    // input_held_open a pipe that stays empty until close_input.
    background_process(const std::string& program, const std::vector<std::string>& args,
                       const process_options& options = {});
    // Kills the program (SIGKILL) if it still runs.
    ~background_process();
    background_process(const background_process&) = delete;
    background_process& operator=(const background_process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void send_signal(int signal_number);
    // Ends the held-open input: a key wait then sees the end of input.
    void close_input();
    // Waits up to timeout_seconds for the end (then kills it) and returns the
    // status, standard output and standard error.
    process_result finish(int timeout_seconds = 60);

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int wait_status_ = 0;
    int input_fd_ = -1;
    std::string out_path_, err_path_;
};

// velmarn in the background; args are the arguments after the program name.
background_process start_velmarn(const std::vector<std::string>& args, const process_options& options = {});

// A program's whole path found on PATH, or empty.
std::string find_program(const std::string& name);
