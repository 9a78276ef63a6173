#include "condition/analysis_condition.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "condition/condition_lines.hpp"
#include "condition/condition_numbers.hpp"

namespace {

enum class item_search { found, file_ended, no_equals };

// Finds the next item line, skipping comments, and points value at the text
// behind its first "=". Blank lines (spaces and tabs only) that run to the end
// of the file are the end of the file.
item_search next_item_value(condition_line_reader& reader, char (&piece)[condition_piece_size],
                            const char*& value, int& value_length) {
    int length = 0;
    do {
        if (!read_condition_piece(reader, piece, length)) return item_search::file_ended;
    } while (piece[0] == '/');
    const void* equals = std::memchr(piece, '=', static_cast<std::size_t>(length));
    if (!equals) {
        bool blank = true;
        for (int i = 0; i < length; ++i)
            if (piece[i] != ' ' && piece[i] != '\t' && piece[i] != '\n') blank = false;
        if (blank && rest_of_condition_file_blank(reader)) return item_search::file_ended;
        return item_search::no_equals;
    }
    value = static_cast<const char*>(equals) + 1;
    value_length = static_cast<int>(piece + length - value);
    return item_search::found;
}

bool integer_in(const char* value, int length, int lowest, int highest, std::int16_t& field) {
    std::int16_t number = 0;
    if (!read_condition_integer(value, length, number) || number < lowest || number > highest) return false;
    field = number;
    return true;
}

// A length in milliseconds as a sample count at sample_freq, within lowest..highest.
bool length_in(const char* value, int length, std::int16_t sample_freq, int lowest, int highest,
               std::int16_t& field) {
    float milliseconds = 0.0f;
    if (!read_condition_real(value, length, milliseconds)) return false;
    double samples = static_cast<double>(sample_freq) * static_cast<double>(milliseconds) / 1000.0 + 0.5;
    // Truncation toward zero of a finite value within (-32769, 32768) fits 16 bits.
    if (!std::isfinite(samples) || samples <= -32769.0 || samples >= 32768.0) return false;
    auto count = static_cast<std::int32_t>(samples);
    if (count < lowest || count > highest) return false;
    field = static_cast<std::int16_t>(count);
    return true;
}

// Stores item number item from its value text; false when it is not accepted.
bool accept_item(int item, const char* value, int length, analysis_condition_record& record) {
    switch (item) {
        case 1: return integer_in(value, length, lowest_sample_freq, highest_sample_freq, record.sample_freq);
        case 2: return integer_in(value, length, lowest_pitch, highest_pitch, record.min_pitch);
        case 3: return integer_in(value, length, lowest_pitch, highest_pitch, record.max_pitch) && record.max_pitch > record.min_pitch;
        case 4: return length_in(value, length, record.sample_freq, shortest_frame, frame_capacity, record.frame_length);
        case 5: return length_in(value, length, record.sample_freq, shortest_window, window_capacity, record.window_length);
        case 6: return integer_in(value, length, 1, 10, record.dots_per_frame);
        case 7: {
            float threshold = 0.0f;
            if (!read_condition_real(value, length, threshold) || threshold > 1.5f || threshold < 0.0f) return false;
            record.voiced_thres = threshold;
            return true;
        }
        case 8: return integer_in(value, length, 0, INT16_MAX, record.ampl_thres);
        case 9: return integer_in(value, length, 0, max_lpc_order, record.lpc_order);
    }
    return false;
}

constexpr int item_count = 9;
constexpr int required_items = 5;

}  // namespace

condition_outcome parse_analysis_condition(std::FILE* file, analysis_condition_record& record,
                                           const cancellation_token& cancel) {
    record = analysis_condition_record{};
    condition_line_reader reader;
    reader.file = file;
    reader.cancel = &cancel;
    char piece[condition_piece_size];
    for (int item = 1; item <= item_count; ++item) {
        const char* value = nullptr;
        int value_length = 0;
        const item_search search = next_item_value(reader, piece, value, value_length);
        if (reader.cancelled) return {condition_fault::cancelled, 0};
        // A read error is no end of the file: the items behind it are unknown.
        if (reader.read_failed) return {condition_fault::read_error, 0};
        switch (search) {
            case item_search::file_ended:
                // Once the file has ended, every later optional item keeps its default.
                if (item <= required_items) return {condition_fault::not_enough_data, 0};
                continue;
            case item_search::no_equals:
                return {condition_fault::illegal_item, item};
            case item_search::found:
                if (!accept_item(item, value, value_length, record)) return {condition_fault::illegal_item, item};
                break;
        }
    }
    return {};
}

const char* condition_fault_message(const condition_outcome& outcome) {
    static const char* const illegal[item_count] = {
        "** Illegal file data #1 **", "** Illegal file data #2 **", "** Illegal file data #3 **",
        "** Illegal file data #4 **", "** Illegal file data #5 **", "** Illegal file data #6 **",
        "** Illegal file data #7 **", "** Illegal file data #8 **", "** Illegal file data #9 **",
    };
    switch (outcome.fault) {
        case condition_fault::not_enough_data: return "** Not enough data in file **";
        case condition_fault::illegal_item:
            if (outcome.item >= 1 && outcome.item <= item_count) return illegal[outcome.item - 1];
            break;
        default: break;
    }
    return "";
}

namespace {

// Opens the condition file in binary mode, so that every carriage return
// reaches the reader, which drops them. A directory opens on some systems but
// holds no text: it cannot be opened as a condition file either.
std::FILE* open_condition_file(const char* condition_file_name) {
    std::FILE* file = std::fopen(condition_file_name, "rb");
    if (!file) return nullptr;
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

}  // namespace

condition_outcome read_analysis_condition(const char* condition_file_name, analysis_condition_record& record,
                                          const cancellation_token& cancel) {
    record = analysis_condition_record{};
    std::FILE* file = open_condition_file(condition_file_name);
    // An open that a signal interrupted (a FIFO without a writer) ends as
    // the signal asks, not as a missing file.
    if (!file) return {cancel.cancelled() ? condition_fault::cancelled : condition_fault::cannot_open, 0};
    const condition_outcome outcome = parse_analysis_condition(file, record, cancel);
    std::fclose(file);
    return outcome;
}
