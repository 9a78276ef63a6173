// The one way out of a run.
//
// Every end of a run, normal or by a fault, goes through end_program: it runs
// the end hooks once (the display restores the terminal and closes its
// window, the result listing flushes and closes itself and may turn a clean
// status into a write fault), flushes standard output and standard error,
// and unwinds to the program's entry by throwing program_end, which the entry
// catches and returns as the exit status. No code calls exit.
#pragma once

#include <signal.h>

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

// Interrupts (SIGINT, SIGTERM, SIGHUP, SIGQUIT) only raise a flag; the run
// looks at it at safe points and ends there with status 128 + the signal's
// number. An interrupt that was ignored when the program started (nohup, a
// script's background job) stays ignored. SIGPIPE and SIGXFSZ are ignored, so
// a vanished reader or a file-size limit shows as a failed write. SIGCONT
// (the shell's fg after Ctrl-Z) is noted for the key wait. Installing the
// handlers clears the flags left by an earlier run.
void install_interrupt_handlers();
int pending_interrupt();  // the signal number, or 0
void check_interrupt();   // ends the run when a signal is pending
// The interrupts, for code that blocks them around a wait.
void add_interrupt_signals(sigset_t& set);
// Whether the program was continued (SIGCONT) since the last call.
bool take_continued();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// files opened later never take their place (a data file read as the
// console, notices spliced into a listing).
void ensure_standard_streams();
