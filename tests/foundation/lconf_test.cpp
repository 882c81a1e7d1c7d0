// Configuration files: the line rules, reading with includes, and rewriting.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ekva_testutil.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"
#include "foundation/lconf.h"
#include "support/tmpdir.h"

using zumtest::entries;
using zumtest::header;
using zumtest::pairs;

namespace {

// The cleaners work in place on a char buffer. Returning through c_str() cuts the result at the
// first NUL they wrote, since the string object itself still has the length of the input.
std::string cleaned(void (*fn)(char *), const std::string &in) {
    std::string buf = in;
    fn(buf.data());
    return buf.c_str();
}

// Result of one read: the record, owned here, and the text the call wrote to stderr.
struct Read {
    zu::unique_ekva rec;
    std::string err;
};

// Ownership of rec passes into the call and the returned pointer is owned by the result. On a
// failed read with a record passed in, that same pointer comes back, so a caller that also freed
// rec would free it twice.
Read read_ext(ekva *rec, const std::string &path, int mode) {
    testing::internal::CaptureStderr();
    ekva *out = lconf_read_ext(rec, path.c_str(), mode);
    return {zu::unique_ekva(out), testing::internal::GetCapturedStderr()};
}

} // namespace

// Leading blanks are skipped and the key then ends at the next space or tab, so "name extra" gives
// "name" and "  # x" gives "#". A key of nothing but blanks becomes the empty string.
TEST(LconfLine, CleanKey) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  name  ", "name"},
        {"name extra", "name"},
        {"\tname\tx", "name"},
        {"  # x", "#"},
        {"   ", ""},
        {"", ""},
        {"a", "a"},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(cleaned(_clean_key, in), out) << in;
    // A null pointer must be accepted and do nothing.
    _clean_key(nullptr);
}

// Without quotes, spaces and tabs go from the front but just spaces from the end: "x \t " loses
// its last space and stops at the tab. With quotes, the value runs to the next quote of either
// kind, so "it's" in double quotes gives "it". A backslash is dropped only before a quote: 'a\b'
// keeps it, and in 'a\\'x' the first backslash stays while the second escapes the quote. An
// unclosed quote runs to the end of the text, trailing spaces included.
TEST(LconfLine, CleanVal) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" x86_64   ", "x86_64"},
        {"x86_64\t", "x86_64\t"},
        {"x \t ", "x \t"},
        {"\t  v", "v"},
        {"\"a b\" rest", "a b"},
        {"'it\\'s'", "it's"},
        {"\"it's\"", "it"},
        {"\"open", "open"},
        {"'open  ", "open  "},
        {"'a\\b'", "a\\b"},
        {"'a\\\\'x'", "a\\'x"},
        {"\"\"", ""},
        {"a \"b\" c", "a \"b\" c"},
        {"'unterminated \\' quote", "unterminated ' quote"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(cleaned(_clean_val, in), out) << in;
    _clean_val(nullptr);
}

// The first '=' divides the line, so "a=b=c" gives key "a" and value "b=c". Both halves then go
// through the cleaning rules tested above, which is why "include /etc/a=b" has the key "include".
// A line without '=' gives two empty strings.
TEST(LconfLine, SplitLine) {
    struct Case {
        const char *line, *key, *value;
    };
    const std::vector<Case> cases = {
        {"arch_name = x86_64   ", "arch_name", "x86_64"},
        {"  name  =x", "name", "x"},
        {"name extra=x", "name", "x"},
        {"a=b=c", "a", "b=c"},
        {"  # x=y", "#", "y"},
        {"=x", "", "x"},
        {"  # note", "", ""},
        {"key=", "key", ""},
        {"q = 'a b' # c", "q", "a b"},
        {"include /etc/a=b", "include", "b"},
    };
    for (const auto &c : cases) {
        // Neither half can be longer than the line, so its length plus a terminator is room enough
        // for both. The filler letters make a missing write visible: if the splitter left a buffer
        // alone for "  # note", the text would read "KKK..." and not "".
        std::string key(std::strlen(c.line) + 1, 'K'), value(std::strlen(c.line) + 1, 'V');
        _split_line(c.line, key.data(), value.data());
        EXPECT_STREQ(key.c_str(), c.key) << c.line;
        EXPECT_STREQ(value.c_str(), c.value) << c.line;
    }
}

// Thirteen lines give eight entries. A '#' in the first column makes a comment even with an '=' in
// it, but after leading blanks it is an ordinary key, so "  # x=y" is stored as "#" with value
// "y". Lines with an empty key or no '=' are dropped, while an empty value is kept. The last line
// counts although it has no line feed.
TEST(LconfRead, SettingsCommentsAndOtherLines) {
    zumtest::TmpDir tmp;
    std::string path = tmp.write("zum.conf", "# comment=1\n"
                                             "\n"
                                             "arch_name = x86_64   \n"
                                             "  # note\n"
                                             "  # x=y\n"
                                             "dist_name=\"a b\" rest\n"
                                             "quote='it\\'s'\n"
                                             "a=b=c\n"
                                             "=nokey\n"
                                             "just words\n"
                                             "empty=\n"
                                             "tab=v\t\n"
                                             "last=1");
    auto r = read_ext(nullptr, path, EKVA_REPLACE);
    ASSERT_NE(r.rec, nullptr);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(header(r.rec.get()), "#EKVA_10:1024:2");
    EXPECT_EQ(entries(r.rec.get()), (pairs{{"arch_name", "x86_64"},
                                           {"#", "y"},
                                           {"dist_name", "a b"},
                                           {"quote", "it's"},
                                           {"a", "b=c"},
                                           {"empty", ""},
                                           {"tab", "v\t"},
                                           {"last", "1"}}));
}

// Keys match without regard to case. Replacing keeps the place and spelling of the first entry and
// takes the last value, so dist_name=a followed by DIST_NAME=b becomes dist_name=b, still ahead of
// other. The duplicate mode stores both lines with their own spelling, and the keep mode ignores
// the second one.
TEST(LconfRead, DuplicateKeysFollowTheMode) {
    zumtest::TmpDir tmp;
    std::string path = tmp.write("c", "dist_name=a\nother=o\nDIST_NAME=b\n");
    zu::unique_ekva once(lconf_read(nullptr, path.c_str()));
    EXPECT_EQ(entries(once.get()), (pairs{{"dist_name", "b"}, {"other", "o"}}));
    zu::unique_ekva dups(lconf_read_dups(nullptr, path.c_str()));
    EXPECT_EQ(header(dups.get()), "#EKVA_10:1024:3");
    EXPECT_EQ(entries(dups.get()), (pairs{{"dist_name", "a"}, {"other", "o"}, {"DIST_NAME", "b"}}));
    auto keep = read_ext(nullptr, path, EKVA_KEEP);
    EXPECT_EQ(entries(keep.rec.get()), (pairs{{"dist_name", "a"}, {"other", "o"}}));
}

// The reader adds through an index; the result must be what ekva_addval gives, growth of
// a passed-in record included.
TEST(LconfRead, SameResultAsAddingOneByOne) {
    // The text is read twice over, once by the reader and once pair by pair through ekva_addval,
    // and both records must agree in entries, header text and header value.
    zumtest::TmpDir tmp;
    // The first key is the header's at that moment: the header takes part in the matching.
    const std::vector<std::pair<std::string, std::string>> lines = {{" #ekva_10:2:3", "h"},
                                                                    {"a", "1"},
                                                                    {"B", "2"},
                                                                    {"A", "3"},
                                                                    {"c", "4"},
                                                                    {"b", "5"},
                                                                    {"d", "6"},
                                                                    {"a", "7"}};
    std::string text;
    for (const auto &[k, v] : lines) text += k + "=" + v + "\n";
    std::string path = tmp.write("c", text);
    // Mode 0 cannot create a record, as the failure test shows, but it works here because a record
    // is passed in.
    for (int mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        // Builds a fresh starting record for both sides, since the reader takes over the one it is
        // given. It begins at size 1 and already holds "b" and "B", two keys that differ in case
        // alone.
        auto start = [] {
            ekva *rec = ekva_new(1, 3);
            ekva_addval(&rec, "b", "old", 0);
            ekva_addval(&rec, "B", "old2", 0);
            return rec;
        };
        ekva *expected = start();
        // The leading blank of the first key is stripped by hand here. In the file it is needed,
        // because a '#' in the first column would turn the line into a comment.
        for (const auto &[k, v] : lines)
            ekva_addval(&expected, k.substr(k.find_first_not_of(' ')).c_str(), v.c_str(), mode);
        // Ownership is taken after the loop because ekva_addval receives the address of the
        // pointer and may change it.
        zu::unique_ekva owner(expected);
        auto r = read_ext(start(), path, mode);
        EXPECT_EQ(entries(r.rec.get()), entries(expected));
        EXPECT_EQ(header(r.rec.get()), header(expected));
        // One of the keys can match the header entry, so the header's value is compared too, with
        // a fixed text in place of null.
        const char *hv = r.rec.get()[0]->value;
        EXPECT_EQ(hv ? hv : "<absent>",
                  std::string(expected[0]->value ? expected[0]->value : "<absent>"));
    }
}

// Large enough that the record has to grow several times while duplicates are being matched. The
// 30000 lines use 5000 different keys, six times over.
TEST(LconfRead, ManySettings) {
    zumtest::TmpDir tmp;
    std::string text;
    const int n = 30000;
    for (int i = 0; i < n; ++i)
        text += "key" + std::to_string(i % 5000) + "=" + std::to_string(i) + "\n";
    std::string path = tmp.write("c", text);
    zu::unique_ekva rec(lconf_read(nullptr, path.c_str()));
    ASSERT_EQ(ekva_nument(rec.get()), 5000);
    // The last line for key42 is the one with i = 25000 + 42, so replacing must leave 25042. The
    // lookup in capitals checks that matching without regard to case still works after growth.
    EXPECT_STREQ(ekva_getval(rec.get(), "KEY42"), std::to_string(n - 5000 + 42).c_str());
    // The size in the header has gone from 1024 to 8192, the first doubling that holds 5000
    // entries.
    EXPECT_EQ(header(rec.get()), "#EKVA_10:8192:2");
    zu::unique_ekva dups(lconf_read_dups(nullptr, path.c_str()));
    EXPECT_EQ(ekva_nument(dups.get()), n);
    // 30000 / 5000 = 6 values are kept for one key when duplicates are allowed.
    EXPECT_EQ(ekva_cntval(dups.get(), "key42"), n / 5000);
}

// Settings from the file meet an entry already in the record: "a" replaces the value of "A" but
// not its spelling, and "b" is added after it. The variable rec is not used again after the call,
// as the record may have moved when it grew.
TEST(LconfRead, IntoAGivenRecord) {
    zumtest::TmpDir tmp;
    std::string path = tmp.write("c", "a=new\nb=2\n");
    ekva *rec = ekva_new(1, 2);
    ekva_addval(&rec, "A", "old", 0);
    auto r = read_ext(rec, path, EKVA_REPLACE);
    EXPECT_EQ(entries(r.rec.get()), (pairs{{"A", "new"}, {"b", "2"}}));
}

// What comes back when nothing can be read: null if no record was given, otherwise the given
// record unchanged. The reason goes to stderr in both cases.
TEST(LconfRead, Failures) {
    zumtest::TmpDir tmp;
    std::string empty = tmp.write("empty", "");
    std::string missing = tmp.file("missing");

    // An empty file counts as a failure with its own wording, not as a file without settings.
    auto r = read_ext(nullptr, empty, EKVA_REPLACE);
    EXPECT_EQ(r.rec, nullptr);
    EXPECT_EQ(r.err, "Failed to open <" + empty + ">: is empty\n");

    r = read_ext(nullptr, missing, EKVA_REPLACE);
    EXPECT_EQ(r.rec, nullptr);
    EXPECT_EQ(r.err, "Failed to open <" + missing + ">: " + std::strerror(ENOENT) + "\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(lconf_read(nullptr, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No config file specified\n");

    // A record passed in comes back as it was.
    ekva *rec = ekva_new(1, 2);
    ekva_addval(&rec, "a", "1", 0);
    r = read_ext(rec, empty, EKVA_REPLACE);
    // The same pointer has to come back, not a copy with equal contents.
    EXPECT_EQ(r.rec.get(), rec);
    EXPECT_EQ(entries(rec), (pairs{{"a", "1"}}));
    // Lets go of rec before it is handed in again. Otherwise the assignment below would free the
    // record through the old owner while the new result still points to it.
    r.rec.release();
    r = read_ext(rec, missing, EKVA_DUPS);
    EXPECT_EQ(r.rec.get(), rec);
    EXPECT_EQ(entries(rec), (pairs{{"a", "1"}}));

    // No record can be made for a mode outside 1..4.
    std::string good = tmp.write("good", "a=1\n");
    // The file is readable and holds a valid setting, so the null can come only from the mode.
    EXPECT_EQ(read_ext(nullptr, good, 0).rec, nullptr);
    EXPECT_EQ(read_ext(nullptr, good, 5).rec, nullptr);
}

// Only the start of the message is compared, as the reason after it may differ between systems.
// rfind with position 0 can match at the very beginning and nowhere else.
TEST(LconfRead, DirectoryIsNoFile) {
    zumtest::TmpDir tmp;
    auto r = read_ext(nullptr, tmp.path().string(), EKVA_REPLACE);
    EXPECT_EQ(r.rec, nullptr);
    EXPECT_EQ(r.err.rfind("Failed to open <" + tmp.path().string() + ">: ", 0), 0u) << r.err;
}

// An include is the word in any case, then a space and a path, which may be quoted with ignored
// text behind it. Its settings land at the place of the include line. With a tab after the word
// the line is no include, so t=1 never shows up, and with an '=' in the line it is an ordinary
// setting named "include". A file that cannot be opened is reported and reading goes on, which
// "after" proves.
TEST(LconfRead, IncludeLines) {
    zumtest::TmpDir tmp;
    std::string extra = tmp.write("extra.conf", "x=from extra\nb=overridden\n");
    std::string tab = tmp.write("tab.conf", "t=1\n");
    std::string path =
        tmp.write("main.conf", "a=1\nb=2\nINCLUDE  \"" + extra + "\" ignored\nc=3\ninclude\t" +
                                   tab + "\ninclude " + tmp.file("a") + "=b\nInClUdE " +
                                   tmp.file("missing") + "\nafter=1\n");
    auto r = read_ext(nullptr, path, EKVA_DUPS);
    EXPECT_EQ(entries(r.rec.get()), (pairs{{"a", "1"},
                                           {"b", "2"},
                                           {"x", "from extra"},
                                           {"b", "overridden"},
                                           {"c", "3"},
                                           {"include", "b"},
                                           {"after", "1"}}));
    EXPECT_EQ(r.err,
              "Failed to open <" + tmp.file("missing") + ">: " + std::strerror(ENOENT) + "\n");

    // When replacing, the included file's b=overridden changes the entry made by the earlier b=2
    // line, so it stays second and the new key x follows it.
    r = read_ext(nullptr, path, EKVA_REPLACE);
    EXPECT_EQ(entries(r.rec.get()), (pairs{{"a", "1"},
                                           {"b", "overridden"},
                                           {"x", "from extra"},
                                           {"c", "3"},
                                           {"include", "b"},
                                           {"after", "1"}}));
}

// A file that is still being read further up the chain is not opened again. The refusal is
// reported and the rest of the including file is still read.
TEST(LconfRead, IncludeCyclesAreReadOnce) {
    zumtest::TmpDir tmp;
    std::string self = tmp.file("self.conf");
    // Two includes of itself: without cycle detection this would be read 2^16 times.
    tmp.write("self.conf", "a=1\ninclude " + self + "\ninclude " + self + "\nb=2\n");
    auto r = read_ext(nullptr, self, EKVA_DUPS);
    EXPECT_EQ(entries(r.rec.get()), (pairs{{"a", "1"}, {"b", "2"}}));
    const std::string msg =
        "Include cycle: <" + self + "> is already being read, not reading it again\n";
    // Both include lines are refused separately, hence the message twice, and b=2 behind them is
    // still stored.
    EXPECT_EQ(r.err, msg + msg);

    std::string a = tmp.file("a.conf"), b = tmp.file("b.conf");
    tmp.write("a.conf", "a=1\ninclude " + b + "\n");
    tmp.write("b.conf", "b=1\ninclude " + a + "\n");
    // The cycle here spans two files: a.conf includes b.conf, whose include of a.conf is refused.
    // The message names the file that was refused, not the one holding the include line.
    r = read_ext(nullptr, a, EKVA_DUPS);
    EXPECT_EQ(entries(r.rec.get()), (pairs{{"a", "1"}, {"b", "1"}}));
    EXPECT_EQ(r.err, "Include cycle: <" + a + "> is already being read, not reading it again\n");

    // The same file included twice in a row is no cycle: it is read each time.
    tmp.write("top.conf", "include " + b + "\ninclude " + b + "\n");
    // Replaces the b.conf from above, which included a.conf, with one that has no include, so no
    // message is expected.
    tmp.write("b.conf", "b=1\n");
    r = read_ext(nullptr, tmp.file("top.conf"), EKVA_DUPS);
    EXPECT_EQ(entries(r.rec.get()), (pairs{{"b", "1"}, {"b", "1"}}));
    EXPECT_EQ(r.err, "");
}

// Follows a chain that has no cycle in it, so the depth limit alone can end it.
TEST(LconfRead, DeepIncludeChainStopsAtTheDepthLimit) {
    zumtest::TmpDir tmp;
    // f0 includes f1 includes f2 ... : levels 0..16 are read, the include at level 16 is not.
    const int files = LCONF_MAX_INCLUDE_DEPTH + 3;
    for (int i = 0; i < files; ++i)
        tmp.write("f" + std::to_string(i), "k=" + std::to_string(i) + "\ninclude " +
                                               tmp.file("f" + std::to_string(i + 1)) + "\n");
    auto r = read_ext(nullptr, tmp.file("f0"), EKVA_DUPS);
    // Levels 0 to 16 make 17 values. The index is zero-based, so the one at 16 is the last and
    // came from f16. The message then names f17, the first file not read.
    ASSERT_EQ(ekva_cntval(r.rec.get(), "k"), LCONF_MAX_INCLUDE_DEPTH + 1);
    EXPECT_STREQ(ekva_getone(r.rec.get(), "k", LCONF_MAX_INCLUDE_DEPTH),
                 std::to_string(LCONF_MAX_INCLUDE_DEPTH).c_str());
    EXPECT_EQ(r.err, "Include depth limit 16 reached, not reading <" +
                         tmp.file("f" + std::to_string(LCONF_MAX_INCLUDE_DEPTH + 1)) + ">\n");
}

// Line length has no small fixed limit, and arbitrary bytes must neither break the reader nor
// produce entries with empty keys.
TEST(LconfRead, HugeLinesAndBinaryBytes) {
    zumtest::TmpDir tmp;
    const std::string big(1 << 20, 'x');
    // The second line is a megabyte without an '=', so it is dropped whole. If it were cut into
    // pieces or swallowed its neighbour, "after" or the count of 2 would be wrong.
    std::string path = tmp.write("big", "k=" + big + "\n" + big + "\nafter=1");
    zu::unique_ekva rec(lconf_read(nullptr, path.c_str()));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(std::string(ekva_getval(rec.get(), "k")), big);
    EXPECT_STREQ(ekva_getval(rec.get(), "after"), "1");
    EXPECT_EQ(ekva_nument(rec.get()), 2);

    // The text of a line ends at a NUL byte; the line itself runs to its line feed.
    path = tmp.write("nul", std::string("a=1\0b=2\nc=\0\n\0d=4\ne=5\n", 21));
    rec.reset(lconf_read(nullptr, path.c_str()));
    EXPECT_EQ(entries(rec.get()), (pairs{{"a", "1"}, {"c", ""}, {"e", "5"}}));

    std::string junk;
    // A fixed seed makes the same bytes in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps around by definition.
    unsigned seed = 99;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        junk += static_cast<char>(seed >> 23);
    }
    path = tmp.write("junk", junk);
    testing::internal::CaptureStderr();
    rec.reset(lconf_read_dups(nullptr, path.c_str()));
    // Ends the capture and drops the text, as the messages for such input are not checked.
    testing::internal::GetCapturedStderr();
    ASSERT_NE(rec, nullptr);
    // Entry 0 is the header, so the walk starts at 1, and it stops at the null pointer that ends
    // the record.
    for (size_t i = 1; rec.get()[i]; ++i) EXPECT_NE(rec.get()[i]->key[0], '\0');
}

namespace {

// Return code of one rewrite and the text it wrote to stderr.
struct Replaced {
    int result;
    std::string err;
};

// Unlike read_ext, this takes no ownership: rec stays with the caller, which can use it for
// several calls.
Replaced replace(const std::string &path, ekva *rec, int keep) {
    testing::internal::CaptureStderr();
    int rc = lconf_replace(path.c_str(), rec, keep);
    return {rc, testing::internal::GetCapturedStderr()};
}

} // namespace

// The file decides which settings appear, and the record supplies new values for them. A key that
// is only in the record is not appended, a null value leaves the line as it was, and comments and
// include lines pass through. A rewritten line keeps the file's spelling of the key but loses its
// indentation, quotes and trailing note, so "  NAME = "old value" # note" becomes "NAME=new
// value". The last line gains a line feed.
TEST(LconfReplace, RewritesOnlyKnownSettings) {
    zumtest::TmpDir tmp;
    auto rec = zumtest::make_rec(
        {{"dist_vers", "2"}, {"name", "new value"}, {"absent", std::nullopt}, {"notinfile", "x"}});
    const std::string old = "# c\n"
                            "dist_vers = 1\n"
                            "\n"
                            "#dist_vers=9\n"
                            "  NAME = \"old value\" # note\n"
                            "absent=kept\n"
                            "other=x\n"
                            "include /nowhere\n"
                            "no equals sign";
    std::string path = tmp.write("zum.conf", old);
    ::chmod(path.c_str(), 0640);
    // A leftover from an earlier run. Without the keep flag it must be gone afterwards, not left
    // with its old text.
    tmp.write("zum.conf.prev", "stale");

    auto r = replace(path, rec.get(), 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(zumtest::read_file(path), "# c\n"
                                        "dist_vers=2\n"
                                        "\n"
                                        "#dist_vers=9\n"
                                        "NAME=new value\n"
                                        "absent=kept\n"
                                        "other=x\n"
                                        "include /nowhere\n"
                                        "no equals sign\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The rewritten file must carry the permissions of the old one. The mask strips the file type
    // bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(path + ".next"));
    EXPECT_FALSE(std::filesystem::exists(path + ".prev"));
}

// With the keep flag set, the old content survives byte for byte under the .prev name, and no
// .next file is left behind.
TEST(LconfReplace, KeepFlagSavesThePreviousFile) {
    zumtest::TmpDir tmp;
    auto rec = zumtest::make_rec({{"dist_vers", "2"}});
    const std::string old = "# c\ndist_vers = 1\nother=x\n";
    std::string path = tmp.write("zum.conf", old);
    auto r = replace(path, rec.get(), 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(zumtest::read_file(path), "# c\ndist_vers=2\nother=x\n");
    EXPECT_EQ(zumtest::read_file(path + ".prev"), old);
    EXPECT_FALSE(std::filesystem::exists(path + ".next"));
}

// The text of a line ends at a NUL byte, so the second line is just "x" and has no key. It is
// copied with all its bytes, and the b=9 behind the NUL is not changed to 3. The first line is
// rewritten, which drops the NUL and "junk". The lengths 15 and 10 keep the NUL bytes in the
// strings.
TEST(LconfReplace, LinesWithBinaryBytesStayAsTheyWere) {
    zumtest::TmpDir tmp;
    auto rec = zumtest::make_rec({{"a", "2"}, {"b", "3"}});
    std::string path = tmp.write("c", std::string("a=1\0junk\nx\0b=9\n", 15));
    EXPECT_EQ(replace(path, rec.get(), 0).result, 0);
    EXPECT_EQ(zumtest::read_file(path), std::string("a=2\nx\0b=9\n", 10));
}

// Whatever goes wrong, the result is -1 and the original file stays in place under its own name.
TEST(LconfReplace, Failures) {
    zumtest::TmpDir tmp;
    auto rec = zumtest::make_rec({{"a", "2"}});

    auto r = replace(tmp.file("missing"), rec.get(), 1);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err,
              "Failed to open <" + tmp.file("missing") + ">: " + std::strerror(ENOENT) + "\n");
    // The source is opened before the new file, so a missing source leaves no .next behind.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing.next")));

    std::string empty = tmp.write("empty", "");
    r = replace(empty, rec.get(), 1);
    EXPECT_EQ(r.result, -1);
    // An empty source is reported as a failure of the copy, so this message names the .next file
    // and not the source.
    EXPECT_EQ(r.err, "Failed to create new config as <" + empty + ".next>: is empty\n");
    EXPECT_TRUE(std::filesystem::exists(empty));

    // The .next name is a directory: the copy cannot be made, the old file stays.
    std::string path = tmp.write("c", "a=1\n");
    std::filesystem::create_directory(path + ".next");
    r = replace(path, rec.get(), 1);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, "Failed to create new config as <" + path +
                         ".next>: " + std::strerror(EISDIR) + "\n");
    EXPECT_EQ(zumtest::read_file(path), "a=1\n");
    // The old file is moved aside only after the copy has succeeded. Even with the keep flag there
    // must be no .prev file here.
    EXPECT_FALSE(std::filesystem::exists(path + ".prev"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(lconf_replace(nullptr, rec.get(), 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No config file specified\n");
}
