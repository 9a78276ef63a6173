// The real binary on a pseudo-terminal, as on a desk: its standard input,
// output and error are the terminal, so key waits block until the test types.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/process.hpp"

struct terminal_run {
    pid_t pid = -1;
    int master = -1;   // the test's side of the terminal
    std::string seen;  // everything the run wrote to the terminal
};

// Starts velmarn with args in dir, without a window system.
terminal_run start_on_terminal(const scratch_dir& dir, const std::vector<std::string>& args);

// Reads what the run writes until text appears; false after timeout_ms.
bool read_until(terminal_run& run, const std::string& text, int timeout_ms);

// Types text at the terminal.
void type_keys(const terminal_run& run, const std::string& text);

// Waits up to a minute for the end, draining the terminal meanwhile, and
// returns the status (128 + n for signal n; -1 when it had to be killed).
int finish(terminal_run& run);

// Whether the terminal is in its ordinary line mode with echo.
bool canonical_with_echo(int master);

// Puts the terminal back in line mode with echo, as a shell does when a job
// stops.
bool set_line_mode(int master);
