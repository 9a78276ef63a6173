/*
 * Runs the registered hooks latest first, handing each the status the previous one returned, then
 * flushes the standard streams and throws the final status to the entry. The fail functions print
 * their message and leave the same way. The hook table and the ending flag are plain globals
 * without a lock, so they belong to one thread at a time.
 */
#include "base/program_exit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
bool ending = false;

[[noreturn]] void print_and_end(int status, const char* format, std::va_list arguments) {
    std::vfprintf(stdout, format, arguments);
    end_program(status);
}

}  // namespace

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
            // Taken off the table before it runs, so a hook is not called a second time if the run
            // ends again.
            const registered_hook h = end_hooks[--hook_count];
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

void ensure_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails with EBADF when the descriptor is closed; open ones are left as they are.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void end_if_cancelled(const cancellation_token& token) {
    // SIGINT is 2, which gives status 130.
    if (const int signal_number = token.signal()) end_program(128 + signal_number);
}
