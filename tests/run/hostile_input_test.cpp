// Whatever files it is handed, the program either runs or says why not: one
// table of hostile inputs, each with the message, the status and the listing
// it leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/listing_text.hpp"
#include "support/process.hpp"

namespace {

// At 10000 Hz, 10 ms is a frame of 100 samples and 40 ms a window of 400. The cases that spoil the
// speech share this text, so the condition file cannot be what decides their result.
const std::string good_conditions = "f=10000\nmin=80\nmax=500\nframe=10\nwindow=40\ndots=2\nv=0.8\nampl=0\norder=12\n";

// Holds 32767 for period / 2 samples, then -32768 for as long: period 80 gives 40 up and 40 down,
// which is 125 Hz at 10000 Hz. The period must be at least 2, since its half is the divisor.
std::vector<std::int16_t> square_wave(std::size_t count, int period) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = (i / (period / 2)) % 2 ? -32768 : 32767;
    return samples;
}

// How far the run got, as out.txt shows it: never created, created but without a byte, no rows
// counted, or more than 90 rows.
enum class left { nothing, empty, header, rows };

// The bracketed markers in speech (dir, fifo, unreadable) choose how the data file is made and are
// not written as bytes. An empty message means the run must print nothing to standard output.
struct hostile_case {
    const char* what;
    std::string speech;      // bytes of the data file, unless special
    std::string conditions;  // bytes of the condition file
    std::string message;
    int status;
    left listing;
};

}  // namespace

TEST(HostileInput, EachSaysWhyOrRuns) {
    const std::string one_second = sample_bytes(std::vector<std::int16_t>(10000, 1200));
    const std::string comments(20, '/');
    // The number in a message is that of the offending entry: frame is #4, window #5, v #7. The
    // 0x1a literal is closed before "frame" because a hex escape would otherwise take the f as
    // another digit.
    const hostile_case cases[] = {
        {"directory as data file", "<dir>", good_conditions, "** Error to open data **", 1, left::nothing},
        {"unreadable data file", "<unreadable>", good_conditions, "** Error to open data **", 1, left::nothing},
        {"FIFO as data file", "<fifo>", good_conditions, "** Error to open data **", 1, left::nothing},
        {"condition file of NUL bytes", one_second, std::string(64, '\0'), "** Illegal file data #1 **", 1, left::empty},
        {"one enormous line", one_second, std::string(1 << 20, 'x'), "** Illegal file data #1 **", 1, left::empty},
        {"only comments", one_second, "/ one\n/ two\n/" + comments + "\n", "** Not enough data in file **", 1,
         left::empty},
        {"CR-only line ends: one long line", one_second,
         "f=10000\rmin=80\rmax=500\rframe=10\rwindow=40\r", "** Not enough data in file **", 1, left::empty},
        {"Ctrl-Z in the middle", one_second, "f=10000\nmin=80\nmax=500\n\x1a" "frame=10\nwindow=40\n",
         "** Not enough data in file **", 1, left::empty},
        {"40 digits", one_second, "f=1234567890123456789012345678901234567890\n", "** Illegal file data #1 **", 1,
         left::empty},
        {"1e999 ms", one_second, "f=10000\nmin=80\nmax=500\nframe=1e999\nwindow=40\n",
         "** Illegal file data #4 **", 1, left::empty},
        {"nan ms", one_second, "f=10000\nmin=80\nmax=500\nframe=10\nwindow=nan\n", "** Illegal file data #5 **", 1,
         left::empty},
        {"1e999 threshold", one_second, "f=10000\nmin=80\nmax=500\nframe=10\nwindow=40\ndots=2\nv=1e999\n",
         "** Illegal file data #7 **", 1, left::empty},
        {"nan threshold reads 0", one_second, "f=10000\nmin=80\nmax=500\nframe=10\nwindow=40\ndots=2\nv=nan\n", "",
         0, left::rows},
        {"speech of one byte", "\x7f", good_conditions, "", 0, left::header},
        {"speech of odd length", one_second + "\x01", good_conditions, "", 0, left::rows},
        {"all -32768", sample_bytes(std::vector<std::int16_t>(10000, -32768)), good_conditions, "", 0, left::rows},
        {"full-scale square wave", sample_bytes(square_wave(10000, 80)), good_conditions, "", 0, left::rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so a listing left by the one before cannot pass for this
        // one's.
        scratch_dir dir;
        // Newlines typed ahead answer the key wait after a page; one second of speech fills only
        // one.
        process_options options = in_dir(dir.path(), std::string(8, '\n'));
        if (c.speech == "<dir>") {
            std::filesystem::create_directory(dir / "data");
        } else if (c.speech == "<fifo>") {
            // Nobody opens the other end, so a plain blocking open for reading would wait for ever
            // instead of giving the expected message.
            ASSERT_EQ(mkfifo((dir / "data").c_str(), 0666), 0);
        } else if (c.speech == "<unreadable>") {
            // Permission bits do not stop root, so under root this case needs a run as another
            // user, and that user must be able to reach the folder.
            if (geteuid() == 0 && !reachable_by_others(dir.path())) {
                std::printf("skipped: the scratch folder %s cannot be reached as nobody\n", dir.path().c_str());
                continue;
            }
            dir.write("data", one_second);
            // The bits go only after the bytes are written; the other way round an ordinary user
            // could not fill the file.
            std::filesystem::permissions(dir / "data", std::filesystem::perms::none);
            // With the folder open to all, the missing read permission on the data file is what
            // stops the run.
            std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
            options.unprivileged = true;
        } else {
            dir.write("data", c.speech);
        }
        dir.write("c.cfg", c.conditions);
        if (options.unprivileged) std::filesystem::permissions(dir / "c.cfg", std::filesystem::perms::all);

        auto result = run_velmarn({"data", "c.cfg", "out.txt"}, options);
        EXPECT_EQ(result.out, c.message);
        EXPECT_EQ(result.status, c.status);
        switch (c.listing) {
            case left::nothing: EXPECT_FALSE(dir.exists("out.txt")); break;
            case left::empty: EXPECT_EQ(dir.read("out.txt"), ""); break;
            case left::header: EXPECT_EQ(listing_row_count(dir.read("out.txt")), 0u); break;
            // The one-second inputs make 100 frames; with one short read more and a lead-in of 2
            // that is 99 rows, comfortably above the bound.
            case left::rows: EXPECT_GT(listing_row_count(dir.read("out.txt")), 90u); break;
        }
    }
}

// Opening /dev/full succeeds and writing to it fails with "no space left", so this reaches the
// write message and not the open one.
TEST(HostileInput, FullDiskAsTheResultFile) {
    scratch_dir dir;
    dir.write("data", sample_bytes(std::vector<std::int16_t>(100000, 900)));
    dir.write("c.cfg", good_conditions);
    auto result = run_velmarn({"data", "c.cfg", "/dev/full"}, in_dir(dir.path()));
    EXPECT_EQ(result.out, "** Error to write /dev/full **");
    EXPECT_EQ(result.status, 1);
}
