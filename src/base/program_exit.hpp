// The one way out of a classic run.
//
// Only the classic program (its run sequence and its graphics layer) ends
// here; the condition reader and the analysis return outcomes instead (a
// fault, a cancelled token) and leave the end to the front end.
//
// Every end of a run, normal or by a fault, goes through end_program: it runs
// the end hooks once (the display restores the terminal and closes its
// window, the result listing flushes and closes itself and may turn a clean
// status into a write fault), flushes standard output and standard error,
// and unwinds to the program's entry by throwing program_end, which the entry
// catches and returns as the exit status. No code calls exit.
#pragma once

#include "base/cancellation.hpp"

// Thrown by end_program; caught only by a program's entry (or a harness that
// runs many programs in one process).
struct program_end {
    int status;
};

// Prints the formatted message to standard output exactly as given (no line
// end added) and ends the run with status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same with another status (the graphics library's 255).
[[noreturn]] void fail_with_status(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends the run with status, after the end hooks have run.
[[noreturn]] void end_program(int status);

// Code that runs once when the run ends, whatever the reason, latest
// registered first. A hook gets the status the run is ending with and
// returns the status to end with (a listing whose last write failed turns 0
// into 1). Registering the same hook and context again does nothing; at most
// a few hooks. The hooks are cleared once they have run.
using end_hook = int (*)(void* context, int status);
void on_program_end(end_hook hook, void* context);

// Ends the run with status 128 + the signal when token was cancelled by
// one (the classic program's way to answer an interrupt); else returns.
void end_if_cancelled(const cancellation_token& token);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// files opened later never take their place (a data file read as the
// console, notices spliced into a listing).
void ensure_standard_streams();
