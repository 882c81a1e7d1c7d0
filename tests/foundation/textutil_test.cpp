// File-name extensions and IPv4 address text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/textutil.h"

namespace {

// Runs two text helpers over tables of inputs and wanted results. The extension lookup must return
// a pointer into the name it was given, not a copy, and the address check must answer 1 or 0. Both
// also have to accept null.
TEST(FilenameExt, PointsIntoName) {
    struct Case {
        const char *name;
        const char *want;
    };
    const std::vector<Case> cases = {
        {"pkg-1.0.zuk", "zuk"}, {".profile", ""}, {"README", ""},           {"a.b.c", "c"},
        {"name.", ""},          {".a.b", "b"},    {"dir.d/file", "d/file"}, {"", ""},
    };
    for (const auto &c : cases) {
        const std::string name = c.name;
        const char *ext = _get_filename_ext(name.c_str());
        ASSERT_NE(ext, nullptr);
        EXPECT_STREQ(ext, c.want) << c.name;
        const auto dot = name.rfind('.');
        // A leading dot or no dot means no extension, and then only the text is checked. For
        // ".a.b" the last dot is at 2, so the result must point to offset 3.
        if (dot != std::string::npos && dot != 0) {
            EXPECT_EQ(ext, name.c_str() + dot + 1);
        }
    }
    EXPECT_STREQ(_get_filename_ext(nullptr), "");
}

TEST(Ip4Text, Addresses) {
    struct Case {
        const char *text;
        int want;
    };
    // Leading zeros do not count against a number's length, so "0000255" passes while "2555"
    // fails. Exactly four numbers are needed, with nothing before or after them.
    const std::vector<Case> cases = {
        {"192.168.0.1", 1},
        {"0.0.0.0", 1},
        {"255.255.255.255", 1},
        {"010.1.1.1", 1},
        {"0000255.1.1.1", 1},
        {"192.168.0", 0},
        {"192.168..1", 0},
        {"256.1.1.1", 0},
        {"1.2.3.4.", 0},
        {"1.2.3.a", 0},
        {".1.2.3", 0},
        {"1.2.3.4.5", 0},
        {"1.2.3.256", 0},
        {"1.2.3.-1", 0},
        {" 1.2.3.4", 0},
        {"1.2.3.4 ", 0},
        {"", 0},
        {"...", 0},
        {"1000.1.1.1", 0},
        {"2555.1.1.1", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(isip4str(c.text), c.want) << c.text;
    EXPECT_EQ(isip4str(nullptr), 0);
}

} // namespace
