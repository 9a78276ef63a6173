#include "display/console.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/interrupts.hpp"
#include "base/program_exit.hpp"

namespace {

struct termios saved_mode;
struct termios key_mode;
bool mode_changed = false;

void restore_terminal() {
    if (!mode_changed) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    mode_changed = false;
}

int restore_terminal_at_end(void*, int status) {
    restore_terminal();
    return status;
}

// One byte from standard input; a signal that cancels the token ends the
// program (with 128 + its number) here. -1 at end of input or on an error.
//
// The interrupts stay blocked except inside ppoll, which unblocks them
// atomically while it waits: a signal that comes just before the wait is
// then seen by the check, never lost in front of a blocking read. After a
// stop and a continue (Ctrl-Z, fg) the shell has put the terminal back in
// its line mode, so the key mode is set again.
int read_byte(const cancellation_token* cancel) {
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    add_interrupt_signals(interrupts);
    sigprocmask(SIG_BLOCK, &interrupts, &previous);
    int result = -1;
    for (;;) {
        if (cancel && cancel->cancelled()) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            end_if_cancelled(*cancel);
        }
        if (take_continued() && mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &key_mode);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (ppoll(&input, 1, nullptr, &previous) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        unsigned char byte = 0;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) result = byte;
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

// A key such as an arrow or a function key sends several bytes at once; the
// rest of them belong to the same key press and must not answer the next
// page's wait. Only what is already there is read: poll first, so that the
// drain never blocks whatever mode the terminal is in.
void drop_rest_of_key() {
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) return;
        unsigned char bytes[64];
        if (read(STDIN_FILENO, bytes, sizeof bytes) <= 0) return;
    }
}

}  // namespace

int console_getch(const cancellation_token* cancel) {
    if (cancel) end_if_cancelled(*cancel);
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return read_byte(cancel);

    key_mode = saved_mode;
    key_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    on_program_end(restore_terminal_at_end, nullptr);
    mode_changed = true;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) != 0) {
        mode_changed = false;
        return read_byte(cancel);
    }
    int key = read_byte(cancel);
    if (key >= 0) drop_rest_of_key();
    restore_terminal();
    return key;
}
