// Matching records against search patterns, and telling package files.
#include "engine/zuk_info.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/handles.h"
#include "support/log_capture.h"
#include "support/tmpdir.h"
#include "zuk_info_testutil.h"

namespace {

using zuitest::make_record;
using zuitest::owned_info;
using zumtest::log_capture;

// The record shared by the pattern rows. Its fields are set with strdup and calloc, so each is
// separate heap memory belonging to the record and none points at a string literal.
owned_info vim() {
    owned_info zui = make_record("vim", "9.0", nullptr);
    zui->description = strdup("Vi IMproved, a text editor");
    // Three slots for two names: calloc leaves the third null, and that null ends the list.
    zui->depends = static_cast<char **>(std::calloc(3, sizeof(char *)));
    zui->depends[0] = strdup("ncurses");
    zui->depends[1] = strdup("libc");
    zui->file_hash = strdup("abcdef0123456789abcdef0123456789abcdef01");
    return zui;
}

// Attribute patterns as a record of the usual kind.
zu::unique_ekva patterns(const std::vector<std::pair<const char *, const char *>> &items) {
    ekva *rec = ekva_new(8, EKVA_DUPS);
    // The call gets the address of rec and so can replace the pointer. That is why the owning
    // handle is made only after the last append.
    for (const auto &[key, value] : items) ekva_addval(&rec, key, value, EKVA_APPEND);
    return zu::unique_ekva(rec);
}

// One call of zum_zui_match and what it must give. A null name, variant or version means that no
// such condition is set.
struct match_case {
    const char *what;
    const char *name;
    const char *variant;
    const char *version;
    std::vector<std::pair<const char *, const char *>> attrs; // empty: none
    // Decides which attributes a record offers: the same ezukFileHash pattern matches under 1 and
    // finds no value under 2.
    int kind;
    int want;
    // The complete list of DEBUG texts, in order. An empty list demands that nothing is logged at
    // that level.
    std::vector<std::string> debug;
};

// The rows pin down how the conditions combine. A record passes if its name matches or, failing
// that, one attribute pattern does; the version must then be equal as well. With neither a name
// nor attributes given, only the version counts.
TEST(ZukInfoMatch, NameVersionAndAttributePatterns) {
    const std::string getting = "Getting values for ezukDescription in vim";
    // Rows with the name "foo" fail on the name on purpose, so that the attribute patterns decide.
    // In "second dependency" the description is looked up first and misses, then "lib?" skips
    // "ncurses" and matches "libc", which gives two lookup lines and one match line. In "attribute
    // matches, version does not" the match is still logged although the result is 0, so the
    // version has the last word.
    const std::vector<match_case> cases = {
        {"no pattern", nullptr, nullptr, nullptr, {}, 2, 1, {}},
        {"exact name", "vim", nullptr, nullptr, {}, 2, 1, {}},
        {"wildcard name", "v*", nullptr, nullptr, {}, 2, 1, {}},
        {"question mark", "v?m", nullptr, nullptr, {}, 2, 1, {}},
        {"other name", "emacs", nullptr, nullptr, {}, 2, 0, {}},
        {"name is a prefix only", "vi", nullptr, nullptr, {}, 2, 0, {}},
        {"description wildcard",
         "foo",
         nullptr,
         nullptr,
         {{"ezukDescription", "*editor*"}},
         2,
         1,
         {getting, "Found matching attribite ezukDescription with value *editor*: "
                   "Vi IMproved, a text editor"}},
        {"description exact",
         "foo",
         nullptr,
         nullptr,
         {{"ezukDescription", "Vi IMproved, a text editor"}},
         2,
         1,
         {getting, "Found matching attribite ezukDescription with value "
                   "Vi IMproved, a text editor: Vi IMproved, a text editor"}},
        {"description miss",
         "foo",
         nullptr,
         nullptr,
         {{"ezukDescription", "*emacs*"}},
         2,
         0,
         {getting}},
        {"attribute name in other case",
         "foo",
         nullptr,
         nullptr,
         {{"EZUKDESCRIPTION", "*text*"}},
         2,
         1,
         {"Getting values for EZUKDESCRIPTION in vim",
          "Found matching attribite EZUKDESCRIPTION with value *text*: Vi IMproved, a text "
          "editor"}},
        {"second dependency",
         "foo",
         nullptr,
         nullptr,
         {{"ezukDescription", "nothing"}, {"ezukDependency", "lib?"}},
         2,
         1,
         {getting, "Getting values for ezukDependency in vim",
          "Found matching attribite ezukDependency with value lib?: libc"}},
        {"name pattern passes before attributes",
         "vim",
         nullptr,
         nullptr,
         {{"ezukDescription", "*"}},
         2,
         1,
         {}},
        {"file hash is in the catalogue form",
         "foo",
         nullptr,
         nullptr,
         {{"ezukFileHash", "abcdef*"}},
         1,
         1,
         {"Getting values for ezukFileHash in vim",
          "Found matching attribite ezukFileHash with value abcdef*: "
          "abcdef0123456789abcdef0123456789abcdef01"}},
        {"file hash is not in the installed form",
         "foo",
         nullptr,
         nullptr,
         {{"ezukFileHash", "abcdef*"}},
         2,
         0,
         {"Getting values for ezukFileHash in vim"}},
        {"same version", nullptr, nullptr, "9.0", {}, 2, 1, {}},
        {"other version", nullptr, nullptr, "9.0.1", {}, 2, 0, {}},
        {"version is not a pattern", nullptr, nullptr, "9.*", {}, 2, 0, {}},
        {"name matches, version does not", "vim", nullptr, "8.2", {}, 2, 0, {}},
        {"attribute matches, version does not",
         "foo",
         nullptr,
         "8.2",
         {{"ezukDescription", "*editor*"}},
         2,
         0,
         {getting, "Found matching attribite ezukDescription with value *editor*: "
                   "Vi IMproved, a text editor"}},
    };
    // One record serves all rows, so a match that changed it would upset the rows after it.
    owned_info zui = vim();
    for (const auto &c : cases) {
        // A new capture for each row keeps the messages of one row out of the next.
        log_capture log;
        // Without patterns the function gets a null pointer, not an empty record.
        zu::unique_ekva attrs = c.attrs.empty() ? nullptr : patterns(c.attrs);
        EXPECT_EQ(zum_zui_match(zui.get(), c.kind, c.name, c.variant, c.version, 5, attrs.get()),
                  c.want)
            << c.what;
        // The lists are compared whole. This is how "name pattern passes before attributes" proves
        // that no attribute is looked up once the name has matched: a lookup would have left a
        // "Getting values" line.
        EXPECT_EQ(log.texts("DEBUG"), c.debug) << c.what;
    }
}

TEST(ZukInfoMatch, NameThatIsNoGoodPatternStillMatchesItself) {
    // As a pattern, "[x]" matches only "x"; the record named "[x]" passes by equality.
    owned_info zui = make_record("[x]", "1");
    // The brackets form a set that stands for one character, so the three-character name can pass
    // only by plain comparison.
    EXPECT_EQ(zum_zui_match(zui.get(), 2, "[x]", nullptr, nullptr, 5, nullptr), 1);
    owned_info x = make_record("x", "1");
    EXPECT_EQ(zum_zui_match(x.get(), 2, "[x]", nullptr, nullptr, 5, nullptr), 1);
    // An ordinary wildcard still works beside the comparison for equality.
    owned_info lib = make_record("libfoo", "1");
    EXPECT_EQ(zum_zui_match(lib.get(), 2, "lib*", nullptr, nullptr, 5, nullptr), 1);
}

// The name fits both records in every row, which leaves the variant alone to decide.
TEST(ZukInfoMatch, Variants) {
    owned_info plain = make_record("foo", "1");
    owned_info gtk = make_record("foo", "1", "gtk");
    struct variant_case {
        const char *variant;
        int plain;
        int gtk;
    };
    // Null accepts either record, while "" and "default" both ask for the one without a variant.
    // Other texts are compared exactly: "GTK" fails on case, and "gt*" is not treated as a
    // wildcard.
    const std::vector<variant_case> cases = {
        {nullptr, 1, 1}, {"", 1, 0},    {"default", 1, 0}, {"gtk", 0, 1},
        {"qt", 0, 0},    {"GTK", 0, 0}, {"gt*", 0, 0},
    };
    for (const auto &c : cases) {
        // Gives the row with the null variant a readable label in a failure message.
        const char *v = c.variant ? c.variant : "NULL";
        EXPECT_EQ(zum_zui_match(plain.get(), 1, "foo", c.variant, nullptr, 5, nullptr), c.plain)
            << v;
        EXPECT_EQ(zum_zui_match(gtk.get(), 1, "foo", c.variant, nullptr, 5, nullptr), c.gtk) << v;
    }
}

// No condition is set here, which would let any real record pass, so the 0 comes from the missing
// record alone.
TEST(ZukInfoMatch, NullRecordNeverMatches) {
    EXPECT_EQ(zum_zui_match(nullptr, 1, nullptr, nullptr, nullptr, 5, nullptr), 0);
}

TEST(ZukFileIsZuk, RegularFilesWithTheExtension) {
    zumtest::TmpDir dir;
    const std::string pkg = dir.write("bash_x86_64_5.1.zuk", "x");
    const std::string other = dir.write("bash.zip", "x");
    const std::string upper = dir.write("bash.ZUK", "x");
    // The path ends in the letters of the extension but has no dot before them, so it must not
    // count.
    const std::string bare = dir.write("zuk", "x");
    // Only the path is made, not the file, so that the stat call fails.
    const std::string gone = dir.file("gone.zuk");
    const std::string sub = dir.file("sub.zuk");
    // A directory with the right extension: it is refused for not being a regular file, and
    // without a message.
    std::filesystem::create_directory(sub);
    const std::string link = dir.file("link.zuk");
    // Links are judged by their target: this one leads to a regular file and passes, while the
    // dangling one below reports the same stat error as a missing file.
    std::filesystem::create_symlink(pkg, link);
    const std::string dangling = dir.file("dangling.zuk");
    std::filesystem::create_symlink(gone, dangling);

    struct file_case {
        std::string path;
        int want;
        std::vector<std::string> debug;
    };
    // The expected messages contain the full path, so they are built from the paths of this run.
    const std::vector<file_case> cases = {
        {pkg, 1, {}},
        {link, 1, {}},
        {sub, 0, {}},
        {other, 0, {other + " has not suffix zuk"}},
        {upper, 0, {upper + " has not suffix zuk"}},
        {bare, 0, {bare + " has not suffix zuk"}},
        {gone, 0, {"file " + gone + " could not be stated: No such file or directory"}},
        {dangling, 0, {"file " + dangling + " could not be stated: No such file or directory"}},
    };
    for (const auto &c : cases) {
        log_capture log;
        EXPECT_EQ(zuk_file_is_zuk(c.path.c_str()), c.want) << c.path;
        EXPECT_EQ(log.texts("DEBUG"), c.debug) << c.path;
    }
    // Kept out of the table because a std::string path cannot hold null.
    EXPECT_EQ(zuk_file_is_zuk(nullptr), 0);
}

} // namespace
