// One recording's rows for the one table, until they are copied into it.
//
// The rows are held in memory while the parts of the batch held there stay
// under a bound shared by all of them (part_memory); past it a part goes on
// in a temporary file beside the table, so memory stays flat however long
// the recordings and however many are finished out of order. Short
// recordings thus never touch the file system before their rows reach the
// table.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "recording/table_writer.hpp"

// The bytes that the parts of one batch may hold in memory together.
struct part_memory {
    std::int64_t bound = 32 << 20;
    std::atomic<std::int64_t> held{0};
};

class table_part {
public:
    table_part() = default;
    table_part(const table_part&) = delete;
    table_part& operator=(const table_part&) = delete;
    ~table_part();
    // Makes the part's stream; spill_path names the table the temporary
    // file would stand beside. Returns "" or why not.
    std::string open(part_memory& memory, const std::string& spill_path);
    std::FILE* stream() const { return stream_; }
    // Appends everything written to to; false when it cannot be written (or
    // was not, whole, into the part).
    bool copy_to(std::FILE* to);
    // Drops the part and gives back its memory.
    void discard();

private:
    static ssize_t write_part(void* cookie, const char* data, std::size_t size);
    static int seek_part(void* cookie, off64_t* offset, int whence);
    bool spill();
    void give_back();

    std::FILE* stream_ = nullptr;
    part_memory* memory_ = nullptr;
    std::string spill_path_;
    std::string held_;          // the rows while in memory
    std::size_t reserved_ = 0;   // bytes of held_ counted against the bound
    std::int64_t position_ = 0;  // where the next write goes
    table_file file_;           // the rows once spilled
    bool failed_ = false;
};
