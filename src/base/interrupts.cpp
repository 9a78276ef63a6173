/*
 * Turns interrupts into a mark on the run's token, which the handler reaches through a global
 * atomic pointer. Constructing the guard sets the pointer and installs the handlers; destroying it
 * clears the pointer but leaves them installed, so a late signal is absorbed. SIGCONT raises a
 * separate flag, read and cleared in one exchange.
 */
#include "base/interrupts.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace {

// The one pointer the handlers need: the token of the run in progress.
std::atomic<cancellation_token*> noted_token{nullptr};
std::atomic<int> continued{0};
static_assert(std::atomic<cancellation_token*>::is_always_lock_free);

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void note_interrupt(int signal_number) {
    // The signal can land between a failed call and its caller's look at errno, so the value is
    // put back.
    const int saved = errno;
    if (cancellation_token* token = noted_token.load(std::memory_order_relaxed)) token->cancel(signal_number);
    errno = saved;
}

extern "C" void note_continued(int) { continued.store(1, std::memory_order_relaxed); }

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

interrupt_handlers::interrupt_handlers(cancellation_token& token, const interrupt_rules& rules) {
    // Set before the handlers go in, so that a signal arriving right after the installation finds
    // its token.
    noted_token.store(&token, std::memory_order_relaxed);
    continued.store(0, std::memory_order_relaxed);
    for (int signal_number : interrupts) {
        if (signal_number == SIGQUIT && !rules.quit) continue;
        struct sigaction current {};
        // A null new action just queries the current one.
        if (rules.keep_ignored && sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        install(signal_number, note_interrupt);
    }
    if (rules.note_continue) install(SIGCONT, note_continued);
    if (rules.writes_fail) {
        install(SIGPIPE, SIG_IGN);
        install(SIGXFSZ, SIG_IGN);
    }
}

interrupt_handlers::~interrupt_handlers() { noted_token.store(nullptr, std::memory_order_relaxed); }

void add_interrupt_signals(sigset_t& set) {
    for (int signal_number : interrupts) sigaddset(&set, signal_number);
}

bool take_continued() { return continued.exchange(0, std::memory_order_relaxed) != 0; }
