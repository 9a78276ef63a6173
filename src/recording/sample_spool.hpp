// Samples read once and read again in order: a recording's decoded samples
// kept while its loudest frame is measured, so that the analysis after
// reads them without decoding the file a second time. The first
// memory_samples are held in memory; the rest go to a temporary file of
// the system's temporary folder (TMPDIR), made so that no other process
// can open it and gone when the spool is (it has no name, or loses it as
// soon as it is made). Memory stays within memory_samples samples and one
// block whatever the recording's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr std::int64_t spool_memory_samples = std::int64_t{1} << 20;  // 2 MiB

class sample_spool {
public:
    explicit sample_spool(std::int64_t memory_samples = spool_memory_samples) : memory_samples_(memory_samples) {}
    ~sample_spool();
    sample_spool(const sample_spool&) = delete;
    sample_spool& operator=(const sample_spool&) = delete;

    // Appends count samples; false when they cannot be kept (why() says why).
    bool append(const std::int16_t* samples, std::int64_t count);
    // From here on read gives the samples appended, from the first; false
    // when the temporary file cannot be read back.
    bool start_reading();
    // Up to count of the samples after those read so far; fewer only at the
    // end or on a fault.
    std::int64_t read(std::int16_t* out, std::int64_t count);

    std::int64_t size() const { return size_; }
    bool failed() const { return !why_.empty(); }
    const std::string& why() const { return why_; }
    // Whether any sample went to the temporary file.
    bool spilled() const { return file_ >= 0; }

private:
    bool open_file();
    bool fail(const std::string& what);

    std::int64_t memory_samples_;
    std::vector<std::int16_t> held_;
    int file_ = -1;
    std::int64_t size_ = 0;
    std::int64_t read_ = 0;
    std::string why_;
};
