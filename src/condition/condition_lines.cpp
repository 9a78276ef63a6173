#include "condition/condition_lines.hpp"


namespace {

constexpr int ctrl_z = 26;

// Whether the reader's token has been cancelled; a cancelled reader reads
// nothing more.
bool cancelled(condition_line_reader& reader) {
    if (!reader.cancelled && reader.cancel && reader.cancel->cancelled()) reader.cancelled = true;
    return reader.cancelled;
}

// The next character of the file with carriage returns dropped; -1 once the
// file has ended.
int next_character(condition_line_reader& reader) {
    if (reader.ended) return -1;
    if (reader.pending >= 0) {
        int c = reader.pending;
        reader.pending = -1;
        return c;
    }
    for (;;) {
        int c = std::getc(reader.file);
        if (c == '\r') continue;
        if (c == EOF || c == ctrl_z) {
            reader.ended = true;
            if (c == EOF && std::ferror(reader.file)) reader.read_failed = true;
            return -1;
        }
        return c;
    }
}

}  // namespace

bool read_condition_piece(condition_line_reader& reader, char (&piece)[condition_piece_size], int& length) {
    // An endless stream of comment lines must still answer an interrupt.
    length = 0;
    if (cancelled(reader)) return false;
    while (length < condition_piece_limit) {
        int c = next_character(reader);
        if (c < 0) return length > 0;
        piece[length++] = static_cast<char>(c);
        if (c == '\n') return true;
    }
    // A full piece takes the line feed right behind it, so a line of exactly
    // 79 characters leaves no empty piece behind.
    int c = next_character(reader);
    if (c == '\n')
        piece[length++] = '\n';
    else if (c >= 0)
        reader.pending = c;
    return true;
}

bool rest_of_condition_file_blank(condition_line_reader& reader) {
    for (long count = 0;; ++count) {
        if (count % 4096 == 0 && cancelled(reader)) return true;
        int c = next_character(reader);
        if (c < 0) return true;
        if (c != ' ' && c != '\t' && c != '\n') return false;
    }
}
