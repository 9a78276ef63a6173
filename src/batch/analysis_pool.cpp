/*
 * Worker threads share one first-in, first-out queue under a mutex and run each task outside it,
 * so tasks can overlap. Destruction sets the stop flag, wakes the workers and joins them.
 */
#include "batch/analysis_pool.hpp"

#include "batch/worker_context.hpp"

analysis_pool::analysis_pool(int threads, const cancellation_token* cancel) : thread_count_(threads), cancel_(cancel) {}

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
        // Checked under the lock, so two first submits cannot both start workers.
        if (workers_.empty())
            for (int i = 0; i < thread_count_; ++i) workers_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
}

void analysis_pool::work() {
    worker_context context(cancel_);
    while (true) {
        pool_task task;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
            // Empty here means stopping: tasks still queued are run before a worker leaves.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task(context);
    }
}
