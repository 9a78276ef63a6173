// Shards of the input list (the tables' names: tests/recording/table_paths_test.cpp).
#include <gtest/gtest.h>

#include <set>

#include "batch/batch_inputs.hpp"

namespace {

// Joining shards 1 to n must give back the whole list in order, so no input is lost, repeated or
// moved.
TEST(BatchNames, ShardsSplitTheSortedListIntoDisjointParts) {
    for (int count : {0, 1, 5, 7, 100}) {
        std::vector<batch_input> all;
        for (int i = 0; i < count; ++i) {
            std::string path = "f";
            // Starting at 1000 keeps the names four digits long, so the list is in text order as
            // built.
            path += std::to_string(1000 + i);
            all.push_back({path, ""});
        }
        for (int n : {1, 2, 3, 8}) {
            std::vector<std::string> seen;
            for (int k = 1; k <= n; ++k) {
                std::vector<batch_input> part = all;
                take_shard(part, k, n);
                // For 7 inputs in 3 shards the bound is 7 / 3 + 1 = 3.
                EXPECT_LE(part.size(), static_cast<std::size_t>(count / n + 1));
                for (const batch_input& input : part) seen.push_back(input.path);
            }
            ASSERT_EQ(seen.size(), all.size()) << count << " in " << n;
            for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], all[i].path);
        }
    }
}

}  // namespace
