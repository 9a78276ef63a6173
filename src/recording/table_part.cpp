/*
 * Offers a recording's rows as an ordinary stdio stream whose flushed bytes land in a string or,
 * once the shared bound is reached, in a temporary file. stdio calls write_part and seek_part with
 * the part itself as cookie, and whether file_ has a stream tells both which store is in use. A
 * part moves from memory to file once and stays there until discard. A failed write sets failed_,
 * which refuses later writes and makes copy_to return false.
 */
#include "recording/table_part.hpp"

#include <algorithm>
#include <cstring>

table_part::~table_part() { discard(); }

std::string table_part::open(part_memory& memory, const std::string& spill_path) {
    // Must come before memory_ is replaced, so that bytes still reserved go back to the
    // part_memory they were counted in.
    discard();
    memory_ = &memory;
    spill_path_ = spill_path;
    cookie_io_functions_t io{};
    io.write = write_part;
    io.seek = seek_part;
    stream_ = fopencookie(this, "w+", io);
    if (!stream_) return std::string("cannot write: ") + std::strerror(errno);
    return "";
}

// Moves the rows held so far into a new temporary file, which takes every
// later write.
bool table_part::spill() {
    if (!file_.create(spill_path_).empty()) return false;
    // The write leaves the file at its end, but a seek may have put position_ earlier, so the file
    // is moved there before writing goes on.
    const bool written = std::fwrite(held_.data(), 1, held_.size(), file_.stream()) == held_.size() &&
                         std::fseek(file_.stream(), static_cast<long>(position_), SEEK_SET) == 0;
    give_back();
    return written;
}

ssize_t table_part::write_part(void* cookie, const char* data, std::size_t size) {
    table_part& part = *static_cast<table_part*>(cookie);
    // A cookie write reports failure by returning 0, not a negative number.
    if (part.failed_) return 0;
    const std::size_t end = static_cast<std::size_t>(part.position_) + size;
    if (!part.file_.stream() && end > part.reserved_) {
        // Room is taken in doublings, each counted against the bound first.
        const std::size_t grown = std::max({end, 2 * part.reserved_, std::size_t{1} << 16});
        const std::int64_t more = static_cast<std::int64_t>(grown - part.reserved_);
        // Adding before comparing lets parts in several threads share the bound without a lock; a
        // refused addition is taken back below. A first write of 4096 bytes counts 65536, and
        // passing that counts another 65536.
        if (part.memory_->held.fetch_add(more) + more <= part.memory_->bound) {
            part.reserved_ = grown;
            part.held_.reserve(grown);
        } else {
            part.memory_->held -= more;
            if (!part.spill()) {
                part.failed_ = true;
                return 0;
            }
        }
    }
    if (part.file_.stream()) {
        if (std::fwrite(data, 1, size, part.file_.stream()) != size) {
            part.failed_ = true;
            return 0;
        }
    } else {
        if (part.held_.size() < end) part.held_.resize(end);
        std::memcpy(part.held_.data() + part.position_, data, size);
    }
    part.position_ += static_cast<std::int64_t>(size);
    return static_cast<ssize_t>(size);
}

int table_part::seek_part(void* cookie, off64_t* offset, int whence) {
    table_part& part = *static_cast<table_part*>(cookie);
    if (part.file_.stream()) {
        if (std::fseek(part.file_.stream(), static_cast<long>(*offset), whence) != 0) return -1;
        *offset = std::ftell(part.file_.stream());
        part.position_ = *offset;
        return 0;
    }
    const std::int64_t base = whence == SEEK_CUR ? part.position_
                              : whence == SEEK_END ? static_cast<std::int64_t>(part.held_.size())
                                                   : 0;
    const std::int64_t target = base + *offset;
    // The end itself is allowed but nothing past it, so the held rows never have a gap.
    if (target < 0 || target > static_cast<std::int64_t>(part.held_.size())) return -1;
    part.position_ = target;
    *offset = target;
    return 0;
}

void table_part::give_back() {
    if (memory_) memory_->held -= static_cast<std::int64_t>(reserved_);
    reserved_ = 0;
    std::string().swap(held_);
}

bool table_part::copy_to(std::FILE* to) {
    // The flush may itself spill the rows or set failed_, so both are looked at only after it.
    if (!stream_ || std::fflush(stream_) != 0 || failed_) return false;
    if (file_.stream()) return copy_table_file(file_.stream(), to);
    return std::fwrite(held_.data(), 1, held_.size(), to) == held_.size();
}

void table_part::discard() {
    // Closing flushes buffered bytes through write_part, so file_, held_ and memory_ must still be
    // usable here and are released afterwards.
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    file_.discard();
    give_back();
    position_ = 0;
    failed_ = false;
}
