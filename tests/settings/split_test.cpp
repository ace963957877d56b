// Splitting the process command-line text into arguments.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/command_line.h"
#include "settings/settings.h"

namespace {

// Copies the items into strings before the release, after which the pointers are no longer usable.
// The result lacks the program name, since splitting does not return it.
std::vector<std::string> split(const std::string& text) {
    CommandLineArguments arguments = splitCommandLine(text.c_str());
    std::vector<std::string> items;
    for (int32_t i = 0; i < arguments.count; i++) {
        items.push_back(arguments.items[i]);
    }
    releaseCommandLine(arguments);
    return items;
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

// Codes 1 to 32 separate items outside quotes, a single quote character switches quoting on or
// off, and two in a row vanish without switching. In """a b" the first two are such a pair, the
// third switches quoting on so that the blank is kept, and the last switches it off, giving one
// item, a b. A backslash does not protect a quote: \"d e" gives \d e.
TEST(SplitCommandLine, FollowsTheQuoteRules) {
    const SplitCase cases[] = {
        {"empty text", "", {}},
        {"program name only", "prog", {}},
        {"separators around the name", " \t prog \t ", {}},
        {"quoted name with a blank", "\"my prog\" a", {"a"}},
        {"empty name", "\"\" a", {"a"}},
        {"runs of separators", "prog  a \t\r\n b", {"a", "b"}},
        {"codes 1 and 31 separate", std::string("prog a\x01") + "b\x1f" + "c", {"a", "b", "c"}},
        {"codes 33 and 127 do not",
         "prog a!b\x7f"
         "c",
         {"a!b\x7f"
          "c"}},
        {"bytes from 128 up belong to the argument", "prog \xe9t\xe9 \xa0", {"\xe9t\xe9", "\xa0"}},
        {"quotes keep blanks and tabs", "prog \"a b\tc\"", {"a b\tc"}},
        {"quotes inside an argument", "prog a\"b c\"d", {"ab cd"}},
        {"empty argument", "prog \"\"", {""}},
        {"empty arguments between others", "prog a \"\" \"\" b", {"a", "", "", "b"}},
        {"a pair does not switch", "prog a\"\"b c", {"ab", "c"}},
        {"a pair inside quotes does not switch", "prog \"a\"\"b c\"", {"ab c"}},
        {"a pair, then a switch", "prog \"\"\"a b\"", {"a b"}},
        {"an open quote runs to the end", "prog \"a b", {"a b"}},
        {"single quotes and backslashes are plain",
         "prog 'a b' c\\ \\\"d e\"",
         {"'a", "b'", "c\\", "\\d e"}},
    };
    for (const SplitCase& c : cases) {
        // The comparison covers the number of items too, so a lost or an extra empty argument
        // fails the row.
        EXPECT_EQ(split(c.text), c.expected) << c.name;
    }
}

} // namespace
