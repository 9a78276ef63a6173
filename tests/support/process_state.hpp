// States of a program under test that a test can observe from outside, so
// that it acts once the program has reached them instead of sleeping and
// hoping: a thread blocked in the open of a FIFO that has no partner yet, a
// file held open, the terminal in the key mode of a key wait.
#pragma once

#include <filesystem>
#include <functional>

#include <sys/types.h>

#include "support/terminal_run.hpp"

// Waits up to timeout_ms until a thread of process pid is blocked in the
// open of a FIFO (waiting for the other end); false if it never is.
bool wait_for_fifo_open(pid_t pid, int timeout_ms);

// Waits up to timeout_ms until state() holds, looking again every 2 ms
// (a pause between looks, no guess at how long reaching it takes); false
// if it never does.
bool wait_until(const std::function<bool()>& state, int timeout_ms = 60000);

// Waits up to timeout_ms until process pid holds file open (a descriptor of
// it in /proc/pid/fd); false if it never does.
bool wait_for_open_file(pid_t pid, const std::filesystem::path& file, int timeout_ms);

// Whether process pid holds open an unnamed regular file (one with no name
// yet, linked into place once whole) made in folder or below it.
bool holds_unnamed_file(pid_t pid, const std::filesystem::path& folder);

// Whether the terminal whose test side is master has left line mode (a key
// wait reads single keys without echo).
bool terminal_in_key_mode(int master);

// Waits up to timeout_ms, reading what the run writes meanwhile, until the
// terminal has left line mode.
bool wait_for_key_mode(terminal_run& run, int timeout_ms);

// The same for a terminal whose output the test reads itself: nothing is
// read from master meanwhile.
bool wait_for_key_mode(int master, int timeout_ms);
