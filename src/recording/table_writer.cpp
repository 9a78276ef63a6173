#include "recording/table_writer.hpp"

#include "listing/listing.hpp"
#include "listing/listing_numbers.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace {

// The PitchTier's end time and size are patched in place once known: fields
// of fixed width, padded with spaces (Praat reads them as white space).
constexpr int patch_width = 24;
const char xmax_label[] = "xmax = ";
const char size_label[] = "points: size = ";

void append_csv_field(std::string& text, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        text += field;
        return;
    }
    text += '"';
    for (char c : field) {
        if (c == '"') text += '"';
        text += c;
    }
    text += '"';
}

void append_tsv_field(std::string& text, const std::string& field) {
    for (char c : field) {
        if (c == '\t') text += "\\t";
        else if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else if (c == '\\') text += "\\\\";
        else text += c;
    }
}


// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no
// overlong form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t utf8_sequence(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the admitted range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    return length;
}

// A file name as the value of "file" in JSON Lines. A name that is UTF-8 is
// the string of it. Any other name (file names are bytes) is written as the
// string with each byte outside a well-formed sequence replaced by U+FFFD,
// and its exact bytes follow in hexadecimal as "file_bytes", so every row
// stays JSON and the name is kept whole.
void append_json_file_name(std::string& text, const std::string& name) {
    std::string readable;
    bool well_formed = true;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = utf8_sequence(name, at);
        if (length == 0) {
            readable += "\xef\xbf\xbd";
            well_formed = false;
            ++at;
        } else {
            readable.append(name, at, length);
            at += length;
        }
    }
    append_json_string(text, readable);
    if (well_formed) return;
    static const char digits[] = "0123456789abcdef";
    text += ",\"file_bytes\":\"";
    for (unsigned char c : name) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    text += '"';
}

std::mutex temporary_lock;
std::set<std::string> temporary_paths;

}  // namespace

void append_json_string(std::string& text, const std::string& value, bool in_script) {
    text += '"';
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || (in_script && (c == '<' || c == '>' || c == '&'))) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            text += escape;
        } else {
            text += static_cast<char>(c);
        }
    }
    text += '"';
}

const char* table_extension(table_format format) {
    switch (format) {
    case table_format::csv: return ".csv";
    case table_format::tsv: return ".tsv";
    case table_format::jsonl: return ".jsonl";
    case table_format::pitchtier: return ".PitchTier";
    case table_format::listing: return ".txt";
    case table_format::textgrid: return ".TextGrid";
    }
    return "";
}

std::string table_header(table_format format, bool file_column) {
    const char* columns[] = {"frame", "time", "f0", "voiced", "level", "c_max", "k1"};
    char separator;
    if (format == table_format::csv) separator = ',';
    else if (format == table_format::tsv) separator = '\t';
    else return "";
    std::string line = file_column ? std::string("file") + separator : std::string();
    for (int i = 0; i < 7; ++i) {
        if (i) line += separator;
        line += columns[i];
    }
    return line + "\n";
}

namespace {

const char* const column_names[] = {"frame", "time", "f0", "voiced", "level", "c_max", "k1", "f0_st", "level_db"};

const char* table_column_name(table_column column) { return column_names[static_cast<int>(column)]; }

}  // namespace

std::string table_header(table_format format, bool file_column, const std::vector<table_column>& columns) {
    if (columns.empty()) return table_header(format, file_column);
    if (format != table_format::csv && format != table_format::tsv) return "";
    const char separator = format == table_format::csv ? ',' : '\t';
    std::string line = file_column ? std::string("file") : std::string();
    for (table_column column : columns) {
        if (!line.empty()) line += separator;
        line += table_column_name(column);
    }
    return line + "\n";
}

std::string parse_table_columns(const std::string& text, std::vector<table_column>& columns) {
    columns.clear();
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        const std::string name = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        int found = -1;
        for (int i = 0; i < static_cast<int>(std::size(column_names)); ++i)
            if (name == column_names[i]) found = i;
        if (found < 0)
            return "unknown column " + quoted(name) + " (frame, time, f0, voiced, level, c_max, k1, f0_st, level_db)";
        const table_column column = static_cast<table_column>(found);
        for (table_column given : columns)
            if (given == column) return "the column " + name + " is named twice";
        columns.push_back(column);
        if (comma == std::string::npos) return "";
        from = comma + 1;
    }
}

std::string table_field(table_format format, const std::string& text) {
    std::string field;
    if (format == table_format::csv) append_csv_field(field, text);
    else if (format == table_format::tsv) append_tsv_field(field, text);
    else append_json_string(field, text);
    return field;
}

std::string recording_preamble(const recording_table& table) {
    const analysis_condition_record& c = table.condition;
    if (table.format == table_format::listing)
        return listing_header_text(c, table.data_file_name.c_str(), table.result_file_name.c_str());
    if (table.format == table_format::pitchtier) {
        std::string text = "File type = \"ooTextFile\"\nObject class = \"PitchTier\"\n\nxmin = 0 \n";
        text += xmax_label + std::string(patch_width, ' ') + "\n";
        text += size_label + std::string(patch_width, ' ') + "\n";
        return text;
    }
    return "";
}

namespace {

// Rows are written into a block on the stack and appended to the text a
// block at a time; a row never takes more than the file field and this.
constexpr std::size_t row_capacity = 160 + 6 * table_number_capacity;
constexpr std::size_t block_size = 1 << 14;

char* put(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    return at + length;
}

template <std::size_t N>
char* put(char* at, const char (&text)[N]) {
    return put(at, text, N - 1);
}

}  // namespace

namespace {

// What every row of a recording's rows shares: the file field (quoted or
// escaped once for all the rows), the clock and the separator.
struct row_style {
    table_format format = table_format::csv;
    const std::vector<table_column>* columns = nullptr;  // chosen by --columns
    bool file_column = false;
    std::string file_field;
    frame_clock clock;
    char separator = ',';
};

row_style row_style_of(const recording_table& table) {
    row_style style;
    style.format = table.format;
    style.file_column = !table.file_column.empty();
    const std::string& name = table.file_column;
    if (style.file_column && table.format == table_format::csv) append_csv_field(style.file_field, name);
    else if (style.file_column && table.format == table_format::tsv) append_tsv_field(style.file_field, name);
    else if (style.file_column) append_json_file_name(style.file_field, name);
    style.clock = frame_clock_of(table.condition);
    style.separator = table.format == table_format::tsv ? '\t' : ',';
    const bool separated = table.format == table_format::csv || table.format == table_format::tsv;
    if (!table.columns.empty() && (separated || table.format == table_format::jsonl)) style.columns = &table.columns;
    return style;
}

char* put_separated_row(char* at, const row_style& style, const frame_row& row) {
    const char separator = style.separator;
    if (style.file_column) {
        at = put(at, style.file_field.data(), style.file_field.size());
        *at++ = separator;
    }
    at = write_integer(at, row.frame);
    *at++ = separator;
    at = write_frame_time(at, style.clock, row.frame - 1);
    *at++ = separator;
    if (row.voiced) at = write_real(at, row.f0);
    *at++ = separator;
    *at++ = row.voiced ? '1' : '0';
    *at++ = separator;
    at = write_integer(at, row.level);
    *at++ = separator;
    at = write_real(at, row.c_max);
    *at++ = separator;
    at = write_real(at, row.k1);
    *at++ = '\n';
    return at;
}

char* put_json_row(char* at, const row_style& style, const frame_row& row) {
    *at++ = '{';
    if (style.file_column) {
        at = put(at, "\"file\":");
        at = put(at, style.file_field.data(), style.file_field.size());
        *at++ = ',';
    }
    at = put(at, "\"frame\":");
    at = write_integer(at, row.frame);
    at = put(at, ",\"time\":");
    at = write_frame_time(at, style.clock, row.frame - 1);
    at = put(at, ",\"f0\":");
    if (row.voiced) at = write_real(at, row.f0);
    else at = put(at, "null");
    at = put(at, ",\"voiced\":");
    *at++ = row.voiced ? '1' : '0';
    at = put(at, ",\"level\":");
    at = write_integer(at, row.level);
    at = put(at, ",\"c_max\":");
    at = write_real(at, row.c_max);
    at = put(at, ",\"k1\":");
    at = write_real(at, row.k1);
    return put(at, "}\n");
}

// One column's value; empty (null in JSON) where it has none.
char* put_column(char* at, const row_style& style, const frame_row& row, table_column column) {
    const bool json = style.format == table_format::jsonl;
    auto none = [&]() { return json ? put(at, "null") : at; };
    switch (column) {
    case table_column::frame: return write_integer(at, row.frame);
    case table_column::time: return write_frame_time(at, style.clock, row.frame - 1);
    case table_column::f0: return row.voiced ? write_real(at, row.f0) : none();
    case table_column::voiced: *at++ = row.voiced ? '1' : '0'; return at;
    case table_column::level: return write_integer(at, row.level);
    case table_column::c_max: return write_real(at, row.c_max);
    case table_column::k1: return write_real(at, row.k1);
    case table_column::f0_st: return row.voiced ? write_real(at, semitones_re_100_hz(row.f0)) : none();
    case table_column::level_db: return row.level > 0 ? write_real(at, level_decibels(row.level)) : none();
    }
    return at;
}

// A voiced row's point, numbered by the voiced rows so far.
char* put_pitchtier_point(char* at, const row_style& style, const frame_row& row, std::int64_t voiced_count) {
    if (!row.voiced) return at;
    at = put(at, "points [");
    at = write_integer(at, voiced_count);
    at = put(at, "]:\n    number = ");
    at = write_frame_time(at, style.clock, row.frame - 1);
    at = put(at, " \n    value = ");
    at = write_real(at, row.f0);
    return put(at, " \n");
}

// A row of the columns chosen by --columns, in their order.
char* put_chosen_row(char* at, const row_style& style, const frame_row& row) {
    const bool json = style.format == table_format::jsonl;
    if (json) *at++ = '{';
    bool first = true;
    if (style.file_column) {
        if (json) at = put(at, "\"file\":");
        at = put(at, style.file_field.data(), style.file_field.size());
        first = false;
    }
    for (table_column column : *style.columns) {
        if (!first) *at++ = json ? ',' : style.separator;
        first = false;
        if (json) {
            const char* name = table_column_name(column);
            *at++ = '"';
            at = put(at, name, std::strlen(name));
            at = put(at, "\":");
        }
        at = put_column(at, style, row, column);
    }
    if (json) *at++ = '}';
    *at++ = '\n';
    return at;
}

char* put_row(char* at, const row_style& style, const frame_row& row, std::int64_t voiced_count) {
    if (style.columns) return put_chosen_row(at, style, row);
    switch (style.format) {
    case table_format::csv:
    case table_format::tsv: return put_separated_row(at, style, row);
    case table_format::jsonl: return put_json_row(at, style, row);
    case table_format::pitchtier: return put_pitchtier_point(at, style, row, voiced_count);
    case table_format::listing:
        static_assert(listing_row_capacity <= row_capacity);
        return at + format_listing_row(at, row.frame, row.level, row.Pitch, row.c_max, row.k1);
    case table_format::textgrid: return at;  // written whole at the end (textgrid_text)
    }
    return at;
}

}  // namespace

// The rows go through a block on the stack (one on the heap for a file
// column too long for it), appended to text whenever it might not hold the
// next row.
void format_rows(const recording_table& table, const std::vector<frame_row>& rows, std::int64_t& voiced_count,
                 std::string& text) {
    const row_style style = row_style_of(table);
    const std::size_t chosen = style.columns ? style.columns->size() : 0;
    const std::size_t row_bound = row_capacity + style.file_field.size() + 16 + chosen * (table_number_capacity + 16);
    std::vector<char> heap;
    char stack_block[block_size];
    char* block = stack_block;
    std::size_t block_capacity = block_size;
    if (row_bound > block_capacity) {
        heap.resize(row_bound);
        block = heap.data();
        block_capacity = heap.size();
    }
    char* at = block;
    const char* const fill_limit = block + block_capacity - row_bound;
    text.reserve(text.size() + rows.size() * (style.file_field.size() + 56));
    for (const frame_row& row : rows) {
        if (at > fill_limit) {
            text.append(block, static_cast<std::size_t>(at - block));
            at = block;
        }
        if (row.voiced) ++voiced_count;
        at = put_row(at, style, row, voiced_count);
    }
    text.append(block, static_cast<std::size_t>(at - block));
}

bool finish_recording(const recording_table& table, std::FILE* file, std::int64_t voiced_count,
                      double duration_seconds) {
    if (table.format != table_format::pitchtier) return true;
    std::string preamble = recording_preamble(table);
    char xmax_digits[table_number_capacity], size_digits[table_number_capacity];
    const std::string xmax(xmax_digits, write_real(xmax_digits, duration_seconds));
    const std::string size(size_digits, write_integer(size_digits, voiced_count));
    if (std::fflush(file) != 0) return false;
    long xmax_at = static_cast<long>(preamble.find(xmax_label) + std::strlen(xmax_label));
    long size_at = static_cast<long>(preamble.find(size_label) + std::strlen(size_label));
    bool written = std::fseek(file, xmax_at, SEEK_SET) == 0 && std::fputs(xmax.c_str(), file) >= 0 &&
                   std::fseek(file, size_at, SEEK_SET) == 0 && std::fputs(size.c_str(), file) >= 0 &&
                   std::fseek(file, 0, SEEK_END) == 0;
    return written && std::fflush(file) == 0;
}

namespace {

// Whether an unnamed file can be given its name, through its descriptor's
// link under /proc (without it, every table has a named temporary).
bool unnamed_files_can_be_named() {
    static const bool named = access("/proc/self/fd", X_OK) == 0;
    return named;
}

// An unnamed regular file in folder, or -1 where the file system makes none.
int unnamed_file_in(const fs::path& folder) {
    if (!unnamed_files_can_be_named()) return -1;
    const std::string where = folder.empty() ? std::string(".") : folder.string();
    int fd;
    while ((fd = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) < 0 && errno == EINTR) {
    }
    return fd;
}

// Gives the unnamed file fd the name path; errno when it fails (EEXIST when
// something of that name is there).
bool link_unnamed(int fd, const std::string& path) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

table_file::~table_file() { discard(); }

std::string table_file::create(const std::string& final_path) {
    discard();
    final_path_ = final_path;
    fs::path target(final_path);
    fs::path folder = target.parent_path();
    std::error_code error;
    // Only a regular file is ever replaced by the renamed table.
    fs::file_status existing = fs::status(target, error);
    if (fs::exists(existing) && !fs::is_regular_file(existing))
        return final_path + " is not a regular file";
    if (!folder.empty()) {
        fs::create_directories(folder, error);
        if (error) return "cannot create the folder " + folder.string() + ": " + error.message();
    }
    // A table of a new name is written as an unnamed file in its folder and
    // named by one link once whole: its making takes no lock of the folder
    // (a named temporary's create and its rename both take it, and every
    // thread of a batch writes into the one folder), and a run that ends
    // before leaves no file behind, whatever ends it. A table to replace one
    // is written under a temporary name and renamed over the old one as a
    // whole, as are all tables where the file system makes no unnamed files.
    if (!fs::exists(existing)) {
        if (const int fd = unnamed_file_in(folder); fd >= 0) {
            fchmod(fd, 0644);
            stream_ = fdopen(fd, "w+");
            if (!stream_) {
                const int fault = errno;
                close(fd);
                return std::string("cannot write: ") + std::strerror(fault);
            }
            unnamed_ = true;
            return "";
        }
    }
    // A short hidden name of its own, so that it fits wherever the table's
    // name does (a name of 255 bytes has no room for more). Made outside the
    // lock of the list of temporaries, which is read only once every writer
    // has stopped: the folder's own lock in the kernel already orders the
    // batch's creates and renames, and threads waiting on both slept.
    std::string pattern = (folder / ".velmarn-XXXXXX").string();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return "cannot write " + pattern + ": " + std::strerror(errno);
    fchmod(fd, 0644);  // mkstemp makes it private; a table is an ordinary file
    stream_ = fdopen(fd, "w+");
    if (!stream_) {
        close(fd);
        unlink(pattern.c_str());
        return std::string("cannot write: ") + std::strerror(errno);
    }
    temporary_path_ = pattern;
    std::lock_guard<std::mutex> hold(temporary_lock);
    temporary_paths.insert(pattern);
    return "";
}

std::string table_file::commit() {
    if (!stream_) return "no table";
    bool failed = std::fflush(stream_) != 0 || std::ferror(stream_);
    // An unnamed table is named after its close has said all is written,
    // through a descriptor of its own kept open for that.
    int unnamed = -1;
    if (unnamed_ && !failed) {
        unnamed = fcntl(fileno(stream_), F_DUPFD_CLOEXEC, 0);
        failed = unnamed < 0;
    }
    failed = std::fclose(stream_) != 0 || failed;
    stream_ = nullptr;
    const bool was_unnamed = unnamed_;
    unnamed_ = false;
    std::string why;
    if (failed) {
        why = std::string("cannot write the table: ") + std::strerror(errno);
    } else if (was_unnamed) {
        why = name_unnamed(unnamed);
    } else {
        // A table replaced is held open over the rename, so that its blocks
        // are freed when it is closed here, not while the rename holds the
        // folder that every other table of the batch is renamed into.
        const int replaced = open(final_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0)
            why = "cannot rename the table to " + final_path_ + ": " + std::strerror(errno);
        if (replaced >= 0) close(replaced);
    }
    if (unnamed >= 0) close(unnamed);
    if (temporary_path_.empty()) return why;
    std::lock_guard<std::mutex> hold(temporary_lock);
    if (!why.empty()) unlink(temporary_path_.c_str());
    temporary_paths.erase(temporary_path_);
    temporary_path_.clear();
    return why;
}

std::string table_file::name_unnamed(int fd) {
    if (link_unnamed(fd, final_path_)) return "";
    if (errno != EEXIST) return "cannot rename the table to " + final_path_ + ": " + std::strerror(errno);
    // A file of its name came while it was written: named beside it first,
    // then renamed over it whole, as a table to replace one always is.
    const fs::path folder = fs::path(final_path_).parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string pattern = (folder / ".velmarn-XXXXXX").string();
        const int reserved = mkostemp(pattern.data(), O_CLOEXEC);
        if (reserved < 0) return "cannot write " + pattern + ": " + std::strerror(errno);
        close(reserved);
        unlink(pattern.c_str());
        int fault = 0;
        {
            std::lock_guard<std::mutex> hold(temporary_lock);
            if (link_unnamed(fd, pattern)) {
                temporary_paths.insert(pattern);
                temporary_path_ = pattern;
                break;
            }
            fault = errno;
        }
        if (fault != EEXIST) return "cannot rename the table to " + final_path_ + ": " + std::strerror(fault);
    }
    if (temporary_path_.empty()) return "cannot rename the table to " + final_path_ + ": " + std::strerror(EEXIST);
    if (std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0)
        return "cannot rename the table to " + final_path_ + ": " + std::strerror(errno);
    return "";
}

void table_file::discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    unnamed_ = false;
    if (temporary_path_.empty()) return;
    std::lock_guard<std::mutex> hold(temporary_lock);
    unlink(temporary_path_.c_str());
    temporary_paths.erase(temporary_path_);
    temporary_path_.clear();
}

void remove_temporary_tables() {
    std::lock_guard<std::mutex> hold(temporary_lock);
    for (const std::string& path : temporary_paths) unlink(path.c_str());
    temporary_paths.clear();
}

bool copy_table_file(std::FILE* from, std::FILE* to) {
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
    // The kernel copies from the part's pages straight into the table (a
    // file, a pipe or a device); through a buffer where it cannot.
    if (std::fflush(to) != 0) return false;
    const int from_fd = fileno(from), to_fd = fileno(to);
    off_t offset = 0;
    while (true) {
        const ssize_t sent = sendfile(to_fd, from_fd, &offset, 1 << 30);
        if (sent > 0) continue;
        if (sent == 0) return true;
        if (errno == EINTR) continue;
        if (offset > 0 || (errno != EINVAL && errno != ENOSYS)) return false;
        break;
    }
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, from)) > 0)
        if (std::fwrite(block, 1, got, to) != got) return false;
    return !std::ferror(from);
}

namespace {

void append_real(std::string& text, double value) {
    char digits[table_number_capacity];
    text.append(digits, write_real(digits, value));
}

void append_tier_head(std::string& text, int number, const char* tier_class, const char* name, double xmax) {
    text += "    item [" + std::to_string(number) + "]:\n        class = \"";
    text += tier_class;
    text += "\" \n        name = \"";
    text += name;
    text += "\" \n        xmin = 0 \n        xmax = ";
    append_real(text, xmax);
    text += " \n";
}

// The voicing tier's stretches: runs of frames of one voicing, each from
// half way to the previous frame to half way to the next (0 and the end at
// the recording's edges). Frame times grow, so the boundaries do too.
struct voicing_stretch {
    double xmin, xmax;
    bool voiced;
};

std::vector<voicing_stretch> voicing_stretches(const recording_contour& contour, double end) {
    std::vector<voicing_stretch> stretches;
    const std::vector<contour_frame>& frames = contour.frames;
    double start = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i + 1 < frames.size() && frames[i + 1].voiced == frames[i].voiced) continue;
        double boundary = end;
        if (i + 1 < frames.size()) {
            const auto index = static_cast<std::int64_t>(i);
            // To the microsecond, far finer than a frame step, for short texts.
            const double middle = (frame_time(contour.condition, index) + frame_time(contour.condition, index + 1)) / 2;
            boundary = std::round(middle * 1e6) / 1e6;
        }
        stretches.push_back({start, boundary, frames[i].voiced});
        start = boundary;
    }
    if (stretches.empty()) stretches.push_back({0, end, false});
    return stretches;
}

}  // namespace

std::string textgrid_text(const recording_contour& contour) {
    const std::vector<contour_frame>& frames = contour.frames;
    double end = contour.duration_seconds;
    if (!frames.empty())
        end = std::max(end, frame_time(contour.condition, static_cast<std::int64_t>(frames.size()) - 1));
    if (end <= 0) end = 1e-3;  // Praat takes no domain of length 0
    std::string text = "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\nxmin = 0 \nxmax = ";
    append_real(text, end);
    text += " \ntiers? <exists> \nsize = 2 \nitem []: \n";
    const std::vector<voicing_stretch> stretches = voicing_stretches(contour, end);
    append_tier_head(text, 1, "IntervalTier", "voicing", end);
    text += "        intervals: size = " + std::to_string(stretches.size()) + " \n";
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        text += "        intervals [" + std::to_string(i + 1) + "]:\n            xmin = ";
        append_real(text, stretches[i].xmin);
        text += " \n            xmax = ";
        append_real(text, stretches[i].xmax);
        text += stretches[i].voiced ? " \n            text = \"V\" \n" : " \n            text = \"U\" \n";
    }
    append_tier_head(text, 2, "TextTier", "F0", end);
    std::int64_t voiced = 0;
    for (const contour_frame& frame : frames) voiced += frame.voiced ? 1 : 0;
    text += "        points: size = " + std::to_string(voiced) + " \n";
    std::int64_t number = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].voiced) continue;
        text += "        points [" + std::to_string(++number) + "]:\n            number = ";
        append_real(text, frame_time(contour.condition, static_cast<std::int64_t>(i)));
        text += " \n            mark = \"";
        char digits[table_number_capacity];
        text.append(digits, write_real(digits, frames[i].f0));
        text += "\" \n";
    }
    return text;
}
