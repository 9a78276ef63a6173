// Estimators side by side: each record is the whole state of its analysis,
// so several in threads give the bits that one after another give. Run under
// ThreadSanitizer (-DVELMARN_THREAD_SANITIZE=ON) it also shows that nothing
// is shared.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "analysis/frame_analysis.hpp"
#include "support/analysis_fixture.hpp"
#include "support/speech_generator.hpp"

namespace {

struct analysis_job {
    analysis_condition_record condition;
    std::vector<std::int16_t> speech;
};

// Every frame of the speech pushed through a reader and an estimator of its
// own, as rows of (Ampl, Pitch, C_MAX, k1) bits.
std::vector<std::uint32_t> analyse(const analysis_job& job) {
    auto estimator = estimator_for(job.condition);
    auto reader = std::make_unique<speech_reader>();
    start_speech_reader(*reader, job.condition, nullptr);
    std::vector<std::uint32_t> rows;
    const int frame_length = job.condition.frame_length;
    std::size_t next = 0;
    for (std::int64_t number = 1; !reader->data_ended; ++number) {
        const int count = static_cast<int>(std::min<std::size_t>(frame_length, job.speech.size() - next));
        push_frame(*reader, job.speech.data() + next, count);
        next += static_cast<std::size_t>(count);
        const frame_result frame = analyse_frame(*estimator, *reader, job.condition.ampl_thres, number);
        std::uint32_t bits[2];
        std::memcpy(&bits[0], &frame.C_MAX, 4);
        std::memcpy(&bits[1], &frame.k1, 4);
        rows.insert(rows.end(), {static_cast<std::uint32_t>(frame.Ampl), static_cast<std::uint32_t>(frame.Pitch),
                                 bits[0], bits[1]});
    }
    return rows;
}

TEST(EstimatorsInThreads, GiveTheBitsOfOneAfterAnother) {
    const struct {
        int sample_freq, window_length, frame_length, lpc_order;
        double f0;
    } kinds[] = {{8000, 320, 80, 10, 110}, {10000, 400, 100, 12, 210}, {16000, 640, 160, 14, 130},
                 {32000, 1280, 320, 14, 240}, {6400, 256, 64, 0, 180}, {10000, 200, 100, 8, 95}};
    std::vector<analysis_job> jobs;
    for (const auto& k : kinds) {
        analysis_job job;
        job.condition = conditions(k.sample_freq, 80, 500, k.window_length, k.lpc_order, k.frame_length);
        job.condition.ampl_thres = 50;
        job.speech = speech_generator::voiced(k.sample_freq, k.f0, k.sample_freq / 2, 8000, 0.1);
        jobs.push_back(job);
    }
    std::vector<std::vector<std::uint32_t>> serial;
    for (const analysis_job& job : jobs) serial.push_back(analyse(job));

    std::vector<std::vector<std::uint32_t>> parallel(jobs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] { parallel[i] = analyse(jobs[i]); });
    for (std::thread& thread : threads) thread.join();

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_GT(serial[i].size(), 40u * 4) << i;
        EXPECT_EQ(parallel[i], serial[i]) << "job " << i;
    }
}

}  // namespace
