// Progress of a batch: a bar on standard error when it is a terminal (files
// done of all, audio hours done, speed as a multiple of real time, time
// left), redrawn a few times a second; otherwise one summary line at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct progress_counts {
    std::atomic<std::int64_t> files_total{0};
    std::atomic<std::int64_t> files_done{0};
    std::atomic<std::int64_t> failures{0};
    std::atomic<std::int64_t> skipped{0};  // --skip-existing: tables already there
    std::atomic<std::int64_t> audio_microseconds_total{0};  // of all inputs; 0 until known
    std::atomic<std::int64_t> audio_microseconds_done{0};
};

class batch_progress {
public:
    // show_bar: draw the bar (standard error is a terminal and not quiet).
    batch_progress(progress_counts& counts, bool show_bar);
    ~batch_progress();
    // Stops the bar (clearing its line).
    void stop();
    // The summary line: files, audio duration, failures, wall time.
    std::string summary() const;

private:
    void draw();
    std::string bar_line() const;

    progress_counts& counts_;
    bool show_bar_;
    std::chrono::steady_clock::time_point started_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread drawer_;
};

// "2:03:04" from seconds (hours unbounded).
std::string clock_text(double seconds);
