// The spool gives back every sample in order, from memory and beyond its
// bound from a temporary file that leaves nothing behind.
#include "recording/sample_spool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "batch/batch_fixture.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::int16_t> counting(std::int64_t count, std::int64_t from) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(from + i);
    return samples;
}

// Appends of every size across the memory's bound, read back in reads of
// other sizes: the same samples, then nothing more.
TEST(SampleSpool, GivesBackEverySampleInOrderAcrossItsMemoryBound) {
    struct spool_case {
        std::int64_t memory, append, read;
        bool spills;
    } cases[] = {{1000, 333, 250, true}, {1000, 1000, 4096, true}, {0, 7, 1, true}, {1 << 20, 4000, 999, false}};
    for (const spool_case& c : cases) {
        sample_spool spool(c.memory);
        std::vector<std::int16_t> all;
        for (std::int64_t from = 0; from < 20000; from += c.append) {
            const std::vector<std::int16_t> block = counting(c.append, from);
            ASSERT_TRUE(spool.append(block.data(), c.append)) << spool.why();
            all.insert(all.end(), block.begin(), block.end());
        }
        EXPECT_EQ(spool.spilled(), c.spills);
        EXPECT_EQ(spool.size(), static_cast<std::int64_t>(all.size()));
        ASSERT_TRUE(spool.start_reading());
        std::vector<std::int16_t> back(all.size() + static_cast<std::size_t>(c.read));
        std::int64_t got = 0, took = 0;
        while ((took = spool.read(back.data() + got, c.read)) > 0) got += took;
        EXPECT_FALSE(spool.failed()) << spool.why();
        back.resize(static_cast<std::size_t>(got));
        EXPECT_TRUE(back == all) << c.memory << " " << c.append;
    }
}

// The temporary file goes to TMPDIR and has no name there, during the
// spool's life or after it.
TEST(SampleSpool, ItsFileLeavesNoNameInTheTemporaryFolder) {
    scratch_dir dir;
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    {
        sample_spool spool(10);
        const std::vector<std::int16_t> block = counting(5000, 0);
        ASSERT_TRUE(spool.append(block.data(), 5000)) << spool.why();
        EXPECT_TRUE(spool.spilled());
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    setenv("TMPDIR", "/nonexistent-folder-of-velmarn", 1);
    sample_spool nowhere(10);
    const std::vector<std::int16_t> block = counting(50, 0);
    EXPECT_FALSE(nowhere.append(block.data(), 50));
    EXPECT_NE(nowhere.why().find("temporary"), std::string::npos) << nowhere.why();
    if (before) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
}

}  // namespace
