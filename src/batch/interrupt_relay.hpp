// Passing an interrupt on to the threads that may sit in a system call on an
// outside file.
//
// The batch's handlers only cancel the run's token, and the threads look at
// it between stretches. A process-directed signal lands on one thread of the
// kernel's choosing, so a thread blocked elsewhere (the open of a FIFO that
// has no writer yet) would wait on for ever and the run could only be killed.
// Threads that open or read inputs enter the relay for that time. Once the
// token is cancelled, the relay's thread sends the signal on to each of them
// every 50 ms until they have left: the handlers are installed without
// SA_RESTART, so the blocked call fails with EINTR and the thread finds the
// token. (The sound library restarts an interrupted read itself: a pipe whose
// writer has gone quiet still holds its reader until the writer writes or
// ends.)
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cancellation.hpp"

class interrupt_relay {
public:
    explicit interrupt_relay(const cancellation_token& cancel);
    ~interrupt_relay();
    interrupt_relay(const interrupt_relay&) = delete;
    interrupt_relay& operator=(const interrupt_relay&) = delete;

    // The calling thread, from now until it leaves.
    void enter();
    void leave();

private:
    void relay();
    const cancellation_token& cancel_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<pthread_t> threads_;
    std::thread relay_;
};

// Enters a relay for the scope; no relay, nothing.
class relayed_scope {
public:
    explicit relayed_scope(interrupt_relay* relay) : relay_(relay) {
        if (relay_) relay_->enter();
    }
    ~relayed_scope() {
        if (relay_) relay_->leave();
    }
    relayed_scope(const relayed_scope&) = delete;
    relayed_scope& operator=(const relayed_scope&) = delete;

private:
    interrupt_relay* relay_;
};
