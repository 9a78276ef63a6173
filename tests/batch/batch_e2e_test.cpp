// velmarn-batch end to end: the real binary on small recordings written by
// libsndfile, against the classic program where they must agree.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "batch/batch_fixture.hpp"
#include "support/listing_text.hpp"
#include "support/process_state.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the real velmarn-batch binary as a child process in scratch folders and checks its exit
// status, its messages and the files it leaves. Recordings are synthesized, written as audio or
// headerless files and analysed; the results are held against the classic program, against another
// run of the tool or against fixed text. The helpers supply the classic conditions and reference
// listing, and on_terminal gives the child a pseudo-terminal so that its progress bar can be seen.
// The statuses expected are 0 for success, 1 when an input failed, 2 for a refused command line
// and 128 plus the signal number after an interrupt.
const std::string python = "/usr/bin/python3";

// The classic sample's conditions: 10 kHz, 80..300 Hz, 10/40 ms, 3 dots,
// gate 300, order 8.
const std::string classic_conditions = condition_text(10000, 80, 300, "10.0", "40.0", 3, 300, 8);
// The sample rate is not among these options: the WAV they are used with is itself at 10 kHz.
const std::vector<std::string> same_nine_values = {"--min-pitch", "80", "--max-pitch", "300", "--frame-ms", "10",
                                                   "--window-ms", "40", "--order", "8", "--gate", "300"};

// Takes args by value, so the caller's list stays as it was and can be extended again with other
// options, as the memory test does with slow.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The classic listing of data under conditions, named out.txt.
std::string classic_listing(const scratch_dir& dir, const std::string& data) {
    // c.cfg must already be in the folder. The status check below is not fatal, because an ASSERT
    // returns without a value and this function has to return a string; callers check the number
    // of rows instead.
    process_result classic = run_velmarn({data, "c.cfg", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(classic.status, 0) << classic.out;
    std::string listing = dir.read("out.txt");
    // Removed so that a batch run which writes no out.txt cannot be compared with the classic
    // program's own file.
    fs::remove(dir / "out.txt");
    return listing;
}

TEST(BatchClassic, ListingBytesEqualTheClassicProgram) {
    scratch_dir dir;
    std::vector<std::int16_t> samples = utterance(10000, 3.0);
    dir.write("data.raw", sample_bytes(samples));
    dir.write("c.cfg", classic_conditions);
    audio_files::write_shorts(dir / "data.wav", audio_files::wav16, 10000, 1, samples);
    const std::string listing = classic_listing(dir, "data.raw");
    // Keeps two nearly empty listings from passing as equal.
    ASSERT_GT(listing_row_count(listing), 250u);  // about 300

    process_result raw = run_batch_tool({"--raw", "10000", "-c", "c.cfg", "-m", "classic", "-f", "listing", "-o", "out.txt", "-q",
                                         "data.raw"}, in_dir(dir.path()));
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(dir.read("out.txt"), listing);

    // The same samples in a WAV file, under the condition file or under
    // options that set the same nine values: the same rows.
    for (const auto& conditions : {std::vector<std::string>{"-c", "c.cfg"}, same_nine_values}) {
        // Seven jobs for a single file also covers a run with more threads than inputs.
        for (const char* jobs : {"1", "7"}) {
            process_result wav = run_batch_tool(
                with(conditions, {"-m", "classic", "-f", "listing", "-j", jobs, "-q", "-o", "wav.txt", "data.wav"}),
                in_dir(dir.path()));
            ASSERT_EQ(wav.status, 0) << wav.err;
            EXPECT_EQ(listing_rows(dir.read("wav.txt")), listing_rows(listing));
        }
    }
}

// A recording of several stretches (each about 320000 samples, analysed on
// its own, primed with the frames before it) lists exactly as the classic
// program's one pass: windows that are whole frames, a window of a frame and
// a half more, and a window shorter than a frame.
TEST(BatchClassic, StretchesJoinIntoTheClassicRows) {
    scratch_dir dir;
    std::vector<std::int16_t> samples;
    // Each tile has its own seed, so rows joined in the wrong order or taken from the wrong
    // stretch would show. At about 320000 samples a stretch, 720000 samples make two full ones and
    // part of a third.
    for (std::uint32_t seed = 1; samples.size() < 720000; ++seed) {
        std::vector<std::int16_t> tile = utterance(10000, 3.0, seed);
        samples.insert(samples.end(), tile.begin(), tile.end());
    }
    dir.write("long.raw", sample_bytes(samples));
    // In frames, the windows are 40 / 10 = 4, 45 / 10 = 4.5 and 8 / 25 = 0.32 long.
    const std::string conditions[] = {
        condition_text(10000, 80, 300, "10.0", "40.0", 2, 300, 8),
        condition_text(10000, 80, 400, "10.0", "45.0", 4, 0, 12),
        condition_text(10000, 250, 500, "25.0", "8.0", 1, 100, 6),
    };
    for (const std::string& condition : conditions) {
        dir.write("c.cfg", condition);
        const std::string listing = classic_listing(dir, "long.raw");
        // 720000 samples at 10 kHz last 72 seconds: about 2880 rows with 25 ms frames, the fewest
        // of the three conditions, and about 7200 with 10 ms frames.
        ASSERT_GT(listing_row_count(listing), 2800u);
        process_result batch = run_batch_tool(
            {"--raw", "10000", "-c", "c.cfg", "-m", "classic", "-f", "listing", "-j", "5", "-q", "-o", "out.txt",
             "long.raw"},
            in_dir(dir.path()));
        ASSERT_EQ(batch.status, 0) << batch.err;
        // EXPECT_TRUE on the comparison, since EXPECT_EQ would print two listings of thousands of
        // rows when they differ.
        EXPECT_TRUE(dir.read("out.txt") == listing) << condition;
        // The hard copies of the pages are cleared before the next condition draws its own.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() == ".png") fs::remove(entry.path());
    }
}

// The table's numbers are the listing's, at full precision.
TEST(BatchClassic, CsvRowsCarryTheClassicValues) {
    scratch_dir dir;
    std::vector<std::int16_t> samples = utterance(10000, 2.0, 4);
    dir.write("data.raw", sample_bytes(samples));
    dir.write("c.cfg", classic_conditions);
    const std::vector<std::string> rows = lines_of(listing_rows(classic_listing(dir, "data.raw")));
    process_result batch = run_batch_tool({"--raw", "10000", "-c", "c.cfg", "-m", "classic", "-o", "t.csv", "-q", "data.raw"},
                                          in_dir(dir.path()));
    ASSERT_EQ(batch.status, 0) << batch.err;
    std::vector<std::string> table = lines_of(dir.read("t.csv"));
    // One line more than the listing's rows: the table's header.
    ASSERT_EQ(table.size(), rows.size() + 1);
    EXPECT_EQ(table[0], "file,frame,time,f0,voiced,level,c_max,k1");
    int voiced = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        char file[64];
        long frame = 0;
        // time is the middle of the window in seconds. At 10 kHz a frame is 100 samples and half
        // the 40 ms window is 200, so frame 1, whose window ends at sample 300, is timed (300 -
        // 200) / 10000 = 0.01.
        double time = 0, c_max = 0, k1 = 0;
        int level = 0, is_voiced = 0, f0 = 0;
        char f0_text[16] = "";
        // f0 may be empty: read it as text.
        std::string line = table[i + 1];
        // An empty f0 cell stops the scan, because %[ needs at least one character. Three fields
        // are then enough, and f0_text is of use only in a voiced row.
        ASSERT_EQ(std::sscanf(line.c_str(), "%63[^,],%ld,%lf,%15[^,]", file, &frame, &time, f0_text) >= 3, true);
        // Four nested finds give the fourth comma, the one after f0. Scanning on from there works
        // whether the f0 cell is empty or not.
        std::size_t after_f0 = line.find(',', line.find(',', line.find(',', line.find(',') + 1) + 1) + 1);
        ASSERT_EQ(std::sscanf(line.c_str() + after_f0 + 1, "%d,%d,%lf,%lf", &is_voiced, &level, &c_max, &k1), 4);
        if (is_voiced) {
            f0 = std::atoi(f0_text);
            ++voiced;
        } else {
            // Three finds give the comma before f0; in an unvoiced row the very next character
            // must be the comma that ends the cell.
            EXPECT_EQ(line.substr(line.find(',', line.find(',', line.find(',') + 1) + 1) + 1, 1), ",") << line;
        }
        // Frame n's window ends with file frame n + lead (here lead 2).
        EXPECT_DOUBLE_EQ(time, ((frame + 2) * 100 - 200) / 10000.0);
        char classic[80];
        // Rebuilds the listing's pitch column from three cells. A level of 300 or less, the gate,
        // gives 0; above it an unvoiced frame shows the lowest pitch, 80, and a voiced one its f0.
        // Level 301 unvoiced is thus 80, and level 300 is 0.
        int pitch = level > 300 ? (is_voiced ? f0 : 80) : 0;
        // The full-precision values, rounded to the listing's three decimals, must give its row to
        // the character, the trailing blank included.
        std::snprintf(classic, sizeof classic, "%4ld  %5d  %3d  %6.3f  %6.3f ", frame, level, pitch, c_max, k1);
        EXPECT_EQ(classic, rows[i]);
    }
    // Makes sure that the voiced branch was really taken, and f0 compared, in a fair number of
    // rows.
    EXPECT_GT(voiced, 50);
}

// Each format read back by the tools that would read it.
TEST(BatchTables, EveryFormatReadsBack) {
    scratch_dir dir;
    audio_files::write_shorts(dir / "u.wav", audio_files::wav16, 16000, 1, utterance(16000, 2.0));
    for (const char* format : {"csv", "tsv", "jsonl", "pitchtier"}) {
        // The trailing slash asks for a folder with one table per input. Such a table has no file
        // column, which is why the script below expects the keys to begin with frame.
        process_result run = run_batch_tool({"-f", format, "-q", "-o", "out/", "u.wav"}, in_dir(dir.path()));
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // Python's own csv and json readers judge the syntax, and numbers are compared exactly once
    // parsed. A failed assert ends the script with a non-zero status and its reason on standard
    // error. In the PitchTier file six lines come before the points and each point takes three, so
    // the second point, n = 1, begins at line index 6 + 3 * 1 = 9.
    const char* script = R"(
import csv, json, math, sys
def rows(path, delimiter):
    with open(path, newline='') as f:
        return list(csv.DictReader(f, delimiter=delimiter))
c = rows('out/u.csv', ',')
t = rows('out/u.tsv', '\t')
j = [json.loads(line) for line in open('out/u.jsonl')]
assert list(c[0].keys()) == ['frame', 'time', 'f0', 'voiced', 'level', 'c_max', 'k1'], c[0].keys()
assert c == t, 'csv and tsv differ'
assert len(c) == len(j) > 100
voiced = 0
for a, b in zip(c, j):
    assert int(a['frame']) == b['frame']
    assert float(a['time']) == b['time']
    assert a['voiced'] in ('0', '1') and int(a['voiced']) == b['voiced']
    if a['voiced'] == '1':
        voiced += 1
        assert 80 <= float(a['f0']) <= 500 and float(a['f0']) == b['f0']
    else:
        assert a['f0'] == '' and b['f0'] is None
    for k in ('c_max', 'k1'):
        assert float(a[k]) == b[k] and math.isfinite(b[k])
    assert int(a['level']) == b['level'] >= 0
assert voiced > 50
# PitchTier: the voiced rows, in Praat's text grammar.
lines = open('out/u.PitchTier').read().split('\n')
assert lines[0] == 'File type = "ooTextFile"' and lines[1] == 'Object class = "PitchTier"' and lines[2] == ''
def value(line, label):
    assert line.startswith(label + ' = '), (line, label)
    return line[len(label) + 3:].strip()
assert float(value(lines[3], 'xmin')) == 0
assert abs(float(value(lines[4], "xmax")) - 2.0) < 1e-3
size = int(value(lines[5], 'points: size'))
points = [(float(a['time']), float(a['f0'])) for a in c if a['voiced'] == '1']
assert size == len(points)
for n, (time, f0) in enumerate(points):
    at = 6 + 3 * n
    assert lines[at] == 'points [%d]:' % (n + 1), lines[at]
    assert float(value(lines[at + 1], '    number')) == time
    assert float(value(lines[at + 2], '    value')) == f0
assert lines[6 + 3 * size:] == ['']
print('ok', len(c), size)
)";
    dir.write("check.py", script);
    process_result check = run_process(python, {python, "check.py"}, in_dir(dir.path()));
    EXPECT_EQ(check.status, 0) << check.err;
    // The script prints ok after its last assert, so this shows that it ran to the end.
    EXPECT_TRUE(check.out.starts_with("ok")) << check.out;
}

// Recordings at 44.1 and 48 kHz are resampled to 16 kHz; the pitch is still
// found. Stereo is averaged, or one channel picked.
TEST(BatchSignal, ResampledAndStereoRecordingsKeepTheirPitch) {
    scratch_dir dir;
    for (int rate : {44100, 48000}) {
        // rate * 2 samples make two seconds at either rate, voiced at 150 Hz.
        std::vector<std::int16_t> vowel = speech_generator::voiced(rate, 150, rate * 2, 10000);
        std::string name = std::string("v") + std::to_string(rate) + ".flac";
        audio_files::write_shorts(dir / name, audio_files::flac16, rate, 1, vowel);
        process_result run = run_batch_tool({"-q", name}, in_dir(dir.path()));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<int> pitches;
        std::vector<std::string> lines = lines_of(run.out);
        // Starts at 1 to pass over the header. The table on standard output has a file column, so
        // f0 is field 3 and voiced field 4.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> fields;
            std::stringstream line(lines[i]);
            std::string field;
            while (std::getline(line, field, ',')) fields.push_back(field);
            // stoi drops the fraction of f0; the 3 Hz allowed around the median leave room for
            // that.
            if (fields.size() > 4 && fields[4] == "1") pitches.push_back(std::stoi(fields[3]));
        }
        // More than three quarters of the lines must be voiced. The check is fatal because the
        // median below needs at least one pitch.
        ASSERT_GT(pitches.size(), lines.size() * 3 / 4) << rate;
        std::sort(pitches.begin(), pitches.end());
        // The median passes over a few frames with a wrong pitch, at the edges for instance, that
        // would pull a mean away.
        EXPECT_NEAR(pitches[pitches.size() / 2], 150, 3) << rate;
        // The last frame's window ends within a frame of the two seconds.
        EXPECT_NEAR(static_cast<double>(lines.size() - 1), 200 - 2, 2) << rate;
    }
    std::vector<std::int16_t> mono = utterance(16000);
    std::vector<std::int16_t> both, right_only;
    for (std::int16_t s : mono) {
        // Channels are interleaved, left before right. Averaging two equal channels gives the mono
        // samples back, while right_only averaged would come out at half the level, so its table
        // can match only if channel 2 alone was taken.
        both.insert(both.end(), {s, s});
        right_only.insert(right_only.end(), {0, s});
    }
    audio_files::write_shorts(dir / "mono.wav", audio_files::wav16, 16000, 1, mono);
    audio_files::write_shorts(dir / "both.wav", audio_files::wav16, 16000, 2, both);
    audio_files::write_shorts(dir / "right.wav", audio_files::wav16, 16000, 2, right_only);
    ASSERT_EQ(run_batch_tool({"-q", "-o", "t/", "mono.wav", "both.wav"}, in_dir(dir.path())).status, 0);
    ASSERT_EQ(run_batch_tool({"-q", "--channel", "2", "-o", "r/", "right.wav"}, in_dir(dir.path())).status, 0);
    EXPECT_EQ(dir.read("t/both.csv"), dir.read("t/mono.csv"));
    EXPECT_EQ(dir.read("r/right.csv"), dir.read("t/mono.csv"));
    process_result missing = run_batch_tool({"-q", "--channel", "3", "right.wav"}, in_dir(dir.path()));
    EXPECT_EQ(missing.status, 1);
    // -q silences the bar and the summary but not the reason for a failed input.
    EXPECT_EQ(missing.err, "velmarn-batch: right.wav: has 2 channels; --channel 3 does not exist\n");
}

TEST(BatchTables, FoldersAreMirroredAndTheOneTableKeepsInputOrder) {
    scratch_dir dir;
    fs::create_directories(dir / "corpus/a");
    fs::create_directories(dir / "corpus/b/deep");
    // x.wav lies in two folders, and corpus/b holds two recordings with the stem x, which makes
    // two different ways for table names to collide.
    audio_files::write_shorts(dir / "corpus/a/x.wav", audio_files::wav16, 16000, 1, utterance(16000, 1.0, 1));
    audio_files::write_shorts(dir / "corpus/b/x.wav", audio_files::wav16, 16000, 1, utterance(16000, 1.0, 2));
    audio_files::write_shorts(dir / "corpus/b/x.flac", audio_files::flac16, 16000, 1, utterance(16000, 1.0, 3));
    audio_files::write_shorts(dir / "corpus/b/deep/y.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1,
                              utterance(8000, 1.0, 4));
    // Neither file may be taken for a recording. The second has an audio extension but a name that
    // begins with a dot; were it opened, its text would fail as audio and the run would end with
    // status 1.
    dir.write("corpus/notes.txt", "not audio");
    dir.write("corpus/._x.wav", "resource fork");
    process_result run = run_batch_tool({"-q", "-o", "out/", "corpus"}, in_dir(dir.path()));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> tables;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out"))
        if (entry.is_regular_file()) tables.push_back(fs::relative(entry.path(), dir / "out").string());
    // A directory iterator gives its entries in no fixed order.
    std::sort(tables.begin(), tables.end());
    // The folders keep the two x.wav tables apart. Within corpus/b both recordings would become
    // x.csv, so each keeps its extension in the name; the others have no rival and lose theirs.
    EXPECT_EQ(tables, (std::vector<std::string>{"corpus/a/x.csv", "corpus/b/deep/y.csv", "corpus/b/x.flac.csv",
                                                "corpus/b/x.wav.csv"}));

    // One table for all: a file column, inputs in sorted order; the same
    // bytes on standard output, also from a list and from standard input.
    ASSERT_EQ(run_batch_tool({"-q", "-o", "all.csv", "corpus"}, in_dir(dir.path())).status, 0);
    // The list is out of order, has an empty line and names a folder. The output must match
    // all.csv all the same, so the sorting has to come after lists and folders are expanded.
    dir.write("list", "corpus/b/x.wav\ncorpus/a/x.wav\n\ncorpus/b/deep\ncorpus/b/x.flac\n");
    process_result listed = run_batch_tool({"-q", "@list"}, in_dir(dir.path()));
    process_result piped = run_batch_tool({"-q", "@-"}, in_dir(dir.path(), dir.read("list")));
    const std::string all = dir.read("all.csv");
    EXPECT_EQ(listed.out, all);
    EXPECT_EQ(piped.out, all);
    std::vector<std::string> order;
    for (const std::string& line : lines_of(all)) {
        std::string file = line.substr(0, line.find(','));
        // Notes a file name only where it changes, so a recording whose rows were interrupted by
        // another's would appear twice. The header line contributes the word file.
        if (order.empty() || order.back() != file) order.push_back(file);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"file", "corpus/a/x.wav", "corpus/b/deep/y.aiff", "corpus/b/x.flac",
                                               "corpus/b/x.wav"}));
    // Each recording's rows in the one table are its own table's rows.
    std::string a_rows;
    // "corpus/a/x.wav," is 15 characters long; cutting them off leaves the row as it stands in the
    // recording's own table.
    for (const std::string& line : lines_of(all))
        if (line.starts_with("corpus/a/x.wav,")) a_rows += line.substr(15) + "\n";
    EXPECT_EQ("frame,time,f0,voiced,level,c_max,k1\n" + a_rows, dir.read("out/corpus/a/x.csv"));
}

// A pipe (or a device) named as the one table is written through, never
// replaced by a file renamed over it; in a folder of tables such a name is
// refused.
TEST(BatchTables, APipeAsTheTableIsWrittenThrough) {
    scratch_dir dir;
    audio_files::write_shorts(dir / "a.wav", audio_files::wav16, 16000, 1, utterance(16000, 1.0));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO waits until its other end is opened too, so the reader needs a thread of its
    // own beside the run. received may be looked at only after the join.
    std::thread reader([&] { received = read_file(dir / "pipe"); });
    process_result run = run_batch_tool({"-q", "-o", "pipe", "a.wav"}, in_dir(dir.path()));
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    process_result plain = run_batch_tool({"-q", "a.wav"}, in_dir(dir.path()));
    // What went through the pipe must be what the same run writes to standard output.
    EXPECT_EQ(received, plain.out);

    fs::create_directories(dir / "out");
    // The FIFO has the name that a.wav's table would get. No reader is started this time: the tool
    // has to refuse the name without opening it for writing, which would wait for one.
    ASSERT_EQ(mkfifo((dir / "out/a.csv").c_str(), 0600), 0);
    process_result folder = run_batch_tool({"-q", "-o", "out/", "a.wav"}, in_dir(dir.path()));
    // Status 1 and not 2: the command line is in order, and it is the one input that fails.
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "velmarn-batch: a.wav: out/a.csv is not a regular file\n");
    EXPECT_TRUE(fs::is_fifo(dir / "out/a.csv"));
}

TEST(BatchFaults, EachBadInputIsReportedAndTheOthersAnalysed) {
    scratch_dir dir;
    std::vector<std::int16_t> samples = utterance(16000, 1.0);
    audio_files::write_shorts(dir / "good.wav", audio_files::wav16, 16000, 1, samples);
    audio_files::write_shorts(dir / "cut.wav", audio_files::wav16, 16000, 1, samples);
    // Of the 9000 bytes kept, 44 are the header, which leaves the 8956 bytes of samples that the
    // message must name.
    dir.write("cut.wav", dir.read("cut.wav").substr(0, 9000));
    dir.write("empty.wav", "");
    dir.write("text.wav", "Not a recording at all, only words that fill a few dozen bytes.\n");
    fs::create_directories(dir / "silent");
    dir.write("silent/readme.txt", "no audio here");
    process_result run = run_batch_tool(
        {"-o", "out/", "missing.wav", "empty.wav", "cut.wav", "text.wav", "silent", "good.wav"}, in_dir(dir.path()));
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> messages = lines_of(run.err);
    // Sorting makes the check independent of the order in which failures are reported. It also
    // brings the summary to the front, since its digit sorts before the letters of the file names.
    std::sort(messages.begin(), messages.end());
    ASSERT_EQ(messages.size(), 6u) << run.err;
    // The folder without audio counts as one of the six files and one of the five failures. The
    // wall time that ends the line varies, so only the beginning is compared.
    EXPECT_TRUE(messages[0].starts_with("velmarn-batch: 6 files, 0:00:01 of audio, 5 failed, ")) << messages[0];
    messages.erase(messages.begin());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "velmarn-batch: cut.wav: truncated: 8956 of 31992 bytes of samples",
                            "velmarn-batch: empty.wav: empty file",
                            "velmarn-batch: missing.wav: No such file or directory",
                            "velmarn-batch: silent: no audio files in this folder",
                            "velmarn-batch: text.wav: not an audio file (format not recognised)",
                        }))
        << run.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) left.push_back(entry.path().filename());
    // The iterator lists hidden names too, so a temporary table left by a failed input would also
    // show here.
    EXPECT_EQ(left, std::vector<std::string>{"good.csv"});
    // A table that would be its own input (here a headerless recording
    // named like a table) is refused, the input left as it was.
    fs::create_directories(dir / "t");
    dir.write("t/x.csv", sample_bytes(samples));
    process_result own = run_batch_tool({"-q", "--raw", "16000", "-o", ".", "x.csv"}, in_dir(dir.path() / "t"));
    EXPECT_EQ(own.status, 1);
    EXPECT_EQ(own.err, "velmarn-batch: x.csv: its table ./x.csv would replace it\n");
    // The message alone would not prove that the input was spared, so its bytes are read back.
    EXPECT_EQ(dir.read("t/x.csv"), sample_bytes(samples));
}

TEST(BatchCommandLine, BadCommandLinesEndWithStatusTwoAndAReason) {
    scratch_dir dir;
    // A sound recording, so that the refusals below come from the arguments and not from the
    // input.
    audio_files::write_shorts(dir / "a.wav", audio_files::wav16, 16000, 1, utterance(16000, 0.5));
    // The third value, a highest pitch of 150 Hz, is below the lowest pitch of 200 Hz, hence the
    // #3 in the expected message.
    dir.write("bad.cfg", condition_text(10000, 200, 150, "10", "40", 2, 0, 10));
    // 10 ms at 16000 Hz is a window of 160 samples, while the longest lag, one period of 80 Hz, is
    // 16000 / 80 = 200.
    dir.write("short.cfg", condition_text(16000, 80, 500, "10", "10", 2, 0, 10));
    // A command line and the reason expected for it, without the program's prefix and the closing
    // hint that the loop below adds.
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no input given"},
        {{"--bogus", "a.wav"}, "unknown option '--bogus'"},
        {{"-f", "xml", "a.wav"}, "unknown format 'xml' (csv, tsv, jsonl, pitchtier, textgrid, listing)"},
        {{"-m", "neural", "a.wav"}, "unknown method 'neural' (tracked, classic)"},
        {{"--min-pitch", "60", "-m", "classic", "a.wav"}, "--min-pitch takes 80 to 500 Hz, not '60'"},
        {{"--max-pitch", "3000", "a.wav"}, "--max-pitch takes 30 to 2000 Hz (80 to 500 with the classic method), not '3000'"},
        {{"--min-pitch", "300", "--max-pitch", "200", "a.wav"}, "--max-pitch (200 Hz) must be above --min-pitch (300 Hz)"},
        {{"--order", "15", "a.wav"}, "--order takes 0 to 14, not '15'"},
        {{"--gate", "loud", "a.wav"},
         "--gate takes a level from 0 to 32767 or decibels below the loudest frame such as -40dB, not 'loud'"},
        {{"--rate", "8000", "--frame-ms", "100", "a.wav"}, "--frame-ms 100 gives 800 samples at 8000 Hz; it must give 10 to 640"},
        {{"--rate", "16000", "--window-ms", "10", "a.wav"},
         "a window of 160 samples is too short for pitches down to 80 Hz at 16000 Hz (the longest lag, 200 "
         "samples, must be shorter than the window): lengthen the window or raise the lowest pitch"},
        {{"-c", "bad.cfg", "a.wav"}, "bad.cfg: ** Illegal file data #3 **"},
        {{"-c", "none.cfg", "a.wav"}, "none.cfg: cannot open: No such file or directory"},
        {{"-c", "short.cfg", "a.wav"},
         "short.cfg: a window of 160 samples is too short for pitches down to 80 Hz at 16000 Hz (the longest lag, "
         "200 samples, must be shorter than the window): lengthen the window or raise the lowest pitch"},
        {{"-c", "bad.cfg", "--order", "4", "a.wav"}, "--conditions sets every condition; --order cannot be given with it"},
        {{"--shard", "3/2", "a.wav"}, "--shard takes K/N with 1 <= K <= N, not '3/2'"},
        {{"--skip-existing", "a.wav"}, "--skip-existing needs -o FOLDER/ (one table per input)"},
        {{"-m", "classic", "--octave-jump-cost=1", "a.wav"},
         "--octave-jump-cost is an option of the tracked method; -m classic takes none"},
        {{"--voicing-threshold", "0.4", "-m", "classic", "a.wav"},
         "--voicing-threshold is an option of the tracked method; -m classic takes none"},
        {{"-f", "pitchtier", "a.wav", "a.wav", "-"}, ""},
        {{"-j"}, "-j needs a value"},
        {{"-o", "./a.wav", "a.wav"}, "the table ./a.wav would replace the input a.wav"},
    };
    for (const refusal& c : cases) {
        if (c.message.empty()) continue;
        process_result run = run_batch_tool(c.args, in_dir(dir.path()));
        EXPECT_EQ(run.status, 2) << c.message;
        // The whole of standard error is compared, so a second complaint or a line of progress
        // would fail the case.
        EXPECT_EQ(run.err, "velmarn-batch: " + c.message + "\nTry 'velmarn-batch --help'.\n");
        // Not even a table's header may have been written by the time a command line is refused.
        EXPECT_EQ(run.out, "");
    }
    process_result help = run_batch_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: velmarn-batch [options] INPUT...\n"));
    // Help for a further option has to fit within this limit.
    EXPECT_LE(count_lines(help.out), 50u);
    process_result version = run_batch_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "velmarn-batch Velmarn pitch analyser 1.0\n");
}

TEST(BatchWork, SkipExistingAndShardsDivideTheWork) {
    scratch_dir dir;
    for (int i = 0; i < 5; ++i)
        audio_files::write_shorts(dir / (std::string("r") + std::to_string(i) + ".wav"), audio_files::wav16, 16000, 1,
                                  utterance(16000, 0.5, static_cast<std::uint32_t>(i)));
    fs::create_directories(dir / "out");
    // r1's table already exists, with text that no analysis would write. Finding it unchanged
    // shows that its presence alone was enough to skip r1.wav.
    dir.write("out/r1.csv", "kept\n");
    // out has no trailing slash here; it is taken as a folder because it already exists.
    process_result run = run_batch_tool({"-q", "--skip-existing", "-o", "out", "."}, in_dir(dir.path()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.read("out/r1.csv"), "kept\n");
    for (int i : {0, 2, 3, 4}) EXPECT_TRUE(dir.exists(std::string("out/r") + std::to_string(i) + ".csv"));

    ASSERT_EQ(run_batch_tool({"-q", "-o", "all.csv", "."}, in_dir(dir.path())).status, 0);
    std::string joined = "file,frame,time,f0,voiced,level,c_max,k1\n";
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        process_result part = run_batch_tool({"-q", "--shard", shard, "."}, in_dir(dir.path()));
        ASSERT_EQ(part.status, 0);
        // Each shard's table brings its own header, which is cut off up to the first line end.
        joined += part.out.substr(part.out.find('\n') + 1);
    }
    // Equality in this order needs shards that are consecutive runs of the sorted inputs. Dealing
    // out every third file would give r0, r3, r1, r4, r2.
    EXPECT_EQ(joined, dir.read("all.csv"));
}

// Threads never change a byte: many files side by side, and one long
// recording cut into stretches. The long one needs no more memory than a
// short one.
TEST(BatchWork, OneThreadAndSixteenGiveTheSameBytesAndLongRecordingsNoMoreMemory) {
    scratch_dir dir;
    fs::create_directories(dir / "c");
    // Rates from 8000 to 19000 Hz and lengths from 0.4 to 1.5 seconds make the work uneven, so
    // that with sixteen threads files can finish out of their input order.
    for (int i = 0; i < 12; ++i)
        audio_files::write_shorts(dir / (std::string("c/r") + std::to_string(i) + ".wav"), audio_files::wav16, 8000 + 1000 * i, 1,
                                  utterance(8000 + 1000 * i, 0.4 + 0.1 * i, static_cast<std::uint32_t>(i)));
    process_result one = run_batch_tool({"-q", "-j", "1", "c"}, in_dir(dir.path()));
    process_result sixteen = run_batch_tool({"-q", "-j", "16", "c"}, in_dir(dir.path()));
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, sixteen.out);

    // Three hours at 6400 Hz, 100 ms frames: 108000 rows (a quarter of an
    // hour under the sanitizers, which are slower by far).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int hours_in_quarters = 1;
#else
    // Counted in quarters of an hour, 900 seconds each: 12 * 900 = 10800 seconds.
    const int hours_in_quarters = 12;
#endif
    std::vector<std::int16_t> tile = utterance(6400, 9.0);
    // The nine-second tile is written 12 * 900 / 9 = 1200 times over, so the test itself need not
    // hold three hours of samples.
    audio_files::write_shorts(dir / "long.wav", audio_files::wav16, 6400, 1, tile, hours_in_quarters * 900 / 9);
    audio_files::write_shorts(dir / "short.wav", audio_files::wav16, 6400, 1, tile);
    // The tracked method's stretches are observed side by side at -j 16
    // and go through one path search; the classic method's are independent.
    for (const char* method : {"tracked", "classic"}) {
        // At 100 ms a frame there are ten rows a second, which keeps three hours of analysis short
        // enough for a test.
        const std::vector<std::string> slow = {"-q", "-m", method, "--frame-ms", "100", "--window-ms", "200"};
        process_result serial = run_batch_tool(with(slow, {"-j", "1", "-o", "1.csv", "long.wav"}), in_dir(dir.path()));
        process_result parallel =
            run_batch_tool(with(slow, {"-j", "16", "-o", "16.csv", "long.wav"}), in_dir(dir.path()));
        process_result brief = run_batch_tool(with(slow, {"-j", "1", "-o", "s.csv", "short.wav"}), in_dir(dir.path()));
        ASSERT_EQ(serial.status, 0) << serial.err;
        ASSERT_EQ(parallel.status, 0) << parallel.err;
        const std::string table = dir.read("1.csv");
        EXPECT_EQ(count_lines(table), 1u + hours_in_quarters * 900 * 10) << method;  // lead 1: one row per frame
        // Compared inside EXPECT_TRUE so that a difference does not print two tables of 108000
        // rows.
        EXPECT_TRUE(table == dir.read("16.csv")) << method;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // (A sanitizer's quarantine of freed memory grows with the work done.)
        EXPECT_LT(serial.max_rss_kib, brief.max_rss_kib + 8 * 1024) << method << " " << brief.max_rss_kib;
#endif
    }
}

// An interrupt leaves whole tables only: those finished, and nothing of the
// ones in progress.
TEST(BatchWork, AnInterruptLeavesOnlyWholeTables) {
    scratch_dir dir;
    std::vector<std::int16_t> tile = utterance(16000, 4.0);
    // 20 * 60 / 4 = 300 repeats of the four-second tile make twenty minutes.
    audio_files::write_shorts(dir / "long.wav", audio_files::wav16, 16000, 1, tile, 20 * 60 / 4);
    audio_files::write_shorts(dir / "a.wav", audio_files::wav16, 16000, 1, tile);
    audio_files::write_shorts(dir / "z.wav", audio_files::wav16, 16000, 1, tile);
    for (int signal_number : {SIGINT, SIGTERM}) {
        // Clears what the round before left; otherwise its out/a.csv would pass for the new run's,
        // and the signal could come too early.
        fs::remove_all(dir / "out");
        fs::remove(dir / "all.csv");
        // 5 ms frames: twice the work, so the long one is still running.
        background_process folder = start_batch_tool(
            {"-q", "-j", "1", "--frame-ms", "5", "-o", "out/", "a.wav", "long.wav"}, in_dir(dir.path()));
        // The same interrupt against one table for three inputs. With a.wav done and long.wav
        // under way that table is not whole, so nothing of it may stay.
        background_process one = start_batch_tool(
            {"-q", "-j", "1", "--frame-ms", "5", "-o", "all.csv", "a.wav", "long.wav", "z.wav"}, in_dir(dir.path()));
        // One thread: once a.wav's table is whole and a temporary one is
        // there beside it, long.wav's is being written.
        const auto long_in_progress = [&] {
            // The folder may not exist yet when this is first asked. With an error_code that
            // counts as not there, and the wait goes on, instead of throwing.
            std::error_code error;
            if (!fs::exists(dir / "out" / "a.csv", error)) return false;
            for (const auto& entry : fs::directory_iterator(dir / "out", error))
                if (entry.path().filename().string().starts_with(".")) return true;
            // The table in progress may also be a file without a name, which no listing of the
            // folder shows; it has to be looked for in the process itself, hence the pid.
            return holds_unnamed_file(folder.pid(), dir / "out");
        };
        ASSERT_TRUE(wait_until(long_in_progress, 20000));
        folder.send_signal(signal_number);
        one.send_signal(signal_number);
        // 130 for SIGINT and 143 for SIGTERM, the values a shell reports for a program ended by
        // these signals.
        EXPECT_EQ(folder.finish().status, 128 + signal_number);
        EXPECT_EQ(one.finish().status, 128 + signal_number);
        std::vector<std::string> left;
        // A temporary file for all.csv would lie here under a name that begins with a dot.
        // Together with the content of out/, a.csv may be the only name collected.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with(".")) left.push_back(entry.path().filename());
        for (const auto& entry : fs::directory_iterator(dir / "out")) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"a.csv"});
        EXPECT_FALSE(dir.exists("all.csv"));
        // Four seconds of 5 ms frames make 800. The whole table has four rows fewer and one line
        // of header, 797 lines in all.
        EXPECT_EQ(count_lines(dir.read("out/a.csv")), 1u + 800 - 4);
    }
}

// An interrupt also ends a run whose input is a FIFO that nobody writes to:
// the thread that waits for a writer sees it, and is not left waiting.
TEST(BatchWork, AnInterruptEndsARunWaitingForAPipesWriter) {
    scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / "in.raw").c_str(), 0600), 0);
    for (int signal_number : {SIGINT, SIGTERM}) {
        background_process run =
            start_batch_tool({"-q", "--raw", "16000", "-o", "out.csv", "in.raw"}, in_dir(dir.path()));
        // The signal has to reach the tool while it waits for a writer and not during its start,
        // so the test goes on only once the process has the FIFO open.
        ASSERT_TRUE(wait_for_open_file(run.pid(), dir / "in.raw", 20000)) << "never opened the FIFO";
        run.send_signal(signal_number);
        EXPECT_EQ(run.finish(10).status, 128 + signal_number);
        // The table was named on the command line, but a run that never got its input must not
        // leave even an empty one.
        EXPECT_FALSE(dir.exists("out.csv"));
    }
}

// What velmarn-batch writes to a terminal that is its standard error (and
// output), and its status.
std::pair<std::string, int> on_terminal(const scratch_dir& dir, const std::vector<std::string>& args) {
    int master = -1;
    // The child gets a new pseudo-terminal as its standard input, output and error and as its
    // controlling terminal. The parent keeps the master side and reads there what the child
    // writes.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // This branch runs in the child. _exit leaves without the test program's exit handlers and
        // without flushing its copied buffers; 126 and 127, as in a shell, reach the caller as the
        // status.
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::vector<std::string> copies = {VELMARN_BATCH_BINARY};
        copies.insert(copies.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into copies, which must not change from here on. execv wants the
        // program's name first and a null pointer last.
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(VELMARN_BATCH_BINARY, argv.data());
        _exit(127);
    }
    std::string seen;
    char block[4096];
    while (true) {
        pollfd waiting{master, POLLIN, 0};
        // Reading also stops after 30 seconds in which nothing was written.
        if (poll(&waiting, 1, 30000) <= 0) break;
        ssize_t got = read(master, block, sizeof block);
        // On Linux a read from the master fails with EIO, rather than giving 0, once the child's
        // side is closed, so both count as the end of output.
        if (got <= 0) break;
        seen.append(block, static_cast<std::size_t>(got));
    }
    int status = 0;
    // The child is waited for before the master is closed, because closing it hangs up the
    // terminal and would send a child still at work SIGHUP.
    waitpid(pid, &status, 0);
    close(master);
    // A child ended by a signal gives 128 plus its number, so that no signal can pass for status
    // 0.
    return {seen, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

TEST(BatchProgress, ABarOnATerminalAndASummaryLineAtTheEnd) {
    scratch_dir dir;
    // A minute each leaves time for the bar to be drawn before the work ends, and adds up to the
    // 0:03:00 expected in the summary.
    for (int i = 0; i < 3; ++i)
        audio_files::write_shorts(dir / (std::string("r") + std::to_string(i) + ".wav"), audio_files::wav16, 16000, 1,
                                  utterance(16000, 60.0, static_cast<std::uint32_t>(i)));
    auto [bar, status] = on_terminal(dir, {"-j", "2", "-o", "out/", "."});
    EXPECT_EQ(status, 0);
    // The bar's figures depend on the machine's speed, so only its fixed parts are looked for,
    // anywhere in what was drawn.
    EXPECT_NE(bar.find("/3 files"), std::string::npos) << bar;
    EXPECT_NE(bar.find(" h audio"), std::string::npos) << bar;
    EXPECT_NE(bar.find("x real time"), std::string::npos) << bar;
    EXPECT_NE(bar.find(" left"), std::string::npos) << bar;
    // The bar gives way to the summary line at the end.
    EXPECT_NE(bar.find("\r\033[Kvelmarn-batch: 3 files, 0:03:00 of audio, 0 failed, "), std::string::npos) << bar;
    // Runs over the tables of the first run, which are replaced without complaint. With -q the
    // terminal, standard output included, must stay empty.
    auto [quiet, quiet_status] = on_terminal(dir, {"-q", "-j", "2", "-o", "out/", "."});
    EXPECT_EQ(quiet_status, 0);
    EXPECT_EQ(quiet, "");

    // Here standard error is not a terminal, so no bar is drawn and the summary is the only line.
    process_result piped = run_batch_tool({"-j", "2", "-o", "out/", "."}, in_dir(dir.path()));
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.err.starts_with("velmarn-batch: 3 files, 0:03:00 of audio, 0 failed, ")) << piped.err;
    EXPECT_TRUE(piped.err.ends_with(" s wall time\n")) << piped.err;
    EXPECT_EQ(count_lines(piped.err), 1u);
}

}  // namespace

namespace {

// Pages: with the classic method each page is the classic program's hard
// copy byte for byte; names mirror the inputs' paths, so equal names in two
// folders never collide; the tracked contour is drawn as well.
TEST(BatchPages, PagesAreTheClassicHardCopiesNamedAfterTheInputs) {
    scratch_dir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    // Both recordings are called x.raw, so without the folders in the page names both would be
    // x-001.png. Five seconds in 10 ms frames are about 500, which still fit on one page of 600.
    dir.write("a/x.raw", sample_bytes(utterance(10000, 5.0, 3)));
    dir.write("b/x.raw", sample_bytes(utterance(10000, 2.0, 4)));
    dir.write("c.cfg", condition_text(10000, 80, 500, "10", "40", 1, 100, 12));
    // Only a/x.raw goes through the classic program, which leaves its page as x-001.png in the
    // working folder.
    process_result classic = run_velmarn({"a/x.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    ASSERT_EQ(classic.status, 0) << classic.out;
    process_result batch = run_batch_tool(
        {"--raw", "10000", "-c", "c.cfg", "-m", "classic", "--pages", "pages", "-q", "-o", "t.csv", "a", "b"},
        in_dir(dir.path()));
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(dir.read("pages/a/x-001.png"), dir.read("x-001.png"));
    EXPECT_TRUE(dir.exists("pages/b/x-001.png"));
    EXPECT_FALSE(dir.exists("pages/b/x-002.png"));  // 2 s: one page of 600 frames

    // Without -m the tracked method is used. The trailing slash on the page folder makes no
    // difference to where the page goes.
    process_result tracked = run_batch_tool({"--raw", "10000", "--pages", "tracked/", "-q", "-o", "t2.csv", "b"},
                                            in_dir(dir.path()));
    ASSERT_EQ(tracked.status, 0) << tracked.err;
    EXPECT_TRUE(dir.exists("tracked/b/x-001.png"));
    // A name that goes on after .png would be that of a page not yet finished.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "pages"))
        EXPECT_EQ(entry.path().string().find(".png."), std::string::npos) << "left behind: " << entry.path();
}

}  // namespace

// A file that can be entered anywhere (WAV) has its stretches and the
// first pass of a relative gate read by the workers, side by side; FLAC is
// read as one stream, decoded once, its samples kept from the first pass
// for the analysis (the long one's beyond the spool's memory). The same
// samples give the same rows either way, the loudest frame lying in the
// last of the first pass's spans, for both methods (the tracked one's
// stretches observed side by side at -j 6). A short WAV, one stretch, is
// read whole by the thread that opened it: the same again.
TEST(BatchReading, WorkersReadingTheirStretchesGiveTheStreamsRows) {
    scratch_dir dir;
    std::vector<std::int16_t> long_samples;
    // 1400000 samples at 8 kHz are 175 seconds, about 17500 rows at 10 ms; the 40000 of the short
    // recording are 5 seconds, about 500 rows. The fewest_rows below lie a little under these.
    for (std::uint32_t seed = 1; long_samples.size() < 1400000; ++seed) {
        std::vector<std::int16_t> tile = utterance(8000, 3.0, seed);
        long_samples.insert(long_samples.end(), tile.begin(), tile.end());
    }
    const std::vector<std::int16_t> short_samples(long_samples.begin(), long_samples.begin() + 40000);
    struct length {
        const char* name;
        std::vector<std::int16_t> samples;
        std::size_t fewest_rows;
    };
    // recording is taken by value, because the loop makes its own copy of the samples quieter.
    for (length recording : {length{"long", long_samples, 17000}, length{"short", short_samples, 490}}) {
        std::vector<std::int16_t>& samples = recording.samples;
        // Divides everything but the last 8000 samples, one second, by four. The loudest frame
        // then lies near the end, and a gate relative to it cannot be known before the whole
        // recording has been read.
        for (std::size_t i = 0; i + 8000 < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(samples[i] / 4);
        std::vector<double> stereo;
        for (std::int16_t sample : samples) {
            // The right channel has half the left's level, so taking one channel, or swapping
            // them, in only one of the containers would change its levels.
            stereo.push_back(sample / 32768.0);
            stereo.push_back(sample / 65536.0);
        }
        struct pair {
            const char* name;
            int format;  // the WAV's subtype; the FLAC holds the same
            int channels;
        };
        for (const pair& formats :
             {pair{"16-bit mono", SF_FORMAT_PCM_16, 1}, pair{"24-bit stereo", SF_FORMAT_PCM_24, 2}}) {
            for (const char* container : {"wav", "flac"}) {
                const int major = std::string(container) == "wav" ? SF_FORMAT_WAV : SF_FORMAT_FLAC;
                // The same two names are written anew in every round, so both containers hold the
                // samples and format of the current one.
                const fs::path path = dir / (std::string("in.") + container);
                if (formats.channels == 1) audio_files::write_shorts(path, major | formats.format, 8000, 1, samples);
                else audio_files::write_doubles(path, major | formats.format, 8000, 2, stereo);
            }
            for (const char* method : {"classic", "tracked"}) {
                for (const char* jobs : {"1", "6"}) {
                    process_result wav = run_batch_tool({"-q", "-j", jobs, "-m", method, "-o", "w/", "in.wav"},
                                                        in_dir(dir.path()));
                    process_result flac = run_batch_tool({"-q", "-j", jobs, "-m", method, "-o", "f/", "in.flac"},
                                                         in_dir(dir.path()));
                    // Fatal, because after a failed run the folders could still hold the tables of
                    // the round before.
                    ASSERT_EQ(wav.status, 0) << wav.err;
                    ASSERT_EQ(flac.status, 0) << flac.err;
                    const std::string table = dir.read("w/in.csv");
                    // Two short or empty tables would be equal as well, so the length is checked
                    // first.
                    EXPECT_GT(count_lines(table), recording.fewest_rows) << recording.name << ", " << formats.name;
                    EXPECT_TRUE(table == dir.read("f/in.csv"))
                        << recording.name << ", " << formats.name << ", " << method << ", -j " << jobs;
                }
            }
        }
    }
}

// The first input's rows are written straight into the one table: when it
// fails after all of them were written (here its page cannot be), the table
// is as if it had not been given.
TEST(BatchReading, AFirstInputThatFailsLateLeavesNoRowsInTheOneTable) {
    scratch_dir dir;
    audio_files::write_shorts(dir / "bad.wav", audio_files::wav16, 16000, 1, utterance(16000, 4.0, 3));
    audio_files::write_shorts(dir / "good.wav", audio_files::wav16, 16000, 1, utterance(16000, 2.0));
    // A folder stands where the page of bad.wav would go. Unlike a missing permission, this stops
    // the page even when the tests run as root.
    fs::create_directories(dir / "pages/bad-001.png");
    // The reference: the table that good.wav gives as the only input, header included.
    process_result alone = run_batch_tool({"-q", "-o", "alone.csv", "good.wav"}, in_dir(dir.path()));
    ASSERT_EQ(alone.status, 0) << alone.err;
    // With four jobs good.wav can be finished before bad.wav has failed; its rows must still
    // follow the header directly.
    for (const char* jobs : {"1", "4"}) {
        process_result both = run_batch_tool(
            {"-q", "-j", jobs, "--pages", "pages", "-o", "both.csv", "bad.wav", "good.wav"}, in_dir(dir.path()));
        EXPECT_EQ(both.status, 1);
        EXPECT_TRUE(both.err.starts_with("velmarn-batch: bad.wav: ")) << both.err;
        // The rows of bad.wav have to be taken back out while the one header stays in place.
        EXPECT_TRUE(dir.read("both.csv") == dir.read("alone.csv"));
        // The failure of one page must not keep the next input from getting its own.
        EXPECT_TRUE(dir.exists("pages/good-001.png"));
    }
}
