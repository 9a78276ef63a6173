/*
 * Shows how far a batch has come, from counters that other threads raise. When the bar is wanted,
 * a thread of its own redraws it until stop sets a flag under the lock, wakes the thread and joins
 * it. The closing summary reads the same counters and needs no thread.
 */
#include "batch/batch_progress.hpp"

#include <cstdio>

std::string clock_text(double seconds) {
    // The negated test also turns a NaN into 0. The time is then rounded to the nearest second:
    // 3725.6 becomes 3726, shown as 1:02:06.
    if (!(seconds >= 0)) seconds = 0;
    auto whole = static_cast<long long>(seconds + 0.5);
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

batch_progress::batch_progress(progress_counts& counts, bool show_bar)
    : counts_(counts), show_bar_(show_bar), started_(std::chrono::steady_clock::now()) {
    if (show_bar_) drawer_ = std::thread([this] { draw(); });
}

batch_progress::~batch_progress() { stop(); }

void batch_progress::stop() {
    {
        // The flag is set under the lock, so the drawer cannot test it and then miss the wake-up.
        // The lock is released before the join, since the drawer needs it to leave its wait.
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (drawer_.joinable()) drawer_.join();
    if (show_bar_) std::fprintf(stderr, "\r\033[K");
}

void batch_progress::draw() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        std::string line = bar_line();
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        // Gives up the lock for up to 250 ms, or until stop notifies. The loop tests the flag
        // again, so an early wake costs one redraw.
        wake_.wait_for(hold, std::chrono::milliseconds(250));
    }
}

std::string batch_progress::bar_line() const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const std::int64_t files = counts_.files_total, done = counts_.files_done;
    const double audio_done = counts_.audio_microseconds_done / 1e6;
    const double audio_total = counts_.audio_microseconds_total / 1e6;
    const double speed = elapsed > 0 ? audio_done / elapsed : 0;
    // Files stand in until the audio total is known: 3 of 12 give 0.25, six of the 24 marks.
    double fraction = audio_total > 0 ? audio_done / audio_total : (files > 0 ? double(done) / files : 0);
    // Without this cap, width - filled could go negative and become a huge string length.
    if (fraction > 1) fraction = 1;
    constexpr int width = 24;
    const int filled = static_cast<int>(fraction * width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar += std::string(static_cast<std::size_t>(width - filled), '.');
    std::string left = "--:--:--";
    // A quarter done after 60 s gives 240 - 60 = 180, shown as 0:03:00.
    if (fraction > 0 && speed > 0) left = clock_text(elapsed / fraction - elapsed);
    char text[200];
    std::snprintf(text, sizeof text, "[%s] %lld/%lld files  %.2f h audio  %.0fx real time  %s left", bar.c_str(),
                  static_cast<long long>(done), static_cast<long long>(files), audio_done / 3600, speed,
                  left.c_str());
    return text;
}

std::string batch_progress::summary() const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char text[240], skipped[40] = "";
    if (counts_.skipped > 0)
        std::snprintf(skipped, sizeof skipped, ", %lld skipped", static_cast<long long>(counts_.skipped.load()));
    std::snprintf(text, sizeof text, "velmarn-batch: %lld files, %s of audio, %lld failed%s, %.1f s wall time",
                  static_cast<long long>(counts_.files_total.load()),
                  clock_text(counts_.audio_microseconds_done / 1e6).c_str(),
                  static_cast<long long>(counts_.failures.load()), skipped, elapsed);
    return text;
}
