// Yes-or-no settings: the spellings taken, and the file and line a setting comes from.
#include <gtest/gtest.h>

#include "foundation/conf_flag.h"
#include "support/tmpdir.h"

namespace {

// Checks parse_flag against a table of spellings, where an empty optional means the text is
// neither yes nor no, and checks that lconf_setting_place finds the file and line that decide a
// setting.
TEST(ConfFlag, TheUsualSpellingsOfYesAndNoInAnyCase) {
    struct row {
        const char *text;
        std::optional<bool> value;
    };
    const row rows[] = {
        {"yes", true},   {"YES", true}, {"True", true},   {"on", true},   {"1", true},
        {"no", false},   {"No", false}, {"FALSE", false}, {"off", false}, {"0", false},
        {"", {}},        {"maybe", {}}, {"yes ", {}},     {"2", {}},      {"y", {}},
        {"enabled", {}}, {"01", {}},    {"nope", {}},     {"true\n", {}}, {"-1", {}},
    };
    // The whole text has to match: "yes " with a blank, "true" with a line feed and "nope" all
    // give no value.
    for (const row &r : rows) EXPECT_EQ(zu::parse_flag(r.text), r.value) << "\"" << r.text << "\"";
}

TEST(ConfFlag, ThePlaceOfASettingIsItsLastLineIncludesFollowed) {
    zumtest::TmpDir tmp;
    const std::string inc = tmp.write("more.conf", "# more\nflag=no\nother=1\n");
    const std::string main =
        tmp.write("zum.conf", "flag=yes\n\n# comment\ninclude " + inc + "\nlast=1\nlast = 2\n");
    const auto flag = zu::lconf_setting_place(main.c_str(), "flag");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->file, inc);
    // Lines count from 1 within the included file, comments too.
    EXPECT_EQ(flag->line, 2u);
    const auto last = zu::lconf_setting_place(main.c_str(), "last");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->file, main);
    EXPECT_EQ(last->line, 6u);
    EXPECT_FALSE(zu::lconf_setting_place(main.c_str(), "absent"));
}

} // namespace
