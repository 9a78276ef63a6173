// Table names mirrored from input paths, and shards.
#include <gtest/gtest.h>

#include <set>

#include "batch/batch_inputs.hpp"

namespace {

TEST(BatchNames, PathsBecomeRelativeTableNames) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"x.wav", "x"},           {"./a//b/x.flac", "a/b/x"}, {"/data/corpus/x.wav", "data/corpus/x"},
        {"../up/x.wav", "up/up/x"}, {"a.b/noext", "a.b/noext"}, {"dir/.hidden", "dir/.hidden"},
        {"x.tar.gz", "x.tar"},
    };
    for (const auto& c : cases) EXPECT_EQ(mirrored_name(c.path, false), c.name) << c.path;
    EXPECT_EQ(mirrored_name("./a/x.wav", true), "a/x.wav");
}

TEST(BatchNames, ShardsSplitTheSortedListIntoDisjointParts) {
    for (int count : {0, 1, 5, 7, 100}) {
        std::vector<batch_input> all;
        for (int i = 0; i < count; ++i) {
            std::string path = "f";
            path += std::to_string(1000 + i);
            all.push_back({path, ""});
        }
        for (int n : {1, 2, 3, 8}) {
            std::vector<std::string> seen;
            for (int k = 1; k <= n; ++k) {
                std::vector<batch_input> part = all;
                take_shard(part, k, n);
                EXPECT_LE(part.size(), static_cast<std::size_t>(count / n + 1));
                for (const batch_input& input : part) seen.push_back(input.path);
            }
            ASSERT_EQ(seen.size(), all.size()) << count << " in " << n;
            for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], all[i].path);
        }
    }
}

}  // namespace
