// The condition file parser on file texts: which fault each text gives, and
// the record an accepted text leaves.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "condition/analysis_condition.hpp"
#include "support/process.hpp"

using namespace std::string_literals;

namespace {

// A condition file of the given item values, one labelled line each.
std::string items(const std::vector<std::string>& values) {
    // The labels only make the text readable: the parser tells items apart by their order, and
    // other cases use a=10000 or the like in their place.
    static const char* const labels[] = {"Sample Freq", "Min Pitch", "Max Pitch", "Frame ms", "Window ms",
                                         "Dots",        "Voiced",    "Ampl",      "LPC Order"};
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) text += std::string(labels[i % 9]) + " = " + values[i] + "\n";
    return text;
}

// At 10000 Hz the 10 ms frame is 100 samples and the 40 ms window 400. The last four values differ
// from the defaults 2, 0.8, 0 and 10, so a stored value cannot pass for a default.
const std::vector<std::string> full = {"10000", "80", "400", "10", "40", "3", "0.5", "100", "12"};
// Items 6 to 9 may be missing; with fewer than these five a file has not enough data.
const std::vector<std::string> required = {"10000", "80", "400", "10", "40"};

// The full file with item number item (1..9) given value instead.
std::string with(int item, const std::string& value) {
    // A copy, so full keeps its values for the other cases.
    auto values = full;
    values[static_cast<std::size_t>(item - 1)] = value;
    return items(values);
}

struct parsed {
    condition_outcome outcome;
    analysis_condition_record record;
    long position = 0;  // where the parser left the file
};

parsed parse(const std::string& text) {
    std::FILE* file = std::tmpfile();
    // The length is passed, not found by a terminator, so NUL bytes in a text reach the file.
    std::fwrite(text.data(), 1, text.size(), file);
    // C requires a repositioning call between writing and reading the same stream; it also puts
    // the parser at the first byte.
    std::rewind(file);
    parsed result;
    const cancellation_token not_cancelled;
    result.outcome = parse_analysis_condition(file, result.record, not_cancelled);
    result.position = std::ftell(file);
    std::fclose(file);
    return result;
}

// Turns an outcome into text so that a failed comparison shows the fault in words. An illegal
// item's message holds its number, as in #3, so comparing texts compares the item too.
std::string describe(const condition_outcome& outcome) {
    if (outcome.fault == condition_fault::none) return "accepted";
    return condition_fault_message(outcome);
}

const condition_outcome accepted{};
const condition_outcome not_enough{condition_fault::not_enough_data, 0};
condition_outcome illegal(int item) { return {condition_fault::illegal_item, item}; }

struct fault_case {
    const char* name;
    std::string text;
    condition_outcome expected;
};

}  // namespace

// Items are checked as they are read, so the first bad one is reported: with faults in items 2 and
// 5 the answer is 2. Item 3 is also held against item 2, so 200 and 200 fail where 200 and 201
// pass.
TEST(ConditionFile, FaultsAndAcceptanceByText) {
    // The second piece has no slash in front, so it counts as the first item line, and without an
    // equals sign it is illegal.
    const std::string long_comment = "/" + std::string(99, 'x') + "\n";  // pieces of 79 and 21
    // Lengths are judged in whole samples after rounding, frames from 10 to 640 and windows from
    // 80 to 1280: 64.04 ms at 10000 Hz is 640.4 and passes as 640, 64.05 ms is 640.5 and fails. A
    // line is read in pieces of at most 79 characters: 74 letters and =10000 are cut to =1000,
    // below 6400 Hz. Blank pieces pass only when nothing else follows up to the end of the file;
    // otherwise they count as an item and are refused.
    const fault_case cases[] = {
        {"full file", items(full), accepted},
        {"required items only", items(required), accepted},
        {"empty file", "", not_enough},
        {"only comments", "/ one\n/ two\n", not_enough},
        {"four items", items({"10000", "80", "400", "10"}), not_enough},
        {"four items and comments", "/a\n" + items({"10000", "80", "400", "10"}) + "/b\n", not_enough},

        {"freq 6400", with(1, "6400"), accepted},
        {"freq 32000", with(1, "32000"), accepted},
        {"freq 6399", with(1, "6399"), illegal(1)},
        {"freq 32001", with(1, "32001"), illegal(1)},
        {"freq without number", with(1, "Hz"), illegal(1)},
        {"min 79", with(2, "79"), illegal(2)},
        {"max 501", with(3, "501"), illegal(3)},
        {"max equal to min", items({"10000", "200", "200", "10", "40"}), illegal(3)},
        {"max one above min", items({"10000", "200", "201", "10", "40"}), accepted},
        {"max below min", items({"10000", "300", "200", "10", "40"}), illegal(3)},
        {"dots 0", with(6, "0"), illegal(6)},
        {"dots 11", with(6, "11"), illegal(6)},
        {"dots without number", with(6, ""), illegal(6)},
        {"voiced 1.5", with(7, "1.5"), accepted},
        {"voiced 0", with(7, "0"), accepted},
        {"voiced 1.50001", with(7, "1.50001"), illegal(7)},
        {"voiced -0.01", with(7, "-0.01"), illegal(7)},
        {"ampl negative", with(8, "-1"), illegal(8)},
        {"ampl 32767", with(8, "32767"), accepted},
        {"order 0", with(9, "0"), accepted},
        {"order 14", with(9, "14"), accepted},
        {"order 15", with(9, "15"), illegal(9)},
        {"faults in items 2 and 5", items({"10000", "9", "400", "10", "0"}), illegal(2)},

        // Millisecond lengths at 10000 Hz: the single 0.95f lies below 0.95.
        {"frame 1.0 ms", with(4, "1.0"), accepted},
        {"frame 0.95 ms", with(4, "0.95"), illegal(4)},
        {"frame 64.04 ms", with(4, "64.04"), accepted},
        {"frame 64.05 ms", with(4, "64.05"), illegal(4)},
        {"window 7.9 ms", with(5, "7.9"), illegal(5)},
        {"window 128 ms", with(5, "128"), accepted},
        {"window 128.1 ms", with(5, "128.1"), illegal(5)},
        {"window 160 ms at 8000", items({"8000", "80", "400", "10", "160"}), accepted},
        {"window 160.1 ms at 8000", items({"8000", "80", "400", "10", "160.1"}), illegal(5)},

        // Beyond 16 bits: refused, never taken modulo 65536.
        {"freq 10000 + 65536", with(1, "75536"), illegal(1)},
        {"min 80 + 65536", with(2, "65616"), illegal(2)},
        {"ampl 32768", with(8, "32768"), illegal(8)},
        {"ampl -32768", with(8, "-32768"), illegal(8)},
        {"order 10 - 65536", with(9, "-65526"), illegal(9)},
        {"frame of 65546 samples", items({"32000", "80", "400", "2048.3125", "40"}), illegal(4)},
        {"40-digit freq", with(1, "1234567890123456789012345678901234567890"), illegal(1)},
        {"40-digit negative ampl", with(8, "-9999999999999999999999999999999999999999"), illegal(8)},
        {"40-digit freq with leading zeros", with(1, "0000000000000000000000000000000000010000"), accepted},

        // Reals too large for single precision, and forms that hold no number.
        {"frame 1e999", with(4, "1e999"), illegal(4)},
        {"frame -1e999", with(4, "-1e999"), illegal(4)},
        {"frame 1e39", with(4, "1e39"), illegal(4)},
        {"frame nan", with(4, "nan"), illegal(4)},
        {"frame inf", with(4, "inf"), illegal(4)},
        {"frame 0x10 reads 0", with(4, "0x10"), illegal(4)},
        {"voiced 1e999", with(7, "1e999"), illegal(7)},
        {"voiced 1e39", with(7, "1e39"), illegal(7)},
        {"voiced -1e39", with(7, "-1e39"), illegal(7)},
        {"voiced nan reads 0", with(7, "nan"), accepted},
        {"voiced -inf reads 0", with(7, "-inf"), accepted},
        {"voiced 1e-999 reads 0", with(7, "1e-999"), accepted},

        // Lines and pieces.
        {"space before slash is an item line", " /=10000\n" + items(full).substr(items(full).find('\n') + 1),
         accepted},
        {"100-character comment leaves a 21-character item piece", long_comment + items(full), illegal(1)},
        {"comment whose second piece starts with a slash", "/" + std::string(78, 'x') + "/more\n" + items(full),
         accepted},
        {"79-character comment leaves no empty piece", "/" + std::string(78, 'x') + "\n" + items(full), accepted},
        {"80-character comment leaves a piece", "/" + std::string(79, 'x') + "\n" + items(full), illegal(1)},
        {"value behind the 79th character is cut off", std::string(74, 'L') + "=10000\n" + items(full),
         illegal(1)},
        {"huge single line", "freq=10000" + std::string(100000, ' ') + "x\n" + items(full), illegal(2)},
        {"huge line of spaces at the end", items(required) + std::string(100000, ' ') + "\n", accepted},
        {"item line without equals", "10000\n" + items(full), illegal(1)},
        {"blank line between items", items({"10000", "80"}) + "\n" + items(full).substr(0), illegal(3)},
        {"blank line at the end after five items", items(required) + "\n", accepted},
        {"blank lines and tabs at the end, last without line end", items(required) + " \t\n\n \t ", accepted},
        {"blank line at the end after four items", items({"10000", "80", "400", "10"}) + "\n", not_enough},
        {"blank line then a comment at the end", items(required) + "\n/ end\n", illegal(6)},
        {"vertical tab is not blank", items(required) + "\v\n", illegal(6)},
        {"second equals belongs to the value", with(1, "x=10000"), illegal(1)},
        {"lines behind the ninth item are not read", items(full) + "no equals here\nx=99999\n", accepted},

        // Carriage returns, Ctrl-Z, NUL.
        {"CR LF line ends", "a=10000\r\nb=80\r\nc=400\r\nd=10\r\ne=40\r\n", accepted},
        {"lone CR inside a number", with(1, "100\r00"), accepted},
        {"CR-only line ends make one line", "a=10000\rb=80\rc=400\rd=10\re=40\r", not_enough},
        {"Ctrl-Z after the required items", items(required) + "\x1a" + "dots=99\n", accepted},
        {"Ctrl-Z inside item 3", "a=10000\nb=80\nc=4\x1a" "00\nd=10\ne=40\n", illegal(3)},
        {"Ctrl-Z after four items", items({"10000", "80", "400", "10"}) + "\x1a" + "e=40\n", not_enough},
        {"NUL behind a number", with(1, "10000\0junk"s), accepted},
        {"NUL in front of a number", with(1, "\0" "10000"s), illegal(1)},
        {"NUL in a label and a comment", "/ \0 comment\nfr\0q=10000\n"s + items(full).substr(items(full).find('\n') + 1),
         accepted},
        {"line of NULs", std::string(200, '\0') + "\n" + items(full), illegal(1)},
    };
    // In the last group above a carriage return is dropped, so 100 CR 00 reads 10000, and Ctrl-Z
    // ends the text, so item 3 is cut from 400 to 4 and fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(parse(c.text).outcome), describe(c.expected));
    }
}

TEST(ConditionFile, AcceptedValuesAreStored) {
    struct value_case {
        const char* name;
        std::string text;
        std::function<void(const analysis_condition_record&)> check;
    };
    const value_case cases[] = {
        {"full file", items(full),
         [](const analysis_condition_record& r) {
             EXPECT_EQ(r.sample_freq, 10000);
             EXPECT_EQ(r.min_pitch, 80);
             EXPECT_EQ(r.max_pitch, 400);
             EXPECT_EQ(r.frame_length, 100);
             EXPECT_EQ(r.window_length, 400);
             EXPECT_EQ(r.dots_per_frame, 3);
             EXPECT_EQ(r.voiced_thres, 0.5f);
             EXPECT_EQ(r.ampl_thres, 100);
             EXPECT_EQ(r.lpc_order, 12);
         }},
        {"required items among comments take the defaults", "/ head\n" + items(required) + "/ tail\n",
         [](const analysis_condition_record& r) {
             EXPECT_EQ(r.window_length, 400);
             EXPECT_EQ(r.dots_per_frame, 2);
             EXPECT_EQ(r.voiced_thres, 0.8f);
             EXPECT_EQ(r.ampl_thres, 0);
             EXPECT_EQ(r.lpc_order, 10);
         }},
        {"seven items keep 6 and 7", items({"10000", "80", "400", "10", "40", "7", "1.25"}),
         [](const analysis_condition_record& r) {
             EXPECT_EQ(r.dots_per_frame, 7);
             EXPECT_EQ(r.voiced_thres, 1.25f);
             EXPECT_EQ(r.ampl_thres, 0);
             EXPECT_EQ(r.lpc_order, 10);
         }},
        {"a blank last line leaves the defaults", items({"10000", "80", "400", "10", "40", "7"}) + "  \n",
         [](const analysis_condition_record& r) {
             EXPECT_EQ(r.dots_per_frame, 7);
             // The line of spaces does not count as item 7, so the threshold keeps its default.
             EXPECT_EQ(r.voiced_thres, 0.8f);
         }},
        {"units and remarks behind numbers",
         items({"10000 Hz", "80Hz", "400 Hz (male)", "1.0 ms", "40 ms at 8 kHz"}),
         [](const analysis_condition_record& r) {
             // A number ends at the first character that cannot continue it, so 80Hz reads 80 and
             // 40 ms at 8 kHz reads 40.
             EXPECT_EQ(r.sample_freq, 10000);
             EXPECT_EQ(r.max_pitch, 400);
             EXPECT_EQ(r.frame_length, 10);
             EXPECT_EQ(r.window_length, 400);
         }},
        {"value text longer than the value field", items({"           10000", "  \t +80", "400", "64.04", "8"}),
         [](const analysis_condition_record& r) {
             EXPECT_EQ(r.sample_freq, 10000);
             EXPECT_EQ(r.min_pitch, 80);
             EXPECT_EQ(r.frame_length, 640);
             EXPECT_EQ(r.window_length, 80);
         }},
        {"8000 Hz and 160 ms", items({"8000", "80", "400", "10", "160"}),
         [](const analysis_condition_record& r) {
             EXPECT_EQ(r.frame_length, 80);
             // The window limit is 1280 samples and not a time: 160 ms fits at 8000 Hz, while at
             // 10000 Hz 128 ms is the most.
             EXPECT_EQ(r.window_length, 1280);
         }},
        {"empty and odd texts read 0",
         items({"10000", "80", "400", "10", "40", "5", "+-1", "- 5", ""}),
         [](const analysis_condition_record& r) {
             // A sign must stand right before its digits or point; +-1, - 5 and an empty value
             // hold no number and read 0, which these three items accept.
             EXPECT_EQ(r.voiced_thres, 0.0f);
             EXPECT_EQ(r.ampl_thres, 0);
             // An empty item 9 gives 0, whereas a missing one gives 10.
             EXPECT_EQ(r.lpc_order, 0);
         }},
        {"decimal forms of a real", items({"10000", "80", "400", ".5e+1", "4.E1", "1", "+.25E+0", "1e", "1e+"}),
         [](const analysis_condition_record& r) {
             // .5e+1 is 5 ms, or 50 samples: digits may be missing on one side of the point.
             EXPECT_EQ(r.frame_length, 50);
             EXPECT_EQ(r.window_length, 400);
             EXPECT_EQ(r.voiced_thres, 0.25f);
             // Items 8 and 9 are whole numbers, so reading stops at the e and gives 1.
             EXPECT_EQ(r.ampl_thres, 1);
             EXPECT_EQ(r.lpc_order, 1);
         }},
        {"hexadecimal and words read as 0 or their leading digits",
         items({"10000", "80", "400", "10", "40", "1", "0x1p0", "0x10", "nan"}),
         [](const analysis_condition_record& r) {
             // Reading stops at the x behind the leading 0; strtod would take 0x1p0 as 1.
             EXPECT_EQ(r.voiced_thres, 0.0f);
             EXPECT_EQ(r.ampl_thres, 0);
             EXPECT_EQ(r.lpc_order, 0);
         }},
        {"nan holds no number", with(7, "nan"),
         [](const analysis_condition_record& r) { EXPECT_EQ(r.voiced_thres, 0.0f); }},
        {"infinity holds no number", with(7, "infinity"),
         [](const analysis_condition_record& r) { EXPECT_EQ(r.voiced_thres, 0.0f); }},
        {"voiced threshold is rounded to single precision", with(7, "0.3"),
         [](const analysis_condition_record& r) { EXPECT_EQ(r.voiced_thres, static_cast<float>(0.3)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parsed result = parse(c.text);
        // A refused text would leave values not worth checking, so this ends the test at once, the
        // later cases included.
        ASSERT_EQ(describe(result.outcome), "accepted");
        c.check(result.record);
    }
}

TEST(ConditionFile, ReadingStopsBehindTheNinthItemLine) {
    std::string nine = "/ lead\n" + items(full);
    parsed result = parse(nine + "/ trailing comment\nmore text\n");
    EXPECT_EQ(describe(result.outcome), "accepted");
    // The file must stand right behind the ninth line, so the caller could read on from there.
    EXPECT_EQ(result.position, static_cast<long>(nine.size()));
}

TEST(ConditionFile, ReadingStopsAtTheFirstFault) {
    // A maximum pitch of 40 is below the minimum of 80, so the third line is the fault.
    std::string upto_fault = items({"10000", "80", "40"});
    parsed result = parse(upto_fault + "d=10\ne=40\n");
    EXPECT_EQ(describe(result.outcome), "** Illegal file data #3 **");
    EXPECT_EQ(result.position, static_cast<long>(upto_fault.size()));
}

// The reader's outcome for a file by name: the faults that the front end
// words with the file's name, and an interrupt (a cancelled token) that
// wins over a failed open and stops a file before its first piece.
TEST(ReadAnalysisCondition, OutcomeByFile) {
    scratch_dir dir;
    dir.write("good.cfg", items(full));
    // On Linux a folder can be opened for reading and fails only when read; the expected fault is
    // cannot_open all the same, not read_error.
    std::filesystem::create_directory(dir / "folder");
    // /proc/self/mem opens, but reading it from the start fails because nothing is mapped at
    // address 0. In the last two cases the token is cancelled before the call, so they give
    // cancelled whether or not the file exists.
    const struct {
        const char* name;
        std::string path;
        bool cancelled;
        condition_fault fault;
    } cases[] = {
        {"accepted", (dir / "good.cfg").string(), false, condition_fault::none},
        {"missing", (dir / "missing.cfg").string(), false, condition_fault::cannot_open},
        {"a folder", (dir / "folder").string(), false, condition_fault::cannot_open},
        {"a failing read", "/proc/self/mem", false, condition_fault::read_error},
        {"missing while cancelled", (dir / "missing.cfg").string(), true, condition_fault::cancelled},
        {"accepted file while cancelled", (dir / "good.cfg").string(), true, condition_fault::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cancellation_token cancel;
        if (c.cancelled) cancel.cancel(SIGINT);
        analysis_condition_record record;
        // A mark that is neither 0 nor 10000, so the check below can tell a cleared record from an
        // untouched one.
        record.sample_freq = 1;
        EXPECT_EQ(read_analysis_condition(c.path.c_str(), record, cancel).fault, c.fault);
        EXPECT_EQ(record.sample_freq, c.fault == condition_fault::none ? 10000 : 0);
    }
}

namespace {

// A condition file that never ends: head, then filler over and over; the
// token is cancelled once limit bytes have been given.
struct endless_file {
    // filler must not be empty: the read takes a remainder by its length.
    std::string head, filler;
    std::size_t limit = 0;
    std::size_t given = 0;
    cancellation_token* cancel = nullptr;
};

// Wraps the struct as a stdio stream with glibc's fopencookie. The stream keeps a pointer to file,
// so file must stay alive until fclose.
std::FILE* open_endless(endless_file& file) {
    cookie_io_functions_t io{};
    // A lambda without captures, as the hook must be a plain C function pointer; its state comes
    // through cookie.
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* f = static_cast<endless_file*>(cookie);
        // With an 11-byte head, bytes 0 to 10 come from head, byte 11 is the first of filler, and
        // a 10-byte filler starts again at byte 21.
        for (std::size_t i = 0; i < size; ++i, ++f->given)
            buffer[i] = f->given < f->head.size() ? f->head[f->given]
                                                  : f->filler[(f->given - f->head.size()) % f->filler.size()];
        // Checked once the buffer is full, so the parser still gets the bytes that reach the limit
        // and must notice the token by itself.
        if (f->given >= f->limit) f->cancel->cancel(SIGTERM);
        // Reports a full buffer and not 0, so the stream has no end of file.
        return static_cast<ssize_t>(size);
    };
    return fopencookie(&file, "r", io);
}

}  // namespace

// An endless stream answers an interrupt wherever the reading stands: in
// comment lines between items, and in blank lines that might run to the end;
// the items read before it stay stored.
TEST(ConditionFile, ACancelledTokenStopsAnEndlessFile) {
    // min_pitch tells how far the reading got: with comments after item 1 it stays 0, with blank
    // lines after five items it is 80.
    const struct {
        const char* name;
        std::string head, filler;
        std::int16_t min_pitch;
    } cases[] = {
        {"comment lines", "freq=10000\n", "/ comment\n", 0},
        {"blank lines", items(required), "   \t  \n", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cancellation_token cancel;
        // The cancel comes after 1 << 20 = 1048576 bytes, far behind the head, so the parser is
        // inside the filler by then.
        endless_file endless{c.head, c.filler, 1 << 20, 0, &cancel};
        std::FILE* file = open_endless(endless);
        analysis_condition_record record;
        // A parser that did not look at the token would hang here, since the file has no end.
        EXPECT_EQ(parse_analysis_condition(file, record, cancel).fault, condition_fault::cancelled);
        EXPECT_EQ(record.sample_freq, 10000);
        EXPECT_EQ(record.min_pitch, c.min_pitch);
        // Closed while endless is still in scope, as the stream points to it.
        std::fclose(file);
    }
}
