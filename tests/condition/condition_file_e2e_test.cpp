// The condition file read by the real program: each fault's message, status
// 1 and a result file left empty; an accepted file lets the run go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"

using namespace std::string_literals;

namespace {

// Exactly the five required items behind a comment, so lines appended to it begin at item 6.
const std::string required = "/ conditions\nfreq=10000 Hz\nmin=80\nmax=400\nframe=10 ms\nwindow=40 ms\n";

struct fault_case {
    const char* name;
    std::string file_name;   // the condition file named on the command line
    bool present;            // whether it exists
    std::string text;
    // Compared with the program's whole standard output, so anything printed besides it fails the
    // case.
    std::string message;
};

}  // namespace

TEST(ConditionFileRun, FaultsEndTheRunWithTheirMessage) {
    // 104 characters, to show that the name is neither cut in the message nor when the file is
    // opened.
    const std::string long_name = std::string(100, 'c') + ".cfg";
    // The literal is split behind \x1a because a hexadecimal escape takes every hex digit that
    // follows, and the c of c=400 is one. The NUL case needs the s suffix, as a plain literal
    // would end at its first NUL; its first line has an equals sign but no number, so item 1 fails
    // before the good lines are reached.
    const fault_case cases[] = {
        {"missing file", "missing.cfg", false, "", "** Error to open configuration file:missing.cfg **"},
        {"missing file with a long name", long_name, false, "",
         "** Error to open configuration file:" + long_name + " **"},
        {"a directory", "folder", false, "", "** Error to open configuration file:folder **"},
        {"long name used whole", long_name, true, "freq=6399\n", "** Illegal file data #1 **"},
        {"empty file", "c.cfg", true, "", "** Not enough data in file **"},
        {"blank last line for a required item", "c.cfg", true, "freq=10000\nmin=80\nmax=400\nframe=10\n\n",
         "** Not enough data in file **"},
        {"max equal to min", "c.cfg", true, "a=10000\nb=200\nc=200\nd=10\ne=40\n", "** Illegal file data #3 **"},
        {"NUL bytes", "c.cfg", true, "\0\0\0=\0\n"s + required, "** Illegal file data #1 **"},
        {"huge single line", "c.cfg", true, "freq=10000" + std::string(200000, '#') + "\n",
         "** Illegal file data #2 **"},
        {"CR-only line ends", "c.cfg", true, "a=10000\rb=80\rc=400\rd=10\re=40\r", "** Not enough data in file **"},
        {"Ctrl-Z in the middle", "c.cfg", true, "a=10000\nb=80\n\x1a" "c=400\nd=10\ne=40\n",
         "** Not enough data in file **"},
        {"40-digit number", "c.cfg", true, "a=1000000000000000000000000000000000010000\n",
         "** Illegal file data #1 **"},
        {"16-bit wrap of the sample frequency", "c.cfg", true, "a=75536\n", "** Illegal file data #1 **"},
        {"frame 1e999", "c.cfg", true, "a=10000\nb=80\nc=400\nd=1e999\ne=40\n", "** Illegal file data #4 **"},
        {"frame nan", "c.cfg", true, "a=10000\nb=80\nc=400\nd=nan\ne=40\n", "** Illegal file data #4 **"},
        {"voiced 1e999", "c.cfg", true, required + "dots=2\nvoiced=1e999\n", "** Illegal file data #7 **"},
        {"order 15", "c.cfg", true, required + "dots=2\nvoiced=0.8\nampl=0\norder=15\n",
         "** Illegal file data #9 **"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case: file names repeat, and the long name must be missing in
        // one case and present in another.
        scratch_dir dir;
        // The sample file exists in every case, so only the condition file can stop the run.
        dir.write("s.raw", sample_bytes({100}));
        if (c.present) dir.write(c.file_name, c.text);
        // On Linux a directory can be opened for reading and fails only at the first read, yet the
        // expected message is the one for a file that does not open.
        std::filesystem::create_directory(dir / "folder");
        auto result = run_velmarn({"s.raw", c.file_name, "out.txt"}, in_dir(dir.path()));
        EXPECT_EQ(result.out, c.message);
        EXPECT_EQ(result.status, 1);
        // Checked before the read, so a result file that was never created is told apart from an
        // empty one.
        ASSERT_TRUE(dir.exists("out.txt"));
        EXPECT_EQ(dir.read("out.txt"), "");
    }
}

TEST(ConditionFileRun, AcceptedFileReachesTheListing) {
    scratch_dir dir;
    dir.write("s.raw", sample_bytes({100}));
    // CR LF line ends, a blank last line, and the optional items left to their defaults.
    std::string text;
    // Puts a CR in front of each line feed, giving the file CR LF line ends throughout.
    for (char c : required) {
        if (c == '\n') text += '\r';
        text += c;
    }
    // Blanks and a CR still make a blank line. Taken as item 6, it would hold no number and end
    // the run with a fault.
    dir.write("c.cfg", text + "  \r\n");
    auto result = run_velmarn({"s.raw", "c.cfg", "out.txt"}, in_dir(dir.path()));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    std::string listing = dir.read("out.txt");
    // Searched as one block, so the order and spacing of the lines count too. Lengths appear in
    // samples and milliseconds (400 samples at 10000 Hz are 40.0 ms), and the last three values
    // are defaults.
    EXPECT_NE(listing.find("    Sample Freq = 10000 Hz \n"
                           "    Min. Pitch  =  80 Hz \n"
                           "    Max. Pitch  = 400 Hz \n"
                           "    Frame Length= 100 (10.0 ms) \n"
                           "    WindowLength= 400 (40.0 ms) \n"
                           "    Voiced Thres=  0.80 \n"
                           "    Ampl. Thres = 0 \n"
                           "    LPC Order   = 10 \n"),
              std::string::npos)
        << listing;
}
