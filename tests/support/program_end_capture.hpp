// Runs code that may end the run (a fault message and a status through
// end_program) inside the test process, and tells what it printed and the
// status it ended with.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/program_exit.hpp"

struct ended_run {
    bool ended = false;  // false when the code returned normally
    int status = 0;
    std::string out;     // standard output while it ran
};

template <typename Code>
ended_run capture_program_end(Code code) {
    ended_run result;
    testing::internal::CaptureStdout();
    try {
        code();
    } catch (const program_end& end) {
        result.ended = true;
        result.status = end.status;
    }
    std::fflush(stdout);
    result.out = testing::internal::GetCapturedStdout();
    return result;
}
