// The names of a folder of tables, from the inputs as given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/table_paths.hpp"

namespace {

// Stands for the working directory in every call below, so relative inputs resolve alike wherever
// the test is started. With it a/x.wav is /home/u/work/a/x.wav; beside /home/u/b.wav the deepest
// common folder is /home/u, which gives work/a/x and b.
constexpr char here[] = "/home/u/work";

table_path_input named(const char* path) { return {path, "", ""}; }
// The folder is the one the path was found through, spelled as the user gave it: its own last name
// starts the table's name, unless it is written as . or .. and so has none to give.
table_path_input under(const char* path, const char* folder) { return {path, folder, ""}; }

TEST(TablePaths, NamesReadAsTheInputsWereGiven) {
    const struct {
        const char* what;
        std::vector<table_path_input> inputs;
        std::string base;
        // In the order of the inputs. Only the last extension goes, so y.tar.gz becomes y.tar, and
        // it stays on just those names that would otherwise be equal: x.wav and x.flac keep theirs
        // while y.tar beside them does not.
        std::vector<std::string> names;
    } cases[] = {
        {"a folder under its own name",
         {under("/data/corpus/sub/x.wav", "/data/corpus"), under("/data/corpus/y.flac", "/data/corpus/")}, "",
         {"corpus/sub/x", "corpus/y"}},
        {"relative folders", {under("../rec/a.wav", "../rec"), under("./samples//b.wav", "./samples/")}, "",
         {"rec/a", "samples/b"}},
        {"a folder written as . or ..: its contents", {under("./a/x.wav", "."), under("../y.wav", "../")}, "",
         {"a/x", "y"}},
        {"one file: its name alone", {named("/very/deep/path/x.wav")}, "", {"x"}},
        {"files below their deepest common folder",
         {named("/d/a/x.wav"), named("/d/a/b/y.wav"), named("/d/c/z.wav")}, "", {"a/x", "a/b/y", "c/z"}},
        {"relative and absolute files together", {named("a/x.wav"), named("/home/u/b.wav")}, "", {"work/a/x", "b"}},
        {"files with .. in their paths", {named("../../x.wav"), named("../y.wav")}, "", {"x", "u/y"}},
        {"a base folder for all", {named("/d/a/x.wav"), under("/d/f/y.wav", "/d/f")}, "/d", {"a/x", "f/y"}},
        {"a relative base", {named("sub/x.wav")}, ".", {"sub/x"}},
        {"extensions kept where the names would meet", {named("a/x.wav"), named("a/x.flac"), named("a/y.tar.gz")},
         "", {"x.wav", "x.flac", "y.tar"}},
        {"a name without an extension, and a hidden one", {named("d/noext"), named("d/.hidden")}, "",
         {"noext", ".hidden"}},
        {"standard input's fixed name beside files", {{"-", "", "stdin"}, named("/d/x.wav")}, "", {"stdin", "x"}},
    };
    for (const auto& c : cases) {
        const table_paths got = name_tables(c.inputs, c.base, here);
        EXPECT_EQ(got.fault, "") << c.what;
        EXPECT_EQ(got.names, c.names) << c.what;
    }
}

// Keeping the extension cannot part these two: both folders are called corpus and both files
// x.wav, so the message shows the name with its extension still on.
TEST(TablePaths, RefusesNamesThatMeetAndInputsOutsideTheBase) {
    const table_paths same =
        name_tables({under("/d1/corpus/x.wav", "/d1/corpus"), under("/d2/corpus/x.wav", "/d2/corpus")}, "", here);
    EXPECT_EQ(same.fault, "/d1/corpus/x.wav and /d2/corpus/x.wav would have the same table corpus/x.wav");
    EXPECT_TRUE(same.names.empty());
    // One input outside the base is enough to refuse the whole call, although /d/a/x.wav alone
    // would be named a/x.
    const table_paths outside = name_tables({named("/d/a/x.wav"), named("/e/y.wav")}, "/d", here);
    EXPECT_EQ(outside.fault, "/e/y.wav is not inside /d");
    // The base itself counts as outside, since taking /d off /d leaves nothing to name a table by.
    const table_paths at_base = name_tables({named("/d")}, "/d", here);
    EXPECT_EQ(at_base.fault, "/d is not inside /d");
}

}  // namespace
