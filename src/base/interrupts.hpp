// A program's interrupts: SIGINT, SIGTERM and SIGHUP (and SIGQUIT where the
// program asks) only cancel the run's token, which the run looks at at safe
// points. The handlers are installed without SA_RESTART, so that a blocked
// call (a key wait, the open of a FIFO without a writer) fails with EINTR and
// its caller finds the token.
#pragma once

#include <signal.h>

#include "base/cancellation.hpp"

// What a program takes beyond SIGINT, SIGTERM and SIGHUP.
struct interrupt_rules {
    bool quit = false;          // SIGQUIT is an interrupt too
    bool keep_ignored = false;  // an interrupt ignored when the program started (nohup) stays ignored
    bool writes_fail = false;   // SIGPIPE and SIGXFSZ ignored: a vanished reader or a file-size
                                // limit shows as a failed write
    bool note_continue = false; // SIGCONT (the shell's fg after Ctrl-Z) noted for take_continued
};

// The handlers cancel token for as long as this lives (the run's span); once
// it is gone an interrupt cancels nothing. One at a time in a process. The
// handlers stay installed, so an interrupt after the run does not kill the
// process.
class interrupt_handlers {
public:
    interrupt_handlers(cancellation_token& token, const interrupt_rules& rules);
    ~interrupt_handlers();
    interrupt_handlers(const interrupt_handlers&) = delete;
    interrupt_handlers& operator=(const interrupt_handlers&) = delete;
};

// The interrupts (SIGQUIT included), for code that blocks them around a wait.
void add_interrupt_signals(sigset_t& set);

// Whether the program was continued (SIGCONT) since the last call or since
// the handlers were installed.
bool take_continued();
