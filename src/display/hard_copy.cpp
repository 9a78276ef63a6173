#include "display/hard_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/program_exit.hpp"
#include "display/graphics.hpp"

namespace {

std::string base_name = "velmarn";
int hard_copies_written = 0;

// The PNG is written by hand around a zlib stream from libdeflate: a 4-bit
// palette image, every row with filter type 0 (none) and compression level
// 2. Measured on 100 pages of a long run: of the filters, none gives the
// smallest files here (the page is mostly background and long straight
// lines); of the levels, 2 is the fastest (about 0.28 ms a page, 4.3 kB),
// level 6 takes 0.47 ms for 3.7 kB and level 1 is slower than 2.
constexpr int compression_level = 2;
constexpr int row_bytes = screen_width / 2;             // two dots a byte
constexpr int image_bytes = (row_bytes + 1) * screen_height;  // a filter byte a row

void put_u32(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

struct compressor_release {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// A chunk of `length` data bytes already at at + 8: writes its length, type
// and CRC; returns the position after it.
unsigned char* finish_chunk(unsigned char* at, const char* type, std::size_t length) {
    put_u32(at, static_cast<std::uint32_t>(length));
    std::memcpy(at + 4, type, 4);
    put_u32(at + 8 + length, libdeflate_crc32(0, at + 4, length + 4));
    return at + 12 + length;
}

// The screen as a PNG file's bytes, in a buffer kept for the next page; null
// when the encoder could not be had (memory exhausted).
const unsigned char* encode_screen_png(std::size_t& size) {
    static unsigned char image[image_bytes];
    // Signature, IHDR, PLTE, IDAT around the compressed image, IEND.
    constexpr std::size_t framing = 8 + (12 + 13) + (12 + 48) + 12 + 12;
    static unsigned char file_bytes[framing + image_bytes + 1024];
    // Made once and kept for the pages to come; given back when the program ends.
    static const std::unique_ptr<libdeflate_compressor, compressor_release> kept(
        libdeflate_alloc_compressor(compression_level));
    libdeflate_compressor* const compressor = kept.get();
    if (!compressor) return nullptr;

    // Two dots a byte, the left one in the high half, after the row's filter byte.
    const std::uint8_t* dots = screen_dots();
    for (int y = 0; y < screen_height; ++y) {
        unsigned char* row = image + y * (row_bytes + 1);
        row[0] = 0;
        const std::uint8_t* from = dots + y * screen_width;
        for (int x = 0; x < row_bytes; ++x)
            row[1 + x] = static_cast<unsigned char>((from[2 * x] << 4) | (from[2 * x + 1] & 15));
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
    const std::size_t compressed = libdeflate_zlib_compress(compressor, image, image_bytes, at + 8, room);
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
    if (!bytes) hard_copy_fault(file_name, "out of memory");
    // Written under a fresh name beside it, then renamed into place: a link,
    // a FIFO or a device of that name is replaced, never written through, and
    // a run that ends midway leaves no partial page.
    std::string temporary = file_name + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) hard_copy_fault(file_name, std::strerror(errno));
    // mkstemp makes the file private; a page is as readable as any file the
    // user makes.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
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
