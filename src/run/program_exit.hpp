// The one way out of the program.
//
// Every end of a run, normal or by a fault, goes through end_program: it
// flushes and closes the result listing (reporting a failed write as a fault
// of its own), restores the console and the display, flushes standard output
// and exits with the status. No other code calls exit.
#pragma once

// Prints message to standard output exactly as given (no line end added) and
// ends the program with status.
[[noreturn]] void fail(const char* message, int status = 1);

// Ends the program with status, after the listing and the display are put away.
[[noreturn]] void end_program(int status);

// Code that runs once when the program ends, whatever the reason: the display
// registers its shutdown (terminal mode, window) here. At most a few hooks.
void on_program_end(void (*hook)());

// Interrupts (SIGINT, SIGTERM, SIGHUP) only raise a flag; the run looks at it
// at safe points and ends there with status 128 + the signal's number.
void install_interrupt_handlers();
int pending_interrupt();        // the signal number, or 0
void check_interrupt();         // ends the program when a signal is pending

// For harnesses that must survive the end of a run (the fuzz targets): when
// set, end_program does its cleanup and then calls this instead of exiting.
// The replacement must not return (it may throw or longjmp).
void set_program_exit_override(void (*replacement)(int status));
