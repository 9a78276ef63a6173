// The worker threads that analyse stretches. The workers start with
// the first task: a batch of short recordings, each analysed by the thread
// that reads it, never starts them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cancellation.hpp"

struct worker_context;

// Each worker owns a worker_context for its life; a task runs with it.
using pool_task = std::function<void(worker_context&)>;

class analysis_pool {
public:
    // cancel: the batch's token, which the workers' opens watch.
    analysis_pool(int threads, const cancellation_token* cancel);
    ~analysis_pool();
    analysis_pool(const analysis_pool&) = delete;
    analysis_pool& operator=(const analysis_pool&) = delete;
    void submit(pool_task task);
    int threads() const { return thread_count_; }

private:
    void work();
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<pool_task> tasks_;
    bool stopping_ = false;
    int thread_count_;
    const cancellation_token* cancel_;
    std::vector<std::thread> workers_;
};
