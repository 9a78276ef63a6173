#include "display/hard_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/program_exit.hpp"
#include "display/graphics.hpp"

namespace {

std::string base_name = "velmarn";
int hard_copies_written = 0;

// The PNG is written by hand around a zlib stream from ISA-L's igzip: a
// 4-bit palette image, every row with filter type 0 (none), igzip's level 1
// with its full 32 KiB window. Measured on the pages of a long run (mostly
// background and long straight lines), against libdeflate, the encoder
// used before: igzip level 1 takes 60 to 70 us a page for 5.1 kB, where
// libdeflate's fastest setting (level 2) took 0.27 to 0.48 ms for 4.3 kB;
// igzip level 0 is hardly faster and a quarter larger, level 3 as slow as
// libdeflate, and the up filter saves nothing with either.
constexpr int compression_level = 1;
constexpr int row_bytes = screen_width / 2;             // two dots a byte
constexpr int image_bytes = (row_bytes + 1) * screen_height;  // a filter byte a row

void put_u32(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

// A chunk of `length` data bytes already at at + 8: writes its length, type
// and CRC; returns the position after it.
unsigned char* finish_chunk(unsigned char* at, const char* type, std::size_t length) {
    put_u32(at, static_cast<std::uint32_t>(length));
    std::memcpy(at + 4, type, 4);
    put_u32(at + 8 + length, crc32_gzip_refl(0, at + 4, length + 4));
    return at + 12 + length;
}

// One row of dots as two a byte, the left one in the high half.
void pack_row(const std::uint8_t* from, unsigned char* to) {
    int x = 0;
#if defined(__SSE2__)
    // Sixteen pairs at a time: a pair read as a 16-bit lane holds the left
    // dot in its low byte and the right one in its high byte.
    static_assert(row_bytes % 16 == 0);
    const __m128i low_nibble = _mm_set1_epi16(15);
    for (; x < row_bytes; x += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * x));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * x + 16));
        const __m128i a = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(first, low_nibble), 4),
                                       _mm_and_si128(_mm_srli_epi16(first, 8), low_nibble));
        const __m128i b = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(second, low_nibble), 4),
                                       _mm_and_si128(_mm_srli_epi16(second, 8), low_nibble));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_packus_epi16(a, b));
    }
#endif
    for (; x < row_bytes; ++x) to[x] = static_cast<unsigned char>((from[2 * x] << 4) | (from[2 * x + 1] & 15));
}

// Compresses size bytes at from into a zlib stream at to, of at most room
// bytes; its length, or 0 when it does not fit.
std::size_t zlib_compress(const unsigned char* from, std::size_t size, unsigned char* to, std::size_t room) {
    // The encoder's state and its level's working memory, kept for the pages
    // to come (igzip's own state holds a 64 KiB history buffer).
    static isal_zstream stream;
    static unsigned char level_buffer[ISAL_DEF_LVL1_DEFAULT];
    isal_deflate_stateless_init(&stream);
    stream.level = compression_level;
    stream.level_buf = level_buffer;
    stream.level_buf_size = sizeof level_buffer;
    stream.gzip_flag = IGZIP_ZLIB;
    stream.flush = NO_FLUSH;
    stream.end_of_stream = 1;
    stream.next_in = const_cast<unsigned char*>(from);
    stream.avail_in = static_cast<std::uint32_t>(size);
    stream.next_out = to;
    stream.avail_out = static_cast<std::uint32_t>(room);
    if (isal_deflate_stateless(&stream) != COMP_OK) return 0;
    return stream.total_out;
}

// The screen as a PNG file's bytes, in a buffer kept for the next page; null
// when the compressed image does not fit (it always does: a page is far
// smaller than its stored form, and the buffer holds that).
const unsigned char* encode_screen_png(std::size_t& size) {
    static unsigned char image[image_bytes];
    // Signature, IHDR, PLTE, IDAT around the compressed image, IEND.
    constexpr std::size_t framing = 8 + (12 + 13) + (12 + 48) + 12 + 12;
    static unsigned char file_bytes[framing + image_bytes + 1024];

    const std::uint8_t* dots = screen_dots();
    for (int y = 0; y < screen_height; ++y) {
        unsigned char* row = image + y * (row_bytes + 1);
        row[0] = 0;
        pack_row(dots + y * screen_width, row + 1);
    }

    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char* at = file_bytes;
    std::memcpy(at, signature, 8);
    at += 8;

    unsigned char* header = at + 8;
    put_u32(header, screen_width);
    put_u32(header + 4, screen_height);
    header[8] = 4;   // bits a dot
    header[9] = 3;   // palette colour
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, one filter byte a row
    header[12] = 0;  // not interlaced
    at = finish_chunk(at, "IHDR", 13);

    unsigned char* colours = at + 8;
    for (int i = 0; i < 16; ++i) {
        const rgb_colour c = palette_colour(i);
        colours[3 * i] = c.red;
        colours[3 * i + 1] = c.green;
        colours[3 * i + 2] = c.blue;
    }
    at = finish_chunk(at, "PLTE", 48);

    const std::size_t room = sizeof file_bytes - static_cast<std::size_t>(at - file_bytes) - 8 - 12 - 12;
    const std::size_t compressed = zlib_compress(image, image_bytes, at + 8, room);
    if (compressed == 0) return nullptr;
    at = finish_chunk(at, "IDAT", compressed);
    at = finish_chunk(at, "IEND", 0);

    size = static_cast<std::size_t>(at - file_bytes);
    return file_bytes;
}

// Writes all of bytes to fd; false with errno set when it cannot.
bool write_all(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A hard copy that cannot be written ends the run like a listing that cannot:
// the cause on standard error, the message on standard output, status 1.
[[noreturn]] void hard_copy_fault(const std::string& file_name, const char* cause) {
    std::fprintf(stderr, "velmarn: %s: %s\n", file_name.c_str(), cause);
    fail("** Error to write %s **", file_name.c_str());
}



// Creates a new file named name + "." + six random letters or digits, with
// the permissions the umask leaves of 0666 (like any file the user makes);
// fills temporary with its name. -1 with errno set when no such file can be made.
int create_beside(const std::string& name, std::string& temporary) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr unsigned letter_count = sizeof letters - 1;
    temporary = name + ".XXXXXX";
    char* const tail = temporary.data() + name.size() + 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The names need not be unpredictable, only unlikely to meet: the
        // exclusive create refuses one that is taken, and the next is tried.
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t bits = static_cast<std::uint64_t>(now.tv_nsec) * 0x9e3779b97f4a7c15u ^
                             static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(attempt);
        for (int i = 0; i < 6; ++i) {
            tail[i] = letters[bits % letter_count];
            bits /= letter_count;
        }
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

}  // namespace

std::string hard_copy_base_name(const char* data_file_name) {
    std::string name = data_file_name ? data_file_name : "";
    std::string::size_type slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string::size_type dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? "velmarn" : name;
}

std::string hard_copy_file_name(const std::string& base, int number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "-%03d.png", number);
    return base + digits;
}

void name_hard_copies(const char* data_file_name) {
    base_name = hard_copy_base_name(data_file_name);
    hard_copies_written = 0;
}

bool is_hard_copy_name(const std::string& base, const std::string& file_name) {
    const std::string prefix = base + "-";
    const std::string suffix = ".png";
    if (file_name.size() < prefix.size() + 3 + suffix.size()) return false;
    if (file_name.compare(0, prefix.size(), prefix) != 0) return false;
    if (file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (std::size_t i = prefix.size(); i < file_name.size() - suffix.size(); ++i)
        if (file_name[i] < '0' || file_name[i] > '9') return false;
    return true;
}

void write_hard_copy(const char* waiting_for) {
    const std::string file_name = hard_copy_file_name(base_name, ++hard_copies_written);
    std::size_t size = 0;
    const unsigned char* bytes = encode_screen_png(size);
    if (!bytes) hard_copy_fault(file_name, "the page could not be compressed");
    // Written under a fresh name beside it, then renamed into place: a link,
    // a FIFO or a device of that name is replaced, never written through, and
    // a run that ends midway leaves no partial page.
    std::string temporary;
    const int fd = create_beside(file_name, temporary);
    if (fd < 0) hard_copy_fault(file_name, std::strerror(errno));
    const bool written = write_all(fd, bytes, size);
    const int write_error = errno;
    const bool closed = close(fd) == 0;
    const int close_error = errno;
    if (!written || !closed || rename(temporary.c_str(), file_name.c_str()) != 0) {
        const int error = !written ? write_error : !closed ? close_error : errno;
        unlink(temporary.c_str());
        hard_copy_fault(file_name, std::strerror(error));
    }
    std::fprintf(stderr, "velmarn: hard copy %s%s\n", file_name.c_str(), waiting_for ? waiting_for : "");
}

bool write_screen_png(const char* path) {
    std::size_t size = 0;
    const unsigned char* bytes = encode_screen_png(size);
    if (!bytes) return false;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    if (std::fclose(file) != 0) written = false;
    return written;
}
