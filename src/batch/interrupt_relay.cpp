/*
 * A background thread polls the token and signals the listed threads, with one mutex guarding list
 * and stop flag until the destructor joins it.
 */
#include "batch/interrupt_relay.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>


// relay_ is declared last, so the members its thread uses are already built.
interrupt_relay::interrupt_relay(const cancellation_token& cancel) : cancel_(cancel), relay_([this] { relay(); }) {}

interrupt_relay::~interrupt_relay() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    relay_.join();
}

void interrupt_relay::enter() {
    std::lock_guard<std::mutex> hold(lock_);
    threads_.push_back(pthread_self());
}

void interrupt_relay::leave() {
    std::lock_guard<std::mutex> hold(lock_);
    auto self = std::find_if(threads_.begin(), threads_.end(),
                             [](pthread_t thread) { return pthread_equal(thread, pthread_self()); });
    // Erases one entry, so a thread that entered twice stays listed until its second leave.
    if (self != threads_.end()) threads_.erase(self);
}

void interrupt_relay::relay() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        // Releases the lock while waiting, so threads can enter and leave between rounds.
        wake_.wait_for(hold, std::chrono::milliseconds(50));
        if (stopping_) break;
        // A thread is in the list only between enter and leave, so it is
        // alive while the lock is held here.
        if (int signal_number = cancel_.signal())
            for (pthread_t thread : threads_) pthread_kill(thread, signal_number);
    }
}
