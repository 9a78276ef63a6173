// The run in a hostile environment: standard streams closed, interrupts
// ignored by the caller, a reader of standard error that has gone, read
// errors, result files that name a hard copy. Each case with its status, its
// message and what it leaves behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.hpp"
#include "support/listing_text.hpp"
#include "support/process.hpp"
#include "support/process_state.hpp"
#include "support/speech_generator.hpp"
#include "support/terminal_run.hpp"

namespace {

// Two pages of speech-like sound at 10000 Hz, one dot a frame: s.raw and
// c.cfg.
void write_two_pages(const scratch_dir& dir) {
    dir.write("s.raw", sample_bytes(speech_generator::voiced(10000, 140, 10000 * 9, 8000, 0.05)));
    dir.write("c.cfg", condition_text(10000, 80, 500, "10", "40", 1, 50, 12));
}

struct two_pages : testing::Test {
    scratch_dir dir;
    std::string reference_listing;

    void SetUp() override {
        write_two_pages(dir);
        const auto reference = run_velmarn({"s.raw", "c.cfg", "ref.txt"}, in_dir(dir.path(), std::string(4, '\n')));
        ASSERT_EQ(reference.status, 0) << reference.out;
        reference_listing = dir.read("ref.txt");
        ASSERT_GT(listing_row_count(reference_listing), 600u);
    }
};

using HostileEnvironment = two_pages;

TEST_F(HostileEnvironment, ClosedStandardStreamsChangeNothing) {
    const struct {
        const char* what;
        std::vector<int> closed;
    } cases[] = {{"standard input closed", {0}}, {"standard output and error closed", {1, 2}},
                 {"all three closed", {0, 1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        process_options options = in_dir(dir.path());
        options.closed_descriptors = c.closed;
        const auto result = run_velmarn({"s.raw", "c.cfg", "out.txt"}, options);
        EXPECT_EQ(result.status, 0);
        // The same rows: no byte of the data file read as a key, no notice
        // in the listing.
        EXPECT_EQ(listing_rows(dir.read("out.txt")), listing_rows(reference_listing));
        EXPECT_TRUE(dir.exists("s-002.png"));
    }
}

// The signals land while the run waits at its first page's key, on an input
// that stays open; once the input ends the run goes on to its end.
TEST_F(HostileEnvironment, InterruptsIgnoredByTheCallerStayIgnored) {
    process_options options = in_dir(dir.path());
    options.ignored_signals = {SIGINT, SIGHUP};
    options.input_held_open = true;
    for (const char* left : {"s-001.png", "s-002.png"}) std::filesystem::remove(dir / left);
    background_process run = start_velmarn({"s.raw", "c.cfg", "out.txt"}, options);
    for (int waited = 0; waited < 200 && !dir.exists("s-001.png"); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(dir.exists("s-001.png"));
    // A signal the run took would be pending before the input ends, and
    // would end the wait with 130 or 129 ahead of the end of input.
    run.send_signal(SIGINT);
    run.send_signal(SIGHUP);
    run.close_input();
    const process_result result = run.finish();
    EXPECT_EQ(result.status, 0) << "an ignored signal ended the run";
    EXPECT_EQ(listing_rows(dir.read("out.txt")), listing_rows(reference_listing));
}

TEST_F(HostileEnvironment, AVanishedReaderOfStandardErrorDoesNotEndTheRun) {
    process_options options = in_dir(dir.path());
    options.error_reader_gone = true;
    const auto result = run_velmarn({"s.raw", "c.cfg", "out.txt"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(listing_rows(dir.read("out.txt")), listing_rows(reference_listing));
}

TEST_F(HostileEnvironment, ResultFileNamedLikeAHardCopyIsRefused) {
    for (const char* left : {"s-001.png", "s-002.png"}) std::filesystem::remove(dir / left);
    for (const std::string name : {"s-002.png", "./s-001.png", "s-1000.png"}) {
        SCOPED_TRACE(name);
        const auto result = run_velmarn({"s.raw", "c.cfg", name}, in_dir(dir.path()));
        EXPECT_EQ(result.out, "** Error to open " + name + " **");
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(dir.exists("s-001.png"));
        EXPECT_FALSE(dir.exists(std::filesystem::path(name).filename().string()));
    }
    // Another base name, or another folder, is an ordinary result file.
    std::filesystem::create_directory(dir / "elsewhere");
    EXPECT_EQ(run_velmarn({"s.raw", "c.cfg", "elsewhere/s-001.png"}, in_dir(dir.path())).status, 0);
    EXPECT_EQ(run_velmarn({"s.raw", "c.cfg", "t-001.png"}, in_dir(dir.path())).status, 0);
}

// A file-size limit (ulimit -f) stops the listing's growth: a write fault,
// not a signal that kills the run.
TEST_F(HostileEnvironment, FileSizeLimitIsAWriteFault) {
    process_options options = in_dir(dir.path());
    options.file_size_limit = 8192;
    const auto result = run_velmarn({"s.raw", "c.cfg", "out.txt"}, options);
    EXPECT_EQ(result.out, "** Error to write out.txt **");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.read("out.txt").size(), 8192u);
}

// /proc/self/mem reads fail with EIO at its first byte: a failing disk.
TEST_F(HostileEnvironment, ReadErrorOfTheConditionFileIsAFault) {
    const auto result = run_velmarn({"s.raw", "/proc/self/mem", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(result.out, "** Error to read /proc/self/mem **");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.read("out.txt"), "");
}

TEST_F(HostileEnvironment, SignalDuringTheOpenOfAFifoEndsWithItsStatus) {
    ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    background_process run = start_velmarn({"s.raw", "c.cfg", "pipe.txt"}, in_dir(dir.path()));
    ASSERT_TRUE(wait_for_fifo_open(run.pid(), 20000)) << "never blocked in the open";
    run.send_signal(SIGTERM);
    const process_result result = run.finish();
    EXPECT_EQ(result.status, 143);
    EXPECT_EQ(result.out, "");
}

TEST(CommandLine, HelpAndVersionAnswerAndExitZero) {
    for (const char* flag : {"--help", "-h"}) {
        const auto result = run_velmarn({flag});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find("data_file [condition_file] [out_file]"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Pitch 0 is a quiet frame"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Exit status"), std::string::npos) << result.out;
    }
    const auto version = run_velmarn({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Velmarn pitch analyser 1.0\n");
    // With more arguments a flag is a file name, as always.
    EXPECT_EQ(run_velmarn({"--help", "c.cfg"}).out, "** Error to open --help **");
}

TEST(CommandLine, DataFileWithAnAudioHeaderIsReadAsSamplesWithAWarning) {
    scratch_dir dir;
    std::string wav = std::string("RIFF\x24\x10\x00\x00WAVEfmt ", 16) + std::string(4000, '\x01');
    dir.write("talk.wav", wav);
    dir.write("c.cfg", condition_text(10000, 80, 500, "10", "40", 2, 0, 12));
    const auto result = run_velmarn({"talk.wav", "c.cfg", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("talk.wav begins like a WAV file"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("velmarn-batch"), std::string::npos) << result.err;
    // 2008 samples: the read of frame 21 comes up short, less the lead-in of 2.
    EXPECT_EQ(listing_row_count(dir.read("out.txt")), 19u);
}

TEST(Terminal, KeyWaitSaysWhatItWaitsFor) {
    scratch_dir dir;
    write_two_pages(dir);
    terminal_run run = start_on_terminal(dir, {"s.raw", "c.cfg", "out.txt"});
    ASSERT_TRUE(read_until(run, "s-001.png; press a key for the next page", 20000)) << run.seen;
    type_keys(run, "\n");
    ASSERT_TRUE(read_until(run, "s-002.png; press a key to end", 20000)) << run.seen;
    type_keys(run, "\n");
    EXPECT_EQ(finish(run), 0);
    close(run.master);
}

// Ctrl-Z at a key wait, then fg: the key mode is back, so one key (not a
// whole line) ends the wait.
TEST(Terminal, KeyModeIsSetAgainAfterAStopAndAContinue) {
    scratch_dir dir;
    write_two_pages(dir);
    terminal_run run = start_on_terminal(dir, {"s.raw", "c.cfg", "out.txt"});
    ASSERT_TRUE(read_until(run, "s-001.png", 20000)) << run.seen;
    ASSERT_TRUE(wait_for_key_mode(run, 20000));
    kill(run.pid, SIGSTOP);
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, WUNTRACED), run.pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_TRUE(set_line_mode(run.master));  // what the shell does meanwhile
    kill(run.pid, SIGCONT);
    EXPECT_TRUE(wait_for_key_mode(run, 20000)) << "still in line mode after the continue";
    type_keys(run, "x");  // one key, no line end
    ASSERT_TRUE(read_until(run, "s-002.png", 20000)) << run.seen;
    type_keys(run, "y");
    EXPECT_EQ(finish(run), 0);
    close(run.master);
}

}  // namespace
