// A request to stop the work, raised from outside it: a program's interrupt
// handlers (signal number n), or a caller that gives up. The work looks at
// the token at safe points and returns an outcome that says it was
// cancelled; the caller decides how to end (the classic program with status
// 128 + n). Setting and reading it are lock-free atomics, safe in a signal
// handler and from any thread; a token that nothing cancels is simply never
// set.
#pragma once

#include <atomic>

struct cancellation_token {
    std::atomic<int> signal_number{0};  // the signal that cancelled the work, or 0

    void cancel(int signal) noexcept { signal_number.store(signal, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return signal() != 0; }
    int signal() const noexcept { return signal_number.load(std::memory_order_relaxed); }
};
static_assert(std::atomic<int>::is_always_lock_free);
