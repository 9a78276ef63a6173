#include "recording/table_part.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/process.hpp"
#include "support/process_state.hpp"

namespace {

// What a part gives to the table, read back through a temporary file.
std::string copied(table_part& part, const scratch_dir& dir) {
    std::FILE* to = std::fopen((dir / "table").c_str(), "w");
    EXPECT_TRUE(part.copy_to(to));
    std::fclose(to);
    return dir.read("table");
}

// The files in dir, the unnamed one this process may hold there included.
std::size_t files_in(const scratch_dir& dir) {
    std::size_t count = holds_unnamed_file(getpid(), dir.path()) ? 1 : 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) count += entry.is_regular_file();
    return count;
}

// Rows written in pieces, a field patched in place afterwards (as the
// PitchTier's size is), and more rows: the same bytes whether the part
// stays in memory or passes the bound and moves to a file on the way, and
// the memory it counted given back when it is dropped.
TEST(TablePart, KeepsItsBytesInMemoryOrPastTheBoundInAFile) {
    std::string rows;
    for (int i = 0; i < 3000; ++i) rows += std::to_string(i) + ",0.5,123.25,1,400\n";
    std::string expected = "size =     \n" + rows + rows;
    expected.replace(7, 4, "6000");
    for (std::int64_t bound : {std::int64_t{1} << 30, std::int64_t{70000}, std::int64_t{0}}) {
        scratch_dir dir;
        part_memory memory;
        memory.bound = bound;
        {
            table_part part;
            ASSERT_EQ(part.open(memory, (dir / "out.csv").string()), "");
            std::fputs("size =     \n", part.stream());
            std::fwrite(rows.data(), 1, rows.size(), part.stream());
            const long end = std::ftell(part.stream());
            ASSERT_EQ(std::fseek(part.stream(), 7, SEEK_SET), 0);
            std::fputs("6000", part.stream());
            ASSERT_EQ(std::fseek(part.stream(), 0, SEEK_END), 0);
            EXPECT_EQ(std::ftell(part.stream()), end);
            for (std::size_t at = 0; at < rows.size(); at += 1000)
                std::fwrite(rows.data() + at, 1, std::min<std::size_t>(1000, rows.size() - at), part.stream());
            EXPECT_LE(memory.held.load(), std::max<std::int64_t>(bound, 0)) << bound;
            EXPECT_TRUE(copied(part, dir) == expected) << bound;
            // In memory nothing but the copy is on disk; spilled, the part's
            // own file (unnamed where the file system makes one) stands
            // beside it until the part is dropped.
            EXPECT_EQ(files_in(dir), bound > 1000000 ? 1u : 2u) << bound;
        }
        EXPECT_EQ(memory.held.load(), 0) << bound;
        EXPECT_EQ(files_in(dir), 1u) << bound;
    }
}

}  // namespace
