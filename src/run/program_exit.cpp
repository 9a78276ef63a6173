/*
 * Takes the end of a run through one sequence: hooks, listing, stream flushes, then exit or the
 * replacement. Signals join that path late, since the handler only stores a number and
 * check_interrupt acts on it from ordinary code. All of this state is per process.
 */
#include "run/program_exit.hpp"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "run/listing.hpp"

namespace {

constexpr int max_hooks = 4;
void (*end_hooks[max_hooks])() = {};
int hook_count = 0;
void (*exit_override)(int) = nullptr;
volatile std::sig_atomic_t interrupt_signal = 0;
bool ending = false;

void note_interrupt(int signal_number) { interrupt_signal = signal_number; }

}  // namespace

void on_program_end(void (*hook)()) {
    // A hook already registered is not added twice, so it runs once.
    for (int i = 0; i < hook_count; ++i)
        if (end_hooks[i] == hook) return;
    if (hook_count < max_hooks) end_hooks[hook_count++] = hook;
}

[[noreturn]] void end_program(int status) {
    // A hook or close_listing that ends the program again skips the cleanup and goes straight to
    // the exit, so it cannot recurse.
    if (!ending) {
        ending = true;
        // Hooks first: the terminal is back in its own mode before anything
        // more is printed.
        for (int i = hook_count - 1; i >= 0; --i) end_hooks[i]();
        // Closing the listing may change the status, so it comes before the status is used.
        status = close_listing(status);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    if (exit_override) {
        // Reset before the call, because the replacement does not come back here and a later run
        // in the same process needs its own cleanup.
        ending = false;
        hook_count = 0;
        interrupt_signal = 0;
        exit_override(status);
    }
    std::exit(status);
}

[[noreturn]] void fail(const char* message, int status) {
    std::fputs(message, stdout);
    end_program(status);
}

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked key wait returns EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int pending_interrupt() { return interrupt_signal; }

void check_interrupt() {
    // SIGINT is 2, so it ends with 130.
    if (interrupt_signal) end_program(128 + interrupt_signal);
}

void set_program_exit_override(void (*replacement)(int status)) { exit_override = replacement; }
