// Inputs as users hand them over: audio on a pipe, a FIFO, process
// substitution, every compressed format; and where the tables of folders
// and files go. Each run is a shell command line as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "batch/batch_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// A command line run by bash in dir, with $VB the batch tool.
process_result shell(const scratch_dir& dir, const std::string& command) {
    // Relative paths in the command resolve in the scratch folder. The shell is bash and not sh
    // because some commands use process substitution, and the time limit bounds a run that would
    // wait on a FIFO with no partner.
    process_options options = in_dir(dir.path());
    // Commands expand $VB without quotes, so the binary's path must hold no spaces.
    options.environment.push_back(std::string("VB=") + VELMARN_BATCH_BINARY);
    options.timeout_seconds = 60;
    return run_process("/bin/bash", {"bash", "-c", command}, options);
}

// A table's rows without the file column.
std::string without_file_column(const std::string& table) {
    std::string rows;
    // Cuts through the first comma, in the header as in the rows, so the file name itself must
    // hold no comma. A line without a comma stays whole, as npos + 1 wraps to 0.
    for (const std::string& line : lines_of(table)) rows += line.substr(line.find(',') + 1) + "\n";
    return rows;
}

bool have_sox() { return std::system("command -v sox >/dev/null 2>&1 && command -v opusenc >/dev/null 2>&1") == 0; }

TEST(BatchStreams, AudioOnAPipeAFifoOrStandardInputGivesTheFilesRows) {
    scratch_dir dir;
    audio_files::write_shorts(dir / "x.wav", audio_files::wav16, 16000, 1, utterance(16000, 1.5, 7));
    audio_files::write_shorts(dir / "x.flac", audio_files::flac16, 22050, 1, utterance(22050, 1.5, 7));
    // Without -o the table goes to standard output; these two runs are what the piped forms are
    // compared with.
    const process_result wav = shell(dir, "$VB -q x.wav");
    const process_result flac = shell(dir, "$VB -q x.flac");
    ASSERT_EQ(wav.status, 0) << wav.err;
    ASSERT_EQ(flac.status, 0) << flac.err;
    // --name gives standard input the file's name, so the bytes are the file's.
    EXPECT_EQ(shell(dir, "cat x.wav | $VB -q --name x.wav - -o -").out, wav.out);
    EXPECT_EQ(shell(dir, "cat x.flac | $VB -q --name x.flac -").out, flac.out);
    EXPECT_EQ(shell(dir, "$VB -q --name x.flac - < x.flac").out, flac.out);
    const struct {
        const char* command;
        const std::string& file;
        const char* first_column;
    } cases[] = {
        {"cat x.wav | $VB -q -", wav.out, "-"},
        {"cat x.flac | $VB -q /dev/stdin", flac.out, "/dev/stdin"},
        {"$VB -q <(cat x.flac)", flac.out, "/dev/fd/"},
        // The default gate is relative: the FIFO is read once all the same.
        {"mkfifo f && { cat x.flac > f & } && $VB -q f", flac.out, "f"},
        {"mkfifo g && { cat x.wav > g & } && $VB -q g -o -", wav.out, "g"},
    };
    for (const auto& c : cases) {
        const process_result run = shell(dir, c.command);
        EXPECT_EQ(run.status, 0) << c.command << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.command;
        // The file column shows the name the input was given by and so differs from the direct
        // run; the other cells must match.
        EXPECT_EQ(without_file_column(run.out), without_file_column(c.file)) << c.command;
        // The first line is the column header; the next check needs a data row at index 1.
        ASSERT_GT(lines_of(run.out).size(), 1u) << c.command;
        // A prefix, because the shell picks the number in /dev/fd/63 and the like.
        EXPECT_TRUE(lines_of(run.out)[1].starts_with(c.first_column)) << c.command;
    }
    // Standard input's table in a folder is stdin, or its --name.
    ASSERT_EQ(shell(dir, "cat x.wav | $VB -q -o out/ - && cat x.wav | $VB -q --name take1.wav -o out/ -").status, 0);
    EXPECT_EQ(without_file_column("x," + dir.read("out/stdin.csv")), without_file_column("x," + dir.read("out/take1.csv")));
    const process_result nothing = shell(dir, "$VB -q - < /dev/null");
    // Status 1 stands for an input that failed, as against 2 for a refused command line in the
    // collision test below.
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, "velmarn-batch: -: empty file\n");
}

TEST(BatchStreams, CompressedRecordingsTakeTheDecodedLength) {
    if (!have_sox()) GTEST_SKIP() << "needs sox (with MP3) and opusenc";
    scratch_dir dir;
    audio_files::write_shorts(dir / "x.wav", audio_files::wav16, 16000, 1, utterance(16000, 3.0, 5));
    // Six MP3 files and five others make eleven inputs. Each pass exits on failure because a
    // loop's status is only that of its last command. o.wav is removed since it would want the
    // same table as o.opus, and x.wav stays outside the folder in.
    const std::string make =
        "mkdir in && cd in && for r in 8000 22050 44100; do for b in 32 128; do "
        "sox ../x.wav -r $r -C $b m_${r}_$b.mp3 || exit 1; done; done && "
        "sox ../x.wav v.ogg && sox ../x.wav f.flac && sox ../x.wav -t sph s.sph && sox ../x.wav S.NIST && "
        "sox ../x.wav -r 48000 o.wav && opusenc --quiet o.wav o.opus && rm o.wav";
    ASSERT_EQ(shell(dir, make).status, 0);
    const process_result run = shell(dir, "$VB -q -o out/ in");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::size_t rows = lines_of(shell(dir, "$VB -q x.wav").out).size();
    std::vector<std::string> tables;
    for (const auto& entry : fs::directory_iterator(dir / "out/in")) {
        tables.push_back(entry.path().filename().string());
        // An encoder's delay and padding add frames; a decoder's shortfall
        // against the header's estimate takes none away.
        const std::size_t got = lines_of(dir.read("out/in/" + tables.back())).size();
        EXPECT_GE(got, rows) << tables.back();
        // 25 more rows are 250 ms at the default 10 ms frame.
        EXPECT_LE(got, rows + 25) << tables.back();
    }
    // Folder iteration has no set order. Sorting by bytes puts S.csv before the small letters and
    // m_8000 behind m_44100.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"S.csv", "f.csv", "m_22050_128.csv", "m_22050_32.csv",
                                                "m_44100_128.csv", "m_44100_32.csv", "m_8000_128.csv",
                                                "m_8000_32.csv", "o.csv", "s.csv", "v.csv"}));
}

TEST(BatchTablePaths, FoldersUnderTheirNamesFilesBelowTheirCommonFolder) {
    scratch_dir dir;
    for (const char* name : {"data/corpus/sub/x.wav", "data/corpus/y.wav", "data/other/z.wav", "elsewhere/corpus/x.wav"}) {
        fs::create_directories((dir / name).parent_path());
        audio_files::write_shorts(dir / name, audio_files::wav16, 16000, 1, utterance(16000, 0.3, 2));
    }
    const std::string absolute = (dir / "data/corpus").string();
    // For corpus/sub/x.wav and other/z.wav below data the common folder is data, which gives
    // corpus/sub/x.csv and other/z.csv. Shard 2/2 holds only z.wav but still writes other/z.csv:
    // the common folder is that of the whole list, so the shards of one batch agree on the names.
    const struct {
        std::string command;
        std::vector<std::string> tables;
    } cases[] = {
        {"$VB -q -o out/ " + absolute, {"corpus/sub/x.csv", "corpus/y.csv"}},
        {"cd data/other && $VB -q -o ../../out/ ../corpus", {"corpus/sub/x.csv", "corpus/y.csv"}},
        {"cd data/corpus && $VB -q -o ../../out/ .", {"sub/x.csv", "y.csv"}},
        {"$VB -q -o out/ data/corpus/sub/x.wav " + (dir / "data/other/z.wav").string(),
         {"corpus/sub/x.csv", "other/z.csv"}},
        {"printf 'data/corpus/y.wav\\ndata/other/z.wav\\n' | $VB -q -o out/ @-", {"corpus/y.csv", "other/z.csv"}},
        {"$VB -q -o out/ --relative-to . data/corpus/y.wav data/other", {"data/corpus/y.csv", "data/other/z.csv"}},
        {"$VB -q -o out/ --shard 2/2 data/corpus/sub/x.wav data/other/z.wav", {"other/z.csv"}},
    };
    for (const auto& c : cases) {
        // Tables of the case before would otherwise be found and counted in this one.
        fs::remove_all(dir / "out");
        const process_result run = shell(dir, c.command);
        EXPECT_EQ(run.status, 0) << c.command << ": " << run.err;
        std::vector<std::string> tables;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "out"))
            if (entry.is_regular_file()) tables.push_back(fs::relative(entry.path(), dir / "out").string());
        std::sort(tables.begin(), tables.end());
        EXPECT_EQ(tables, c.tables) << c.command;
    }
}

TEST(BatchTablePaths, CollisionsAndUnusableFoldersAreRefusedBeforeAnyWork) {
    scratch_dir dir;
    for (const char* name : {"a/corpus/x.wav", "b/corpus/x.wav"}) {
        fs::create_directories((dir / name).parent_path());
        audio_files::write_shorts(dir / name, audio_files::wav16, 16000, 1, utterance(16000, 0.3, 2));
    }
    // An ordinary file where a folder is needed makes creating plain/tables/ fail.
    dir.write("plain", "a file");
    const struct {
        const char* command;
        std::string message;
    } cases[] = {
        {"$VB -o out/ a/corpus b/corpus",
         "a/corpus/x.wav and b/corpus/x.wav would have the same table corpus/x.wav"},
        {"$VB -o out/ --relative-to a a/corpus/x.wav b/corpus/x.wav", "b/corpus/x.wav is not inside a"},
        {"$VB -o plain/tables/ a/corpus", "cannot write tables in the folder plain/tables/: Not a directory"},
    };
    for (const auto& c : cases) {
        const process_result run = shell(dir, c.command);
        EXPECT_EQ(run.status, 2) << c.command;
        // The whole text is compared and -q is not given, so this also shows that no progress or
        // summary line was printed before the refusal.
        EXPECT_EQ(run.err, "velmarn-batch: " + c.message + "\nTry 'velmarn-batch --help'.\n") << c.command;
        EXPECT_EQ(run.out, "");
        // With --relative-to a the first input alone has a valid table, corpus/x.csv; one bad
        // input must refuse the batch before that is written.
        EXPECT_FALSE(dir.exists("out/corpus")) << c.command;
    }
}

TEST(BatchMessages, RawWarnsOfAudioFilesAndSkippedTablesAreCounted) {
    scratch_dir dir;
    audio_files::write_shorts(dir / "x.wav", audio_files::wav16, 16000, 1, utterance(16000, 0.3, 2));
    // -q does not silence this warning, and the run still succeeds.
    const process_result raw = shell(dir, "$VB -q --raw 16000 x.wav");
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.err, "velmarn-batch: x.wav begins like a WAV file; --raw reads it as headerless 16-bit samples "
                       "all the same\n");
    const process_result first = shell(dir, "$VB --skip-existing -o out/ x.wav");
    // The second run finds out/x.csv from the first and skips it, yet still counts it as a file.
    const process_result again = shell(dir, "$VB --skip-existing -o out/ x.wav");
    // 0.3 s of audio shows as 0:00:00.
    EXPECT_TRUE(first.err.starts_with("velmarn-batch: 1 files, 0:00:00 of audio, 0 failed, ")) << first.err;
    EXPECT_TRUE(again.err.starts_with("velmarn-batch: 1 files, 0:00:00 of audio, 0 failed, 1 skipped, "))
        << again.err;
}

}  // namespace
