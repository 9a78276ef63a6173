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

class analysis_pool {
public:
    explicit analysis_pool(int threads);
    ~analysis_pool();
    analysis_pool(const analysis_pool&) = delete;
    analysis_pool& operator=(const analysis_pool&) = delete;
    void submit(std::function<void()> task);

private:
    void work();
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    int thread_count_;
    std::vector<std::thread> workers_;
};
