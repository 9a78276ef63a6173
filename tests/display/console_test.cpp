// Keys from the console: bytes from a pipe, the end of input, and one key
// without echo on a terminal with the terminal's mode put back.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "display/console.hpp"
#include "support/process_state.hpp"
#include "support/program_end_capture.hpp"

namespace {

void use_as_input(int fd) {
    dup2(fd, STDIN_FILENO);
    close(fd);
}


TEST(Console, PipeGivesItsBytesThenReturnsAtOnceAtItsEnd) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "a\n\xff", 3), 3);
    close(ends[1]);
    use_as_input(ends[0]);
    EXPECT_EQ(console_getch(nullptr), 'a');
    EXPECT_EQ(console_getch(nullptr), '\n');
    EXPECT_EQ(console_getch(nullptr), 0xff);
    EXPECT_EQ(console_getch(nullptr), -1);
    EXPECT_EQ(console_getch(nullptr), -1);
}

// A cancelled token ends the wait before a key is taken, with its signal's
// status; the key stays for whoever reads next.
TEST(Console, ACancelledTokenEndsTheWaitWithItsStatus) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "k", 1), 1);
    use_as_input(ends[0]);
    cancellation_token cancel;
    cancel.cancel(SIGTERM);
    const ended_run end = capture_program_end([&] { console_getch(&cancel); });
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 128 + SIGTERM);
    EXPECT_EQ(console_getch(nullptr), 'k');
    close(ends[1]);
}

TEST(Console, NoInputAtAllReturnsAtOnce) {
    close(STDIN_FILENO);
    EXPECT_EQ(console_getch(nullptr), -1);
}

// On a terminal the key counts without a line end and is not echoed; the
// bytes that follow in the same burst (an arrow key's sequence) go with it.
TEST(Console, TerminalKeyWithoutEchoAndModeRestored) {
    int first_taken[2];  // the child says when the first key has been taken
    ASSERT_EQ(pipe(first_taken), 0);
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        termios before{};
        tcgetattr(STDIN_FILENO, &before);
        int first = console_getch(nullptr);
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        bool restored = after.c_lflag == before.c_lflag && after.c_cc[VMIN] == before.c_cc[VMIN];
        if (write(first_taken[1], "1", 1) != 1) _exit(2);
        int second = console_getch(nullptr);
        _exit(first == 'k' && second == 'q' && restored ? 0 : 1);
    }
    close(first_taken[1]);
    ASSERT_TRUE(wait_for_key_mode(master, 20000));
    termios mode{};
    tcgetattr(master, &mode);
    EXPECT_FALSE(mode.c_lflag & ECHO);
    ASSERT_EQ(write(master, "k\x1b[A", 4), 4);
    // The second wait: after the first key (and the rest of its burst) was
    // taken and the mode put back, the key mode again.
    pollfd taken{first_taken[0], POLLIN, 0};
    ASSERT_EQ(poll(&taken, 1, 20000), 1);
    ASSERT_TRUE(wait_for_key_mode(master, 20000));
    close(first_taken[0]);
    ASSERT_EQ(write(master, "q", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    char echoed[64];
    ssize_t got = read(master, echoed, sizeof echoed);
    EXPECT_LE(got, 0) << "echoed: " << std::string(echoed, got > 0 ? got : 0);
    close(master);
}

}  // namespace
