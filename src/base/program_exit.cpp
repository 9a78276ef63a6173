/*
 * Ends every run by one path: fail and fail_with_status print their message, then end_program runs
 * the registered hooks, flushes both output streams and throws program_end. Signal handlers only
 * store into the two atomics; the run acts on them when it calls check_interrupt,
 * pending_interrupt or take_continued. The hook list and the ending flag are plain variables
 * without a lock, unlike the signal flags.
 */
#include "base/program_exit.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <csignal>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr int max_hooks = 4;
struct registered_hook {
    end_hook hook;
    void* context;
};
registered_hook end_hooks[max_hooks] = {};
int hook_count = 0;
// Set from signal handlers and read from any thread: lock-free atomics are
// safe in both.
std::atomic<int> interrupt_signal{0};
std::atomic<int> continued{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
bool ending = false;

void note_interrupt(int signal_number) { interrupt_signal = signal_number; }
void note_continued(int) { continued = 1; }

[[noreturn]] void print_and_end(int status, const char* format, std::va_list arguments) {
    std::vfprintf(stdout, format, arguments);
    end_program(status);
}

}  // namespace

// A pair already listed keeps its place in the order. With max_hooks pairs listed, a further one
// is dropped without notice.
void on_program_end(end_hook hook, void* context) {
    for (int i = 0; i < hook_count; ++i)
        if (end_hooks[i].hook == hook && end_hooks[i].context == context) return;
    if (hook_count < max_hooks) end_hooks[hook_count++] = {hook, context};
}

[[noreturn]] void end_program(int status) {
    // A hook that itself ends the run (a fault while closing) only unwinds.
    if (!ending) {
        ending = true;
        // Latest first: the terminal is back in its own mode before anything
        // more is printed.
        while (hook_count > 0) {
            // The hook leaves the list before it is called, so it cannot be run a second time if
            // it ends the run itself.
            const registered_hook h = end_hooks[--hook_count];
            // Each hook receives the status returned by the one before it, so the last one run has
            // the final say.
            status = h.hook(h.context, status);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ending = false;
    }
    throw program_end{status};
}

[[noreturn]] void fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    print_and_end(1, format, arguments);
}

[[noreturn]] void fail_with_status(int status, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    print_and_end(status, format, arguments);
}

void install_interrupt_handlers() {
    interrupt_signal = 0;
    continued = 0;
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked key wait returns EINTR
    for (int signal_number : interrupts) {
        struct sigaction current {};
        // A query with a null action changes nothing; it only tells whether the signal is being
        // ignored.
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
    struct sigaction resumed {};
    resumed.sa_handler = note_continued;
    sigemptyset(&resumed.sa_mask);
    resumed.sa_flags = 0;
    sigaction(SIGCONT, &resumed, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void add_interrupt_signals(sigset_t& set) {
    for (int signal_number : interrupts) sigaddset(&set, signal_number);
}

// Reading and clearing in one step keeps a SIGCONT that arrives in between from being lost.
bool take_continued() { return continued.exchange(0) != 0; }

void ensure_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // The number differs when a lower descriptor is still free because its own open failed;
        // the stream is then moved to fd.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

int pending_interrupt() { return interrupt_signal; }

void check_interrupt() {
    // SIGINT, number 2, ends the run with status 130.
    if (interrupt_signal) end_program(128 + interrupt_signal);
}
