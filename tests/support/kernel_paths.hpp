// Tests on every instruction-set path (analysis/simd_path.hpp): a suite
// derived from on_kernel_path and instantiated with
// VELMARN_ON_EVERY_KERNEL_PATH runs each test once per path, the scalar form
// included. An instance for a path this machine lacks prints so and is
// skipped with the reason, so that the output shows which paths ran:
//
//   [ PATH     ] avx2: runs here
//   [ PATH     ] avx512: not on this machine (its widest path is avx2)
//
// VELMARN_TEST_WIDEST_PATH=avx2 in the environment makes the tests treat a
// machine with AVX-512 as one whose widest path is AVX2 (to see what they
// print where a path is missing); the programs never read it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/simd_path.hpp"

// The widest path the tests may run here: the machine's, or a narrower one
// named by VELMARN_TEST_WIDEST_PATH.
inline kernel_path widest_tested_path() {
    const kernel_path machine = widest_kernel_path();
    const char* cap = std::getenv("VELMARN_TEST_WIDEST_PATH");
    if (cap)
        for (const kernel_path path : every_kernel_path)
            if (std::strcmp(cap, kernel_path_name(path)) == 0 && static_cast<int>(path) < static_cast<int>(machine))
                return path;
    return machine;
}

class on_kernel_path : public ::testing::TestWithParam<kernel_path> {
protected:
    kernel_path path() const { return GetParam(); }
    const char* path_name() const { return kernel_path_name(GetParam()); }

    void SetUp() override {
        if (static_cast<int>(path()) > static_cast<int>(widest_tested_path())) {
            std::printf("[ PATH     ] %s: not on this machine (its widest path is %s)\n", path_name(),
                        kernel_path_name(widest_tested_path()));
            GTEST_SKIP() << path_name() << " is not on this machine";
        }
        std::printf("[ PATH     ] %s: runs here\n", path_name());
    }
};

#define VELMARN_ON_EVERY_KERNEL_PATH(suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(Path, suite, ::testing::ValuesIn(every_kernel_path),                  \
                             [](const ::testing::TestParamInfo<kernel_path>& tested) {                \
                                 return std::string(kernel_path_name(tested.param));                  \
                             })
