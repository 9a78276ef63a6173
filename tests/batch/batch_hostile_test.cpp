// velmarn-batch in a hostile environment: closed and vanishing streams,
// inputs replaced or removed while they are read, folders that cannot be
// listed, names no table format takes as they are, limits and signals. Each
// case checks the status, the message, and that every table left is whole
// and no temporary file is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "batch/batch_fixture.hpp"
#include "support/process_state.hpp"

namespace fs = std::filesystem;

namespace {

// Serves as the program and as its first argument when the read-back script is run; pandas must be
// importable there.
const std::string python = "/usr/bin/python3";

// The hidden files left anywhere under dir: temporary tables and parts.
std::vector<std::string> hidden_files(const fs::path& dir) {
    std::vector<std::string> left;
    std::error_code error;
    // The error_code forms keep the walk from throwing. A dir that does not exist yet sets error
    // at once and gives an empty list, which table_in_progress relies on while the run has not
    // made out/. An entry that vanishes during the walk likewise ends the loop instead of the
    // test.
    for (auto walk = fs::recursive_directory_iterator(dir, error); !error && walk != fs::recursive_directory_iterator();
         walk.increment(error))
        if (walk->path().filename().string().starts_with(".")) left.push_back(walk->path().string());
    return left;
}

// Every table under dir begins with its header and ends with a whole row.
void expect_whole_tables(const fs::path& dir, const std::string& name) {
    std::error_code error;
    // A missing dir passes without a check, as for the cases whose command line is refused and
    // those that write a single table beside out/.
    for (auto walk = fs::recursive_directory_iterator(dir, error); !error && walk != fs::recursive_directory_iterator();
         walk.increment(error)) {
        if (walk->path().extension() != ".csv") continue;
        const std::string table = read_file(walk->path());
        // The second form has a leading file column, by which a table of several recordings tells
        // its rows apart.
        EXPECT_TRUE(table.starts_with("frame,time,") || table.starts_with("file,frame,time,"))
            << name << ": " << walk->path() << " begins " << table.substr(0, 60);
        // A table cut off in the middle of a row would lack the closing newline.
        EXPECT_TRUE(!table.empty() && table.back() == '\n') << name << ": " << walk->path();
    }
}

// A run is under way on its table once a temporary file stands in out/ or
// it holds an unnamed one there.
bool table_in_progress(const background_process& run, const fs::path& out) {
    // An unnamed file has no entry in the folder, so the walk alone would miss it; the run's own
    // open files have to be looked at as well.
    return !hidden_files(out).empty() || holds_unnamed_file(run.pid(), out);
}

// Stops the run while its one input's table is being written, lets act
// change the input's path, and lets the run go on; fails the case when the
// run ended before it could be caught.
void while_stopped(background_process& run, const fs::path& out, const std::function<void()>& act) {
    // A failed ASSERT returns from this function alone, not from the test. Here the run has not
    // been stopped yet, so the caller can still wait for it to finish.
    ASSERT_TRUE(wait_until([&] { return table_in_progress(run, out); })) << "the table was never begun";
    run.send_signal(SIGSTOP);
    // Looked at again because the run may have completed its table between the wait and the
    // signal. Once it is stopped, the answer holds while act changes the files.
    const bool caught = table_in_progress(run, out);
    if (caught) act();
    // Sent before the assertion, and whether or not the run was caught: returning first would
    // leave the process stopped and the caller waiting for its end.
    run.send_signal(SIGCONT);
    ASSERT_TRUE(caught) << "the run ended before its input could be changed";
}

// One row of the table of cases. The three functions may be null: a null environment leaves the
// options as they are, a null check skips the look at the tables, and a null during makes the run
// a plain one in the foreground.
struct hostile_case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(process_options&)> environment;        // the run's streams, limits, signals
    std::function<void(background_process&)> during;          // done to the run while it runs
    // For a run ended by a signal this is 128 plus the signal's number, so SIGKILL (9) is expected
    // as 137.
    int status;
    // Each is searched for as a part of the output, so other text may stand around it. An empty
    // list with -q as the first argument demands that standard error be empty.
    std::vector<std::string> messages;                        // each on standard error
    std::function<void(const scratch_dir&, const process_result&)> check;  // the tables
};

// Each test gets a new object and with it a scratch folder of its own, in which SetUp places two
// short recordings with the same samples. Command lines name files relative to that folder, since
// run and reference start the tool in it.
class BatchHostile : public ::testing::Test {
protected:
    void SetUp() override {
        tile = utterance(16000, 2.0);
        fs::create_directories(dir / "in");
        audio_files::write_shorts(dir / "in/a.wav", audio_files::wav16, 16000, 1, tile);
        audio_files::write_shorts(dir / "in/b.wav", audio_files::wav16, 16000, 1, tile);
    }

    // The environment must be applied before the start, as descriptors, limits and ignored signals
    // are set up with the process. Only a case with during needs the background form; it acts on
    // the running process first, and then finish collects the same kind of result as the
    // foreground run.
    process_result run(const hostile_case& c) {
        process_options options = in_dir(dir.path());
        if (c.environment) c.environment(options);
        if (!c.during) return run_batch_tool(c.args, options);
        background_process started = start_batch_tool(c.args, options);
        c.during(started);
        return started.finish(120);
    }

    // The table of the recording at path (a name in dir) alone, by an
    // undisturbed run into a folder.
    std::string reference(const std::string& path, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"-q", "-o", "reference/", path};
        // The extra options go after the input path, as in "long.wav -m classic".
        args.insert(args.end(), more.begin(), more.end());
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(run_batch_tool(args, in_dir(dir.path())).status, 0);
        // Only the last part of the path counts for a recording named directly: in/a.wav becomes
        // reference/a.csv. A folder given as input keeps its own name instead, as in out/in/a.csv.
        std::string table = read_file(dir / "reference" / (fs::path(path).filename().replace_extension(".csv")));
        // Removed so that the next call cannot read an old table.
        fs::remove_all(dir / "reference");
        return table;
    }

    scratch_dir dir;
    // About two seconds at 16000 Hz. Long recordings repeat it: 600 times makes some 1200 seconds.
    std::vector<std::int16_t> tile;
};

// The inputs and the undisturbed tables are made once, and then the cases run in order in the same
// folder. The loop puts back only out/, out.csv and long.wav, so a new case that changes another
// input has to restore it itself or it will disturb those after it.
TEST_F(BatchHostile, EveryEnvironmentEndsWithItsStatusAndWholeTablesOnly) {
    // Long enough (20 minutes) to be caught while it is analysed.
    audio_files::write_shorts(dir / "long.wav", audio_files::wav16, 16000, 1, tile, 600);
    // As long as long.wav and at the same rate but from another seed, so a run that went back to
    // the path after the rename would succeed with a different table, which the comparison shows.
    audio_files::write_shorts(dir / "other.wav", audio_files::wav16, 16000, 1, utterance(16000, 2.0, 7), 600);
    fs::create_directories(dir / "many");
    // Twenty pairs, 10a and 10b to 29a and 29b: each sound recording is followed by one that
    // cannot be read. A run over the folder thus has 20 tables to write and 20 faults to report,
    // and ends with status 1.
    for (int i = 10; i < 30; ++i) {
        const std::string n = std::to_string(i);
        audio_files::write_shorts(dir / ("many/" + n + "a.wav"), audio_files::wav16, 16000, 1, tile);
        write_file(dir / ("many/" + n + "b.wav"), "RIFF junk that is no audio at all");
    }
    // Both references have to be taken before the cases start, since some of them replace or
    // remove long.wav. The two tables come from different methods: classic here, and the default
    // one below.
    const std::string long_table = reference("long.wav", {"-m", "classic"});
    const std::string long_tracked = reference("long.wav");
    std::vector<double> with_nan = audio_files::as_doubles(tile);
    // The expected message gives the place in seconds: 12345 / 16000 = 0.7715625, printed as
    // 0.771563. In inf.wav the same index at 48000 Hz is 0.2571875 s, printed as 0.257188.
    with_nan[12345] = std::nan("");
    audio_files::write_doubles(dir / "nan.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1, with_nan);
    // Overwrites the NaN, so the infinite value is the one bad sample in inf.wav.
    with_nan[12345] = -HUGE_VAL;
    audio_files::write_doubles(dir / "inf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, with_nan);
    // 48 bytes of WAV at 1 Hz.
    audio_files::write_shorts(dir / "tiny.wav", audio_files::wav16, 1, 1, {1000, -1000});
    // The length is given because a string made from the literal alone would end at the NUL: 8 + 1
    // + 8 + 1 for the first line and 8 + 1 for the second make 27 bytes. It has to be changed
    // along with the text.
    write_file(dir / "list.txt", std::string("in/a.wav\0in/b.wav\nin/b.wav\n", 27));
    // The header and the rows of one recording. The two list cases compare their out.csv with it,
    // to show that the bad line gave no rows and the good line after it was still analysed.
    const std::size_t one_table_lines = count_lines(reference("in/b.wav"));
    const auto same_as = [](const std::string& expected, const char* table) {
        // Captures the expected text by value, since the returned check is kept in the case and
        // called long after same_as has returned.
        return [expected, table](const scratch_dir& d, const process_result&) {
            ASSERT_TRUE(d.exists(table));
            // Compared inside EXPECT_TRUE so that a difference does not print two tables of a
            // 20-minute recording.
            EXPECT_TRUE(d.read(table) == expected) << "the table is not the undisturbed run's";
        };
    };
    const auto no_table = [](const char* table) {
        return [table](const scratch_dir& d, const process_result&) { EXPECT_FALSE(d.exists(table)); };
    };
    const auto twenty_tables = [](const scratch_dir& d, const process_result&) {
        // Counts every entry in the folder, so a table left for one of the unreadable files would
        // make the number too high.
        EXPECT_EQ(std::distance(fs::directory_iterator(d / "out/many"), fs::directory_iterator()), 20);
    };
    // The order matters little, but each case starts without out/ and out.csv. Where a during
    // function is given, long.wav is the input, as a short recording could be finished before the
    // signal or the change arrives.
    const hostile_case cases[] = {
        {"closed standard error: no message lands in a table",
         {"-j", "4", "many", "-o", "out/"},
         [](process_options& o) { o.closed_descriptors = {2}; }, nullptr, 1, {}, twenty_tables},
        {"closed standard input and output: the tables as ever",
         {"-q", "-j", "4", "in", "-o", "out/"},
         [](process_options& o) { o.closed_descriptors = {0, 1}; }, nullptr, 0, {},
         [](const scratch_dir& d, const process_result&) { EXPECT_TRUE(d.exists("out/in/a.csv")); }},
        {"an input renamed over while its stretches are read",
         {"-q", "-j", "2", "-m", "classic", "long.wav", "-o", "out/"}, nullptr,
         [this](background_process& r) {
             // The copy is made under another name and then renamed over the input. Copying
             // straight onto long.wav would rewrite the very file the run may have open, whereas
             // the rename gives the name to a new file and leaves the old one's contents
             // untouched.
             while_stopped(r, dir / "out", [&] { fs::copy_file(dir / "other.wav", dir / "new.wav");
                                                fs::rename(dir / "new.wav", dir / "long.wav"); });
         },
         0, {}, same_as(long_table, "out/long.csv")},
        {"an input removed while the gate's second pass is to come",
         {"-q", "-j", "2", "long.wav", "-o", "out/"}, nullptr,
         [this](background_process& r) { while_stopped(r, dir / "out", [&] { fs::remove(dir / "long.wav"); }); },
         0, {}, same_as(long_tracked, "out/long.csv")},
        {"nohup and a script's background job: interrupts ignored at the start stay ignored",
         {"-q", "-j", "2", "long.wav", "-o", "out/"},
         [](process_options& o) { o.ignored_signals = {SIGHUP, SIGINT}; },
         [this](background_process& r) {
             // Waiting until the table is begun makes sure the signals arrive during the analysis,
             // after the program has set up its own signal handling.
             ASSERT_TRUE(wait_until([&] { return table_in_progress(r, dir / "out"); }));
             r.send_signal(SIGHUP);
             r.send_signal(SIGINT);
         },
         0, {}, same_as(long_tracked, "out/long.csv")},
        {"SIGQUIT ends the run like SIGINT, no temporary table left",
         {"-q", "-j", "2", "long.wav", "-o", "out/"}, nullptr,
         [this](background_process& r) {
             // The signal has to come while there is a table to abandon; sent earlier, the case
             // would pass without testing the clean-up.
             ASSERT_TRUE(wait_until([&] { return table_in_progress(r, dir / "out"); }));
             r.send_signal(SIGQUIT);
         },
         128 + SIGQUIT, {}, no_table("out/long.csv")},
        {"killed while its table is written: no file left, temporary or not",
         {"-q", "-j", "2", "long.wav", "-o", "out/"}, nullptr,
         [this](background_process& r) {
             // SIGKILL cannot be caught, so no clean-up code runs in the process. The search for
             // hidden files after the case therefore passes only if the unfinished table had no
             // name in the folder.
             ASSERT_TRUE(wait_until([&] { return table_in_progress(r, dir / "out"); }));
             r.send_signal(SIGKILL);
         },
         128 + SIGKILL, {}, no_table("out/long.csv")},
        {"a file of the table's name made while the table is written is replaced by the whole table",
         {"-q", "-j", "2", "long.wav", "-o", "out/"}, nullptr,
         [this](background_process& r) {
             // The name is free when the run begins and taken when the table is put in place. The
             // stream is a temporary and closes at the end of the statement, so its text is on
             // file before the run goes on.
             while_stopped(r, dir / "out", [&] { std::ofstream(dir / "out/long.csv") << "not a table\n"; });
         },
         0, {}, same_as(long_tracked, "out/long.csv")},
        {"standard error's reader gone: the messages are dropped, the run goes on",
         {"-j", "2", "many", "-o", "out/"}, [](process_options& o) { o.error_reader_gone = true; }, nullptr, 1, {},
         twenty_tables},
        {"a file-size limit is a write fault",
         {"-j", "2", "long.wav", "-o", "out/"}, [](process_options& o) { o.file_size_limit = 100000; }, nullptr, 1,
         {"velmarn-batch: long.wav: cannot write the table: File too large"}, no_table("out/long.csv")},
        {"a NaN sample refuses the file",
         {"-q", "nan.wav", "in/a.wav", "-o", "out/"}, nullptr, nullptr, 1,
         {"velmarn-batch: nan.wav: holds a NaN at sample 12345 (0.771563 s): samples must be finite"},
         no_table("out/nan.csv")},
        {"an infinite sample refuses the file, resampled",
         {"-q", "inf.wav", "-o", "out/"}, nullptr, nullptr, 1,
         {"velmarn-batch: inf.wav: holds an infinite value at sample 12345 (0.257188 s): samples must be finite"},
         no_table("out/inf.csv")},
        {"a rate below the floor refuses the file, in bounded memory",
         {"-q", "tiny.wav", "-o", "out/"}, nullptr, nullptr, 1,
         {"velmarn-batch: tiny.wav: its rate of 1 Hz is below the lowest taken, 1000 Hz"},
         [](const scratch_dir& d, const process_result& r) {
             EXPECT_FALSE(d.exists("out/tiny.csv"));
             // No more than a run on a short file at a usual rate.
             const process_result usual = run_batch_tool({"-q", "in/b.wav", "-o", "usual.csv"}, in_dir(d.path()));
             // Removed because this second run writes beside out/, which is outside what the loop
             // clears.
             fs::remove(d / "usual.csv");
             // The values are in KiB, so the margin allowed over the usual run is 64 MiB.
             EXPECT_LT(r.max_rss_kib, usual.max_rss_kib + 64 * 1024);
         }},
        {"--raw below the floor is a bad command line",
         {"--raw", "1", "in/a.wav"}, nullptr, nullptr, 2,
         {"velmarn-batch: --raw takes the files' rate in Hz (1000 to 1000000), not '1'"}, nullptr},
        {"a NUL byte in a list on standard input",
         {"-q", "@-", "-o", "out.csv"},
         [](process_options& o) { o.input = std::string("in/a.wav\0x\nin/b.wav\n", 20); }, nullptr, 1,
         {"velmarn-batch: -: line 1 holds a NUL byte, which no path can hold"},
         [=](const scratch_dir& d, const process_result&) { EXPECT_EQ(count_lines(d.read("out.csv")), one_table_lines); }},
        {"a NUL byte in an @LIST",
         {"-q", "@list.txt", "-o", "out.csv"}, nullptr, nullptr, 1,
         {"velmarn-batch: list.txt: line 1 holds a NUL byte, which no path can hold"},
         [=](const scratch_dir& d, const process_result&) {
             EXPECT_EQ(count_lines(d.read("out.csv")), one_table_lines);  // in/b.wav alone
         }},
        {"a length that gives no sample at any rate is a bad command line",
         {"--frame-ms", "0.001", "in", "many"}, nullptr, nullptr, 2,
         {"velmarn-batch: --frame-ms 0.001 gives 0 to 0 samples at the analysis rates (6400 to 32000 Hz); it must "
          "give 10 to 640\nTry 'velmarn-batch --help'."},
         nullptr},
        {"a folder as the condition file",
         {"-c", "/", "in"}, nullptr, nullptr, 2, {"velmarn-batch: /: cannot open: Is a directory\n"}, nullptr},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A table left by the case before could otherwise pass for this one's, or make a no_table
        // check fail.
        fs::remove_all(dir / "out");
        fs::remove(dir / "out.csv");
        const process_result result = run(c);
        // Not fatal, so one failing case still lets the clean-up below and the remaining cases
        // run.
        EXPECT_EQ(result.status, c.status) << result.err;
        for (const std::string& message : c.messages) EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        // Looks at the first argument alone, so a quiet case has to put -q first to get this
        // check. Without -q the run may write other text to standard error, and nothing is asked
        // of it here.
        if (c.messages.empty() && c.args[0] == "-q") {
            EXPECT_EQ(result.err, "");
        }
        if (c.check) c.check(dir, result);
        expect_whole_tables(dir / "out", c.name);
        // Searches the whole scratch folder, not just out/, because a table such as out.csv has
        // its temporary file elsewhere.
        EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
        // The changed input back as it was for the next case.
        audio_files::write_shorts(dir / "long.wav", audio_files::wav16, 16000, 1, tile, 600);
    }
}

// A folder below the inputs that cannot be listed is a fault of the run,
// named, counted and in the status; the rest is analysed.
TEST_F(BatchHostile, AFolderThatCannotBeListedFailsTheRun) {
    fs::create_directories(dir / "in/locked");
    audio_files::write_shorts(dir / "in/locked/c.wav", audio_files::wav16, 16000, 1, tile);
    // Without read permission the folder cannot be listed, though its name still shows in the
    // listing of in/.
    fs::permissions(dir / "in/locked", fs::perms::owner_write);
    // The empty name stands for the scratch folder itself. It must be open to others as well, for
    // the unprivileged run has to pass through it, read both recordings and create all.csv there.
    for (const char* open : {"", "in", "in/a.wav", "in/b.wav"})
        fs::permissions(dir / open, fs::perms::all);
    process_options options = in_dir(dir.path());
    // Root can list a folder whatever its mode, so with root's rights the expected fault would not
    // occur.
    options.unprivileged = true;
    const process_result result = run_batch_tool({"in", "-o", "all.csv"}, options);
    // Given back before the skip and the checks, so that the folder can be entered and removed
    // however the test ends.
    fs::permissions(dir / "in/locked", fs::perms::all);
    // Taken to mean that the tool could not be started from this place, which says nothing about
    // how it treats the locked folder.
    if (result.status == 126) GTEST_SKIP() << "the scratch folder is not reachable by others";
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("velmarn-batch: in/locked: cannot list this folder: Permission denied\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("1 failed"), std::string::npos) << result.err;
    // Both recordings hold the same samples and so give equally many rows, and the joint table has
    // one header. If one table has 201 lines, the joint one has 2 * 201 - 1 = 401; rows from c.wav
    // would raise the count.
    EXPECT_EQ(count_lines(dir.read("all.csv")), 2 * count_lines(reference("in/a.wav")) - 1);
}

// Names that no format takes as they are read back by Python's json and
// pandas, byte for byte: JSON Lines spells a name that is not UTF-8 by the
// documented rule, CSV and TSV keep its bytes (TSV escaping \t, \n and \\).
TEST_F(BatchHostile, HostileNamesReadBackInEveryFormat) {
    // Two names are not valid UTF-8: the first holds bytes that never occur in it, the last ends a
    // three-byte character after two. The accented one is valid and must come back through the
    // plain file field. A hex escape takes in every hex digit that follows, so the character after
    // it must not be one.
    const std::vector<std::string> names = {"in/x\xff\xfe.wav", "in/comma, \"quote\".wav", "in/tab\tand\\back.wav",
                                            "in/caf\xc3\xa9.wav", "in/half\xe2\x82.wav"};
    // Copies of one good recording, so the names are all that can make a difference.
    for (const std::string& name : names) fs::copy_file(dir / "in/a.wav", dir / name);
    // Turns the expected names and those in the table into bytes, and compares them as sorted
    // lists after dropping repeated rows. In JSON Lines, file_bytes holds the name in hex and is
    // preferred to file when present. For TSV, quoting=3 makes pandas take quotes literally, and
    // the backslash escapes are undone afterwards; surrogateescape carries invalid bytes through
    // decoding. A failed assert ends the script before it prints.
    const std::string reader = R"py(
import json, os, re, sys
import pandas
form, path, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
want = sorted(os.fsencode(n) for n in expected)
if form == "jsonl":
    with open(path, "rb") as lines:
        rows = [json.loads(line) for line in lines]
    got = {bytes.fromhex(r["file_bytes"]) if "file_bytes" in r else r["file"].encode() for r in rows}
    frame = pandas.read_json(path, lines=True)
    assert len(frame) == len(rows), (len(frame), len(rows))
else:
    frame = pandas.read_csv(path, sep="," if form == "csv" else "\t", encoding_errors="surrogateescape",
                            quoting=3 if form == "tsv" else 0)
    files = [os.fsencode(f) for f in frame["file"]]
    if form == "tsv":
        unescape = {b"t": b"\t", b"n": b"\n", b"r": b"\r", b"\\": b"\\"}
        files = [re.sub(rb"\\(.)", lambda m: unescape[m.group(1)], f) for f in files]
    got = set(files)
assert sorted(got) == want, (sorted(got), want)
print("read back")
)py";
    dir.write("read_back.py", reader);
    for (const char* form : {"csv", "tsv", "jsonl"}) {
        SCOPED_TRACE(form);
        const std::string table = std::string("all.") + form;
        std::vector<std::string> args = {"-q", "-f", form, "-o", table};
        // The recordings are named one by one, so in/b.wav stays out of the table and the set of
        // names must match exactly.
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(run_batch_tool(args, in_dir(dir.path())).status, 0);
        std::vector<std::string> check = {python, "read_back.py", form, table};
        check.insert(check.end(), names.begin(), names.end());
        const process_result read = run_process(python, check, in_dir(dir.path()));
        // The script prints this as its last step, so matching it covers every assertion before
        // it; otherwise the traceback on standard error is shown.
        EXPECT_EQ(read.out, "read back\n") << read.err;
    }
}

// A table name of 255 bytes (the longest a folder holds) and an input path
// of several thousand bytes are written and read as any other.
TEST_F(BatchHostile, LongNamesAndPaths) {
    // The extensions .wav and .csv take 4 bytes each, which leaves 251 for the stem. The table's
    // name then has no room for a suffix, so a temporary name formed by lengthening it would be
    // refused by the file system.
    const std::string stem(255 - 4, 'n');
    fs::copy_file(dir / "in/a.wav", dir / (stem + ".wav"));
    const process_result longest = run_batch_tool({"-q", stem + ".wav", "-o", "out/"}, in_dir(dir.path()));
    EXPECT_EQ(longest.status, 0) << longest.err;
    EXPECT_TRUE(dir.exists("out/" + stem + ".csv"));

    std::string relative;
    // Twelve folders of 200 letters and a slash make 12 * 201 = 2412 bytes. Each name stays below
    // the 255 a folder holds, and the whole leaves room for the scratch folder's own path within
    // Linux's limit of 4096.
    for (int level = 0; level < 12; ++level) relative += std::string(200, static_cast<char>('a' + level)) + "/";
    fs::create_directories(dir / relative);
    fs::copy_file(dir / "in/a.wav", dir / (relative + "deep.wav"));
    const process_result deep_run = run_batch_tool({"-q", relative + "deep.wav", "-o", "deep.csv"}, in_dir(dir.path()));
    EXPECT_EQ(deep_run.status, 0) << deep_run.err;
    // The deep file is a copy of in/a.wav, so its table must have as many lines.
    EXPECT_EQ(count_lines(dir.read("deep.csv")), count_lines(reference("in/a.wav")));
}

// A table on standard output whose reader stops (`| head`): the run ends
// quietly with 141, as the shell expects, and leaves no temporary part.
TEST_F(BatchHostile, AReaderThatStopsEndsTheRunQuietly) {
    // Its table is far larger than a pipe holds, so the tool is still writing when head has taken
    // its 100 bytes and gone. With short recordings alone, the output might fit in the pipe and
    // the run end normally.
    audio_files::write_shorts(dir / "long.wav", audio_files::wav16, 16000, 1, tile, 600);
    // $0 is the tool's path, passed after the script. PIPESTATUS[0] is the tool's status, where $?
    // would be that of head; it exists in bash but not in plain sh, and the next command
    // overwrites it, so the echo must follow the pipeline directly.
    const std::string script = "\"$0\" -j 2 in/a.wav long.wav in/b.wav | head -c 100 > /dev/null; "
                               "echo \"status ${PIPESTATUS[0]}\"";
    process_options options = in_dir(dir.path());
    // Points temporary files into the scratch folder, where the search at the end of the test can
    // find any that are left.
    options.environment = {"TMPDIR=" + dir.path().string()};
    const process_result result = run_process("/bin/bash", {"bash", "-c", script, VELMARN_BATCH_BINARY}, options);
    // 141 is 128 + 13, the number of SIGPIPE. What head prints is thrown away, so this line is the
    // whole output.
    EXPECT_EQ(result.out, "status 141\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
}

}  // namespace
