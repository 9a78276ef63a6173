#include "batch/analysis_pool.hpp"

#include "batch/worker_context.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// Read by every thread of the batch, so an atomic (lock-free, hence safe to
// set from a signal handler) rather than a plain sig_atomic_t.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_interrupt(int signal_number) {
    const int saved = errno;
    interrupt_signal.store(signal_number, std::memory_order_relaxed);
    errno = saved;
}

}  // namespace

int pending_batch_interrupt() { return interrupt_signal.load(std::memory_order_relaxed); }

void install_batch_interrupts() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

analysis_pool::analysis_pool(int threads) : thread_count_(threads) {}

analysis_pool::~analysis_pool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void analysis_pool::submit(pool_task task) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        tasks_.push_back(std::move(task));
        if (workers_.empty())
            for (int i = 0; i < thread_count_; ++i) workers_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
}

void analysis_pool::work() {
    worker_context context(pending_batch_interrupt);
    while (true) {
        pool_task task;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task(context);
    }
}
