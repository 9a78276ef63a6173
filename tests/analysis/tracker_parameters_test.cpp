// The table of the tracked method's parameters: every field once, its
// default in range, set_tracker_parameter's refusals, which the batch's
// options and the Python module pass on, and the documentation's rows.
#include "analysis/tracker_parameters.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Holds the parameter table, the tracker_parameters record, the setter and the documentation page
// to one another. An entry reaches its field through one of two member pointers, real or whole,
// and the tests read fields back through the entry. The setter answers with text: an empty string
// means the value was stored, otherwise the text is the refusal and the field keeps what it had.
// Defaults come from a default-constructed record, so changing one there also calls for an edit of
// docs/tracked-method.md, which the last test reads.
TEST(TrackerParameterTable, NamesEveryFieldOnceWithItsDefaultInRange) {
    std::set<std::string> names;
    std::set<const void*> fields;
    const tracker_parameters defaults;
    for (const tracker_parameter& p : tracker_parameter_table()) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        // Exactly one of the two member pointers is set. The check is fatal because the next line
        // goes through whole whenever real is null.
        ASSERT_NE(p.real == nullptr, p.whole == nullptr) << p.name;
        // The address inside the one defaults object identifies the field whichever pointer names
        // it; the cast gives both arms a common type.
        const void* field = p.real ? static_cast<const void*>(&(defaults.*p.real)) : &(defaults.*p.whole);
        EXPECT_TRUE(fields.insert(field).second) << p.name << " names a field another entry names";
        const double value = tracker_parameter_default(p);
        EXPECT_GE(value, p.lowest) << p.name;
        EXPECT_LE(value, p.highest) << p.name;
        EXPECT_NE(std::string(p.meaning), "") << p.name;
        // Compares addresses, so the lookup has to return the table's own entry and not a copy; p
        // is a reference for the same reason.
        EXPECT_EQ(find_tracker_parameter(p.name), &p);
    }
    // Every field of the record is in the table: the record holds nothing else.
    EXPECT_EQ(sizeof(tracker_parameters), fields.size() * sizeof(float));
    // The sum above counts each field as one float, which is right for the int fields only while
    // the two types are equally large.
    static_assert(sizeof(float) == sizeof(int));
    EXPECT_EQ(find_tracker_parameter("no_such_parameter"), nullptr);
}

TEST(TrackerParameterTable, UsersTuneTheThresholdAndTheJumpCost) {
    std::set<std::string> options;
    for (const tracker_parameter& p : tracker_parameter_table())
        if (p.user_option) options.insert(p.name);
    // The whole set is compared, so marking a further entry as a user option fails here until its
    // name is added.
    EXPECT_EQ(options, (std::set<std::string>{"voicing_threshold", "octave_jump_cost"}));
    EXPECT_EQ(tracker_parameter_range(*find_tracker_parameter("voicing_threshold")), "0 to 1");
    EXPECT_EQ(tracker_parameter_range(*find_tracker_parameter("octave_jump_cost")), "0 to 10");
    // 0.3f and not 0.3: the float nearest to 0.3, widened to double, differs from the double 0.3.
    // For 0.5, exact in both, the suffix makes no difference.
    EXPECT_EQ(tracker_parameter_default(*find_tracker_parameter("voicing_threshold")), 0.3f);
    EXPECT_EQ(tracker_parameter_default(*find_tracker_parameter("octave_jump_cost")), 0.5f);
}

TEST(TrackerParameterTable, SetsAdmittedValuesAndRefusesOthersUnchanged) {
    struct case_ {
        const char* name;
        const char* text;
        const char* refusal;   // "" when set
    };
    // Both ends of a range are admitted. Values past them, nan, empty text, trailing characters
    // and a fraction for a whole parameter get the same range text; only an unknown name is
    // refused in other words.
    const case_ cases[] = {
        {"voicing_threshold", "0", ""},
        {"voicing_threshold", "1", ""},
        {"voicing_threshold", "0.25", ""},
        {"voicing_threshold", "1.0001", "takes 0 to 1"},
        {"voicing_threshold", "-0.1", "takes 0 to 1"},
        {"voicing_threshold", "nan", "takes 0 to 1"},
        {"voicing_threshold", "", "takes 0 to 1"},
        {"voicing_threshold", "0.3x", "takes 0 to 1"},
        {"octave_jump_cost", "10", ""},
        {"octave_jump_cost", "10.5", "takes 0 to 10"},
        {"edge_frames", "4", ""},
        {"edge_frames", "5", "takes 0 to 4"},
        {"edge_frames", "1.5", "takes 0 to 4"},
        {"level_lookahead_frames", "64", ""},
        {"level_lookahead_frames", "65", "takes 0 to 64"},
        {"k1_weight", "0", "is no parameter of the tracked method"},
    };
    for (const case_& c : cases) {
        // A fresh record for each case, so that a refused value shows as a field still at its
        // default.
        tracker_parameters p;
        const std::string refused = set_tracker_parameter(p, c.name, std::string(c.text));
        EXPECT_EQ(refused, c.refusal) << c.name << " = '" << c.text << "'";
        const tracker_parameter* entry = find_tracker_parameter(c.name);
        if (!entry) continue;
        // Comparing with stod's double is exact because the admitted texts, such as 0.25 and 64,
        // are exact as floats; an admitted 0.3 would fail here.
        if (refused.empty()) EXPECT_EQ(tracker_parameter_value(*entry, p), std::stod(c.text)) << c.name;
        else EXPECT_EQ(tracker_parameter_value(*entry, p), tracker_parameter_default(*entry)) << c.name;
    }
    // The value form refuses alike.
    tracker_parameters p;
    // 2.5 lies within 0 to 4 and is refused for not being whole.
    EXPECT_EQ(set_tracker_parameter(p, "contour_frames", 2.5), "takes 0 to 4");
    EXPECT_EQ(set_tracker_parameter(p, "contour_frames", 3.0), "");
    EXPECT_EQ(p.contour_frames, 3);
}

// The documentation's tables of the parameters are the table's: every
// parameter has its row, with its default as the code has it.
TEST(TrackerParameterTable, TheDocumentationListsEveryParameterWithItsDefault) {
    std::ifstream page(std::string(VELMARN_SOURCE_DIR) + "/docs/tracked-method.md");
    ASSERT_TRUE(page) << "docs/tracked-method.md";
    std::map<std::string, std::vector<std::string>> rows;  // name -> the row's cells after it
    for (std::string line; std::getline(page, line);) {
        if (!line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        // Dropping the leading bar makes the name the first cell. A closing bar adds none, since
        // getline finds nothing after it: "| `a` | 0.3 | text |" gives three cells.
        std::stringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            const auto first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
            // A blank cell has no first character to cut from, and substr would throw at npos. It
            // is kept as an empty cell so that the later ones keep their places.
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        // Takes off the backticks around the name.
        const std::string name = cells.front().substr(1, cells.front().size() - 2);
        rows[name] = std::vector<std::string>(cells.begin() + 1, cells.end());
    }
    for (const tracker_parameter& p : tracker_parameter_table()) {
        ASSERT_TRUE(rows.count(p.name)) << p.name << " has no row in docs/tracked-method.md";
        const std::vector<std::string>& cells = rows[p.name];
        // A user option's row names the option first.
        const std::size_t at = p.user_option ? 1 : 0;
        ASSERT_GT(cells.size(), at) << p.name;
        char text[32];
        // Back to float before printing: to_chars then gives the shortest text that reads back as
        // the same float, 0.3, where the widened double would print many more digits.
        const float value = static_cast<float>(tracker_parameter_default(p));
        // to_chars writes no terminating null, so the text ends at the pointer it returns.
        const auto end = p.real ? std::to_chars(text, text + sizeof text, value).ptr
                                : std::to_chars(text, text + sizeof text, static_cast<int>(value)).ptr;
        EXPECT_EQ(cells[at], std::string(text, end)) << p.name;
    }
}
