// Frame reads, the sliding analysis buffer and the frame level.
#include "analysis/speech_input.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/analysis_fixture.hpp"

namespace {

// A data file holding bytes, positioned at its start.
std::FILE* file_of(const std::string& bytes) {
    // tmpfile removes the file by itself once it is closed, so whoever takes the handle only has
    // to close it. The rewind is needed for more than the position: C allows no read directly
    // after a write on the same stream.
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// Packs count consecutive values as 16-bit samples, low byte first. Negative values come out in
// two's complement: -3000 is 0xF448 and gives the bytes 48 F4. Since each sample is one above the
// last, a test can tell from a value which position in the file it came from.
std::string samples_from(int first, int count) {
    std::string bytes;
    for (int value = first; value < first + count; ++value) {
        bytes.push_back(static_cast<char>(value & 0xff));
        bytes.push_back(static_cast<char>((value >> 8) & 0xff));
    }
    return bytes;
}

class Reader : public testing::Test {
protected:
    speech_reader reader;
    // Both pointers are taken before start runs and must stay valid across it, since one test
    // fills the analysis buffer first and inspects it afterwards.
    const std::int16_t* frame_buffer = reader.frame_buffer;
    std::int16_t* analysis_buffer = reader.analysis_buffer;

    void start(int frame_length, int window_length, std::FILE* file) {
        start_speech_reader(reader, conditions(10000, 80, 500, window_length, 12, frame_length), file);
    }
    void TearDown() override { stop_speech_reader(reader); }
    std::vector<int> frame(int count) { return {frame_buffer, frame_buffer + count}; }
};
using ReadFrame = Reader;
using AdvanceInput = Reader;
using SlideAnalysisBuffer = Reader;
using PushFrame = Reader;

}  // namespace

TEST_F(ReadFrame, ThirtySamplesEndTheDataOnTheFourthRead) {
    start(10, 80, file_of(samples_from(1, 30)));
    EXPECT_EQ(reader.lead_frames, 4);
    // Thirty samples fill exactly three frames, starting with 1, 11 and 21. Taking the last sample
    // does not end the data; only a read that cannot fill its frame does, which is why the file is
    // still open after the loop.
    for (int read = 1; read <= 3; ++read) {
        read_frame(reader);
        EXPECT_FALSE(reader.data_ended) << "read " << read;
        EXPECT_EQ(frame_buffer[0], (read - 1) * 10 + 1);
    }
    EXPECT_NE(reader.file, nullptr);
    read_frame(reader);
    EXPECT_TRUE(reader.data_ended);
    EXPECT_EQ(reader.file, nullptr);
    EXPECT_EQ(frame(10), std::vector<int>(10, 0));
    EXPECT_EQ(frame_level(frame_buffer, 10), 0);
    read_frame(reader);  // a closed input delivers nothing and stays ended
    EXPECT_EQ(frame(10), std::vector<int>(10, 0));
}

TEST_F(ReadFrame, ShortReadPadsWithZerosAndDropsALoneByte) {
    // The second pass starts the same reader again without a stop, because the read that ends the
    // data has already closed the file.
    for (bool odd : {false, true}) {
        std::string bytes = samples_from(1, 25);
        if (odd) bytes.push_back('\x7f');  // 51 bytes: still 25 samples
        start(10, 80, file_of(bytes));
        read_frame(reader);
        read_frame(reader);
        read_frame(reader);
        EXPECT_TRUE(reader.data_ended);
        // Five samples remain for the third frame. Were the lone byte taken for a sample, 127
        // would stand in the sixth place instead of 0.
        EXPECT_EQ(frame(10), (std::vector<int>{21, 22, 23, 24, 25, 0, 0, 0, 0, 0})) << "odd " << odd;
    }
}

TEST_F(ReadFrame, SamplesAreLittleEndianSigned) {
    // The explicit length 8 is needed because the string begins with a zero byte, at which a plain
    // literal conversion would stop. Four samples are given, so the fifth value checked is
    // padding.
    start(10, 80, file_of(std::string("\x00\x80\xff\xff\xff\x7f\x34\x12", 8)));
    read_frame(reader);
    EXPECT_EQ(frame(5), (std::vector<int>{-32768, -1, 32767, 0x1234, 0}));
}

TEST_F(AdvanceInput, FirstFrameReadsLeadFramesPlusOne) {
    start(100, 500, file_of(samples_from(1, 1000)));
    EXPECT_EQ(reader.lead_frames, 2);
    // With two lead frames the first call makes three reads, each sliding the 500-sample window by
    // 100. That leaves 200 zeros and then samples 1 to 300. The later call makes a single read,
    // moving sample 1 from index 200 to 100.
    advance_input(reader, true);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(analysis_buffer[i], 0) << i;
    for (int i = 200; i < 500; ++i) ASSERT_EQ(analysis_buffer[i], i - 199) << i;
    advance_input(reader, false);
    EXPECT_EQ(analysis_buffer[0], 0);
    EXPECT_EQ(analysis_buffer[100], 1);
    EXPECT_EQ(analysis_buffer[499], 400);
}

TEST_F(AdvanceInput, ShortFileStillMakesEveryRead) {
    start(100, 500, file_of(samples_from(1, 150)));
    // The second read gets 50 samples and ends the data, yet the third must still slide in a frame
    // of zeros. Without it sample 1 would lie at index 300 instead of 200, and the reported frame
    // would be misplaced.
    advance_input(reader, true);
    EXPECT_TRUE(reader.data_ended);
    std::vector<int> expected(500, 0);
    for (int i = 0; i < 150; ++i) expected[200 + i] = i + 1;
    EXPECT_EQ(std::vector<int>(analysis_buffer, analysis_buffer + 500), expected);
    EXPECT_EQ(frame_level(frame_buffer, 100), 0);
}

TEST_F(SlideAnalysisBuffer, WindowShorterThanFrameKeepsTheFrameTail) {
    // A marker value set before start shows any write beyond the 100-sample window, whether by
    // start or by the slide.
    for (int i = 0; i < window_capacity; ++i) analysis_buffer[i] = -7;
    start(400, 100, file_of(samples_from(1, 800)));
    advance_input(reader, true);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(analysis_buffer[i], 301 + i);
    for (int i = 100; i < window_capacity; ++i) ASSERT_EQ(analysis_buffer[i], -7) << "written outside";
    // The window holds only samples 301 to 400, so the whole 400-sample frame can be had from the
    // frame buffer alone.
    EXPECT_EQ(reported_frame(reader), frame_buffer);
    advance_input(reader, false);
    EXPECT_EQ(analysis_buffer[0], 701);
    EXPECT_EQ(analysis_buffer[99], 800);
}

TEST_F(SlideAnalysisBuffer, ReportedFrameIsLeadFramesIntoTheWindow) {
    start(100, 500, file_of(samples_from(1, 1000)));
    advance_input(reader, true);
    EXPECT_EQ(reported_frame(reader), analysis_buffer + 200);
    EXPECT_EQ(reported_frame(reader)[0], 1);
}

// Frames read ahead are the frames read one by one, up to the lone last
// byte; and the file is never read beyond the frames allowed: a file cut
// after they are taken ends the data where it is cut.
TEST_F(ReadFrame, ReadsAheadTheSameFramesAndNoFurtherThanAllowed) {
    const std::string bytes = samples_from(-3000, 7013) + "x";  // 100 frames of 70, 13 samples, a lone byte
    // The allowances cover many small grants and one larger than the whole file, where the end of
    // the data falls inside the grant.
    for (const std::int64_t allowed : {std::int64_t{2}, std::int64_t{7}, std::int64_t{1000}}) {
        speech_reader one_by_one;
        start_speech_reader(one_by_one, conditions(10000, 80, 500, 330, 12, 70), file_of(bytes));
        start(70, 330, file_of(bytes));
        allow_read_ahead(reader, allowed);
        // The reference reader is never allowed to read ahead. It ends on read 101, which holds 13
        // samples and 57 zeros.
        for (int read = 1; !one_by_one.data_ended; ++read) {
            read_frame(one_by_one);
            read_frame(reader);
            ASSERT_EQ(reader.data_ended, one_by_one.data_ended) << allowed << " read " << read;
            ASSERT_EQ(std::memcmp(reader.frame_buffer, one_by_one.frame_buffer, 70 * 2), 0) << allowed << " read " << read;
            // Renewed only when the grant is used up, so the reader crosses the border between
            // grants again and again.
            if (read % allowed == 0) allow_read_ahead(reader, allowed);
        }
        stop_speech_reader(reader);
    }
    for (const int allowed : {1, 7, 40}) {
        // The handle is kept so that the file can be cut while the reader has it open. Bytes
        // fetched too early, even into a stream buffer, would survive the cut and show up as
        // samples.
        std::FILE* file = file_of(bytes);
        start(70, 330, file);
        allow_read_ahead(reader, allowed);
        for (int read = 0; read < allowed; ++read) read_frame(reader);
        // Cut two frames and five samples after the frames taken.
        ASSERT_EQ(ftruncate(fileno(file), 2 * (70 * (allowed + 2) + 5)), 0);
        // This grant reaches far past the cut. With allowed 1 the file now holds 215 samples: one
        // frame is taken, two full ones follow, and the last gets -2790 to -2786 before its
        // padding.
        allow_read_ahead(reader, 1000);
        read_frame(reader);
        read_frame(reader);
        EXPECT_FALSE(reader.data_ended) << allowed;
        EXPECT_EQ(frame_buffer[69], -3000 + 70 * (allowed + 2) - 1) << allowed;
        read_frame(reader);
        EXPECT_TRUE(reader.data_ended) << allowed;
        EXPECT_EQ(frame(6), (std::vector<int>{-3000 + 70 * (allowed + 2), -2999 + 70 * (allowed + 2),
                                              -2998 + 70 * (allowed + 2), -2997 + 70 * (allowed + 2),
                                              -2996 + 70 * (allowed + 2), 0}))
            << allowed;
        stop_speech_reader(reader);
    }
}

// A caller that decodes its own audio gets the buffers a file would give.
TEST_F(PushFrame, GivesTheBuffersOfTheSameSamplesReadFromAFile) {
    const std::string bytes = samples_from(-300, 1234);
    speech_reader from_file;
    start_speech_reader(from_file, conditions(10000, 80, 500, 330, 12, 70), file_of(bytes));
    start(70, 330, nullptr);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = sample_at(reinterpret_cast<const unsigned char*>(bytes.data()) + 2 * i);
    std::size_t next = 0;
    while (!from_file.data_ended) {
        read_frame(from_file);
        // read_frame leaves the analysis buffer alone, while push_frame also slides it, so the
        // file side needs this extra call before the buffers can match.
        slide_analysis_buffer(from_file);
        // 1234 samples make 17 full frames and one of 44. That short count is what tells
        // push_frame to pad with zeros and end the data.
        const int count = static_cast<int>(std::min<std::size_t>(70, samples.size() - next));
        push_frame(reader, samples.data() + next, count);
        next += static_cast<std::size_t>(count);
        ASSERT_EQ(reader.data_ended, from_file.data_ended) << next;
        ASSERT_EQ(std::memcmp(reader.frame_buffer, from_file.frame_buffer, 70 * 2), 0) << next;
        ASSERT_EQ(std::memcmp(reader.analysis_buffer, from_file.analysis_buffer, 330 * 2), 0) << next;
    }
    EXPECT_EQ(next, samples.size());
}

TEST(FrameLevel, RoundsTheRootMeanSquare) {
    struct level_case {
        std::vector<std::int16_t> samples;
        // Wider than a sample, because a frame of -32768 has the level 32768, which 16 bits cannot
        // hold. For 640 such samples the squares sum to 640 times 2^30, far beyond 32 bits.
        std::int32_t level;
    } cases[] = {
        {std::vector<std::int16_t>(10, 1000), 1000},
        {{3, -3, 3, -3, 3, -3, 3, -3, 3, -3}, 3},
        {{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 1},     // mean square 0.3
        {{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0},     // mean square 0.2
        {std::vector<std::int16_t>(10, 32767), 32767},
        {std::vector<std::int16_t>(10, -32768), 32768},  // kept, not wrapped
        {std::vector<std::int16_t>(640, -32768), 32768},  // the longest frame, every square at its largest
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_level(c.samples.data(), static_cast<int>(c.samples.size())), c.level);
    // Every length, loud samples of both signs: the root of the mean square
    // in double precision.
    std::vector<std::int16_t> samples(641);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 3 == 0 ? -32768 : static_cast<int>(i * 7919 % 65536) - 32768);
    // Starts at 1 because the reference divides by n. The sum stays exact in a double: 641 squares
    // of at most 2^30 are well below 2^53.
    for (int n = 1; n <= 641; ++n) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        EXPECT_EQ(frame_level(samples.data(), n), static_cast<std::int32_t>(std::sqrt(sum / n) + 0.5)) << n;
    }
}

namespace {

// A stream that delivers bytes bytes of samples and then fails as a failing
// disk does (EIO), not as an end of file.
std::FILE* failing_after(std::size_t bytes) {
    // The count must outlive this function, so it lives on the heap and belongs to the stream;
    // closing the stream frees it.
    auto* left = new std::size_t(bytes);
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* remaining = static_cast<std::size_t*>(cookie);
        // Returning -1 sets the stream's error flag, whereas 0 would read as an ordinary end of
        // file.
        if (*remaining == 0) {
            errno = EIO;
            return -1;
        }
        const std::size_t given = std::min(size, *remaining);
        std::memset(buffer, 1, given);
        *remaining -= given;
        return static_cast<ssize_t>(given);
    };
    io.close = [](void* cookie) -> int {
        delete static_cast<std::size_t*>(cookie);
        return 0;
    };
    return fopencookie(left, "r", io);
}

}  // namespace

TEST_F(ReadFrame, ReadErrorIsAFaultNotTheEndOfTheData) {
    start(10, 80, failing_after(30));
    EXPECT_EQ(read_frame(reader), speech_fault::none);
    EXPECT_EQ(read_frame(reader), speech_fault::read_error);
    EXPECT_FALSE(reader.data_ended);
}

TEST_F(AdvanceInput, StopsAtTheFirstReadError) {
    // Lead frames 4: the third of the five reads fails, nothing is slid after it.
    start(10, 80, failing_after(40));
    EXPECT_EQ(advance_input(reader, true), speech_fault::read_error);
    EXPECT_FALSE(reader.data_ended);
    EXPECT_EQ(analysis_buffer[79], 257);
    EXPECT_EQ(analysis_buffer[59], 0) << "a frame slid after the fault";
}

TEST(ScanPeak, ReadErrorIsAFault) {
    std::FILE* file = failing_after(1000);
    const cancellation_token not_cancelled;
    const peak_scan scan = scan_peak(file, 100000, not_cancelled);
    std::fclose(file);
    EXPECT_EQ(scan.fault, speech_fault::read_error);
}

namespace {

// Samples of 257 for the scan's first block of 65536 bytes and of 514 after
// it; the token is cancelled once the first block has been given.
struct cancelling_stream {
    std::size_t given = 0;
    cancellation_token* cancel = nullptr;
};

std::FILE* cancelling_after_first_block(cancelling_stream& stream) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* s = static_cast<cancelling_stream*>(cookie);
        for (std::size_t i = 0; i < size; ++i, ++s->given) buffer[i] = s->given < 65536 ? 1 : 2;
        if (s->given >= 65536) s->cancel->cancel(SIGINT);
        return static_cast<ssize_t>(size);
    };
    return fopencookie(&stream, "r", io);
}

}  // namespace

// The token is looked at before every block: cancelled at the start nothing
// is scanned, cancelled during the scan the blocks after it are not.
TEST(ScanPeak, ACancelledTokenStopsTheScan) {
    {
        cancellation_token cancel;
        cancel.cancel(SIGTERM);
        std::FILE* file = file_of(samples_from(1000, 500));
        const peak_scan scan = scan_peak(file, 500, cancel);
        EXPECT_EQ(scan.fault, speech_fault::cancelled);
        EXPECT_EQ(scan.peak_abs, 0);
        EXPECT_EQ(std::ftell(file), 0L);
        std::fclose(file);
    }
    {
        cancellation_token cancel;
        cancelling_stream stream;
        stream.cancel = &cancel;
        std::FILE* file = cancelling_after_first_block(stream);
        const peak_scan scan = scan_peak(file, 100000, cancel);
        EXPECT_EQ(scan.fault, speech_fault::cancelled);
        EXPECT_EQ(scan.peak_abs, 257) << "a block after the cancel was scanned";
        std::fclose(file);
    }
}

// The largest absolute sample wherever it lies: in a block of eight, in the
// last samples that make no whole block, in the second read of the scan,
// or past the samples counted (not seen).
TEST(ScanPeak, FindsTheLargestAbsoluteSampleAnywhereInTheCountedSamples) {
    const struct {
        std::size_t at;
        std::int16_t value;
        std::int64_t count;
        std::int32_t peak;
    } cases[] = {
        {0, 1234, 40003, 1234},    {5, -32768, 40003, 32768}, {17, 32767, 40003, 32767},
        {40002, -900, 40003, 900}, {33000, 777, 40003, 777},  {40002, 5000, 40002, 100},
        {39999, -32767, 40000, 32767},
    };
    for (const auto& c : cases) {
        std::vector<std::int16_t> samples(40003);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 201) - 100;
        samples[c.at] = c.value;
        std::string bytes;
        for (std::int16_t sample : samples) {
            bytes.push_back(static_cast<char>(sample & 0xff));
            bytes.push_back(static_cast<char>((sample >> 8) & 0xff));
        }
        std::FILE* file = file_of(bytes);
        const peak_scan scan = scan_peak(file, c.count, cancellation_token{});
        EXPECT_EQ(scan.fault, speech_fault::none);
        EXPECT_EQ(scan.peak_abs, c.peak) << c.at << " " << c.value;
        std::fclose(file);
    }
}
