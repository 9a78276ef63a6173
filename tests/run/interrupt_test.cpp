// Interrupts end the run at once: status 128 + the signal, the listing holding
// every row written before it (whole rows, nothing lost), and the terminal
// back in the mode it had. The run sits on a pseudo-terminal, as on a desk.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/interrupts.hpp"
#include "support/listing_text.hpp"
#include "support/process.hpp"
#include "support/process_state.hpp"
#include "support/terminal_run.hpp"

namespace {

// The listing of an interrupted run must be the uninterrupted one cut after a
// whole row (or after the header, or empty).
void expect_whole_row_prefix(const std::string& cut, const std::string& full) {
    ASSERT_LE(cut.size(), full.size());
    EXPECT_EQ(full.compare(0, cut.size(), cut), 0) << "the listing differs from the full run";
    if (!cut.empty()) {
        EXPECT_GE(cut.size(), full.find(column_header) + column_header.size()) << "header cut short";
        EXPECT_EQ(cut.back(), '\n') << "a row cut short";
    }
}

}  // namespace

TEST(Interrupt, AtAKeyWaitOnTheTerminal) {
    scratch_dir dir;
    dir.write("s.raw", sample_bytes(std::vector<std::int16_t>(60000, 300)));  // 10 pages of 600 frames
    dir.write("c.cfg", condition_text(10000, 80, 500, "1", "8", 1, 32767, 14));

    terminal_run run = start_on_terminal(dir, {"s.raw", "c.cfg", "out.txt"});
    ASSERT_TRUE(canonical_with_echo(run.master));
    ASSERT_TRUE(read_until(run, "s-001.png", 20000)) << run.seen;
    ASSERT_TRUE(wait_for_key_mode(run, 20000)) << "the key wait reads single keys";
    EXPECT_FALSE(canonical_with_echo(run.master)) << "the key wait reads single keys without echo";
    kill(run.pid, SIGINT);
    EXPECT_EQ(finish(run), 130);
    EXPECT_TRUE(canonical_with_echo(run.master)) << "terminal mode not restored";
    close(run.master);

    std::string listing = dir.read("out.txt");
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 16 + 600) << "header and the first page's rows";
    EXPECT_FALSE(dir.exists("s-002.png"));
}

TEST(Interrupt, DuringTheAnalysis) {
    // Three minutes of loud noise at 32000 Hz with the largest window: the run
    // is busy analysing when the signal comes, wherever exactly it lands.
    scratch_dir dir;
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<std::int16_t> samples(32000 * 180);
    for (auto& sample : samples) sample = static_cast<std::int16_t>(std::lround(std::clamp(noise(generator), -32768.0, 32767.0)));
    dir.write("s.raw", sample_bytes(samples));
    dir.write("c.cfg", condition_text(32000, 80, 500, "20", "40", 1, 0, 14));

    auto full = run_velmarn({"s.raw", "c.cfg", "out.txt"}, in_dir(dir.path(), std::string(100, '\n')));
    ASSERT_EQ(full.status, 0);
    std::filesystem::rename(dir / "out.txt", dir / "full.txt");
    for (std::filesystem::path png : std::filesystem::directory_iterator(dir.path()))
        if (png.extension() == ".png") std::filesystem::remove(png);

    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
        terminal_run run = start_on_terminal(dir, {"s.raw", "c.cfg", "out.txt"});
        // A key typed ahead for the first page: the signal comes as the
        // second page is being analysed (or has reached its key wait).
        type_keys(run, std::string(100, '\n'));
        ASSERT_TRUE(read_until(run, "s-001.png", 20000)) << run.seen;
        kill(run.pid, signal_number);
        EXPECT_EQ(finish(run), 128 + signal_number);
        EXPECT_TRUE(canonical_with_echo(run.master)) << "terminal mode not restored";
        close(run.master);
        expect_whole_row_prefix(dir.read("out.txt"), dir.read("full.txt"));
    }
}

namespace {

// The dispositions of the signals a test changes, put back when it ends.
class saved_dispositions {
public:
    saved_dispositions() {
        for (std::size_t i = 0; i < std::size(signals_); ++i) sigaction(signals_[i], nullptr, &saved_[i]);
    }
    ~saved_dispositions() {
        for (std::size_t i = 0; i < std::size(signals_); ++i) sigaction(signals_[i], &saved_[i], nullptr);
    }

private:
    const int signals_[7] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCONT, SIGPIPE, SIGXFSZ};
    struct sigaction saved_[7] {};
};

void (*disposition(int signal_number))(int) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    return current.sa_handler;
}

}  // namespace

// An interrupt cancels the token of the handlers that live, and nothing once
// they are gone (the token may be gone too); the rules pick the signals.
TEST(InterruptHandlers, CancelTheirTokenWhileTheyLiveByTheirRules) {
    saved_dispositions saved;
    for (int signal_number : {SIGQUIT, SIGPIPE, SIGXFSZ}) signal(signal_number, SIG_DFL);
    signal(SIGHUP, SIG_IGN);
    cancellation_token first;
    {
        const interrupt_handlers handlers(first, interrupt_rules{});
        EXPECT_EQ(disposition(SIGQUIT), SIG_DFL) << "SIGQUIT taken without the rule";
        EXPECT_NE(disposition(SIGHUP), SIG_IGN) << "an ignored interrupt kept without the rule";
        EXPECT_EQ(disposition(SIGPIPE), SIG_DFL);
        raise(SIGTERM);
        EXPECT_EQ(first.signal(), SIGTERM);
    }
    raise(SIGINT);  // noted by nobody, and the process lives on
    EXPECT_EQ(first.signal(), SIGTERM);

    signal(SIGHUP, SIG_IGN);
    cancellation_token second;
    {
        const interrupt_handlers handlers(
            second, interrupt_rules{.quit = true, .keep_ignored = true, .writes_fail = true, .note_continue = true});
        EXPECT_EQ(disposition(SIGHUP), SIG_IGN) << "an interrupt ignored at the start was taken";
        EXPECT_EQ(disposition(SIGPIPE), SIG_IGN);
        EXPECT_EQ(disposition(SIGXFSZ), SIG_IGN);
        EXPECT_FALSE(take_continued());
        raise(SIGCONT);
        EXPECT_TRUE(take_continued());
        EXPECT_FALSE(second.cancelled());
        raise(SIGQUIT);
        EXPECT_EQ(second.signal(), SIGQUIT);
    }
    EXPECT_EQ(first.signal(), SIGTERM);
}
