// The directory catalogue backend, loaded for real with dlopen and driven through the
// engine's entry-point pointers, against repositories packed and indexed at test time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/common/index_header.h"

#include "engine/paths.h"
#include "engine/zuc.h"
#include "engine/zuc_testutil.h"
#include "engine/zum.h"
#include "foundation/crypto_handles.h"
#include "support/log_capture.h"
#include "support/sysroot_guard.h"

namespace {

using namespace zuctest;
using strings = std::vector<std::string>;

// Resolves symbolic links and dot components, as the backend is expected to do for abs_uri.
// fs::canonical throws when the path does not exist, so it has to be called while the file is
// still there.
std::string real(const std::string &path) {
    return fs::canonical(path).string();
}

// Changes the first match only: "ezukArchitecture: x86_64" stands in each of the three entries,
// and a case that replaces it alters alpha alone. A pattern that is not found throws, since
// otherwise the case would run on the intact text and test nothing.
std::string replace_once(std::string text, const std::string &from, const std::string &to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from + " in the text");
    return text.replace(at, from.size(), to);
}

// The text without the attribute line at `at` and its continuation lines.
std::string without_line(const std::string &text, std::size_t at) {
    // `at` is the start of the attribute name, and the line has to end in a newline. The result
    // joins what lies before `at` to what follows the last line taken out.
    std::size_t end = text.find('\n', at);
    // LDIF folds a long value by starting the next line with one space, so a newline followed by a
    // space does not end the attribute. The size check keeps a newline at the very end of the text
    // from being looked past.
    while (end != std::string::npos && end + 1 < text.size() && text[end + 1] == ' ')
        end = text.find('\n', end + 1);
    return text.substr(0, at) + text.substr(end + 1);
}

// Gives the texts of one level as a list, so that a test can compare it whole: an unexpected extra
// warning fails the comparison just as a missing one does, which has() alone would not show.
strings lines_at(const zumtest::log_capture &log, const std::string &level) {
    strings out;
    for (const auto &l : log.at(level)) out.push_back(l.text);
    return out;
}

// Members are built in this order and destroyed in reverse, so the log capture is there before the
// lab and the module and outlives both. Connections and lists are locals of the test bodies and
// are gone before any of these members.
class ZucDirs : public testing::Test {
  protected:
    // The three packages of one repository, in index order.
    std::string three(const std::string &dir = "repo") {
        // File names, package names and versions all rise together, so the same order comes out
        // whether one looks at files or at names. Tests compare against kThree and address single
        // records by position, so a change here has to be carried over to both.
        const std::string path = lab_.repo(dir, {{"a.zuk", "alpha", "1.0", "", "First"},
                                                 {"b.zuk", "beta", "2.0", "", "Second"},
                                                 {"c.zuk", "gamma", "3.0", "", "Third"}});
        // The index is a snapshot of the files present now. A package added or replaced afterwards
        // is not in it until index() runs again, which some tests use on purpose.
        lab_.index(dir);
        return path;
    }

    zumtest::log_capture log_;
    catalogue_lab lab_;
    loaded_module module_;
};

// What punames() gives for three(): name, variant if there is one, architecture and version joined
// by underscores. A package "hello" with variant "x" and version 2.0 would read
// hello_x_x86_64_2.0.
const strings kThree = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "gamma_x86_64_3.0"};

// Connects without any cache, so each record comes straight from an index. Repository one gets
// b.zuk (tool) before a.zuk (hello), yet hello has to come first: the catalogue is ordered by
// package name across repositories, not by the order of adding.
TEST_F(ZucDirs, ConnectReadsTheIndexOfEveryRepository) {
    const std::string one =
        lab_.repo("one", {{"b.zuk", "tool", "2.0"},
                          {"a.zuk", "hello", "1.0", "", "Says hello", "x86_64", {"libc", "libm"}}});
    lab_.index("one");
    const std::string two = lab_.repo("two", {{"z.zuk", "zed", "0.1", "gtk", "Last", "any"}});
    lab_.index("two");
    // Records name the file by its real path, whatever path the configuration gives.
    const std::string link = lab_.file("one-link");
    // The configuration names this link instead of the directory itself. The abs_uri check below
    // compares with the resolved path, so a backend that only glued the configured path and the
    // file name together would fail there.
    fs::create_directory_symlink(one, link);

    zu::unique_ekva conf = lab_.conf({link, two});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    int count = 0;
    // The four null pointers stand for name, variant, version and attribute filter, none of which
    // narrows the search; the count comes back through the last argument.
    list_ptr all = find(conn.get(), nullptr, nullptr, nullptr, nullptr, &count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(punames(all.get()),
              (strings{"hello_x86_64_1.0", "tool_x86_64_2.0", "zed_gtk_any_0.1"}));

    const std::string files[] = {one + "/a.zuk", one + "/b.zuk", two + "/z.zuk"};
    const char *names[] = {"a.zuk", "b.zuk", "z.zuk"};
    // Position i in the three arrays is position i in the sorted result: a.zuk is hello, b.zuk is
    // tool and z.zuk is zed. Size and hash are computed from the file itself, so an index value
    // that was merely copied wrongly shows up.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        const zuk_info &z = *all.get()[i];
        EXPECT_STREQ(z.rel_uri, names[i]);
        EXPECT_EQ(std::string(z.abs_uri), real(files[i]));
        EXPECT_EQ(z.file_size, size_of(files[i]));
        EXPECT_EQ(std::string(z.file_hash), sha1_of(files[i]));
        EXPECT_STREQ(z.sig_subj, zuftest::kSigner);
        EXPECT_GT(z.sig_len, 0u);
    }
    const zuk_info &hello = *all.get()[0];
    EXPECT_STREQ(hello.description, "Says hello");
    ASSERT_NE(hello.depends, nullptr);
    EXPECT_STREQ(hello.depends[0], "libc");
    EXPECT_STREQ(hello.depends[1], "libm");
    // The dependency array ends in a null pointer, with no separate count, so the terminator is
    // part of what is checked.
    EXPECT_EQ(hello.depends[2], nullptr);

    // A cache that does not exist yet is the normal state before the first refresh, so it is
    // reported as INFO and the list of warnings has to stay empty.
    EXPECT_TRUE(log_.has("INFO", "zuc-dirs: No catalogue cache " + lab_.cache_file() + " yet"));
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{});
    // Connecting reads; only a refresh writes the cache.
    EXPECT_FALSE(fs::exists(lab_.cache_dir()));
}

// Takes the records read from the indexes as the reference, then compares them field by field with
// what the connection holds after the refresh and with what a second connection reads from the
// cache. A field lost or altered in writing or reading the cache shows as a difference.
TEST_F(ZucDirs, RefreshWritesTheCacheThatConnectingReads) {
    const std::string one = three("one");
    const std::string two = lab_.repo("two", {{"x.zuk", "extra", "0.5", "x"}});
    lab_.index("two");
    zu::unique_ekva conf = lab_.conf({one, two});
    conn_ptr first = connect(conf.get());
    ASSERT_NE(first, nullptr);
    const strings from_indexes = fields_of(find(first.get()).get());
    ASSERT_EQ(from_indexes.size(), 4u);

    ASSERT_EQ(zum_zuc_refresh(first.get()), 0);
    EXPECT_TRUE(log_.has("INFO", "zuc-dirs: Catalogue cache " + lab_.cache_file() +
                                     " written, 4 packages"));
    // Written beside and renamed: nothing but the cache and its quick form is left.
    strings left;
    for (const auto &e : fs::directory_iterator(lab_.cache_dir()))
        left.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order, so the names are sorted
    // before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (strings{"cache.ldif", "cache.ldif.bin"}));
    for (const std::string &name : left) {
        struct stat st {};
        ASSERT_EQ(::stat((lab_.cache_dir() + "/" + name).c_str(), &st), 0);
        // The mask 07777 keeps the set-id and sticky bits besides the nine permission bits, so the
        // comparison is with exactly 0644 and would also catch a stray special bit or the narrower
        // mode of a temporary file.
        EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
    }
    // A refresh also replaces the records held by the open connection, so the same handle is
    // searched again here, and it has to give the same four records.
    EXPECT_EQ(fields_of(find(first.get()).get()), from_indexes);

    // Without the indexes the catalogue still comes whole from the cache.
    fs::remove(one + "/catalogue.ldif");
    // With both indexes gone, a backend that fell back to them would find nothing, so the four
    // records that follow can only come from the cache.
    fs::remove(two + "/catalogue.ldif");
    conn_ptr second = connect(conf.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(fields_of(find(second.get()).get()), from_indexes);
    EXPECT_TRUE(log_.has("DEBUG", "zuc-dirs: 4 packages read from " + lab_.cache_file()));
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{});
}

// Connecting does not scan: the loose repository costs a warning and gives no packages. The
// refresh then reads its package files one by one and adds them to the connection and to the
// cache.
TEST_F(ZucDirs, ARepositoryWithoutAnIndexIsScannedAtRefresh) {
    const std::string indexed = lab_.repo("indexed", {{"h.zuk", "hello"}});
    lab_.index("indexed");
    const std::string loose =
        lab_.repo("loose", {{"b-two.zuk", "two", "2.0"}, {"a-one.zuk", "one", "1.5", "x"}});
    // These four entries must not become packages. The junk file has the right suffix but
    // unreadable content and is reported by name; the text file, the link and the directory are
    // left out too, so the count logged is 2. Following the link would list the package "one"
    // twice.
    zuftest::write_bytes(loose + "/junk.zuk", "EZUM20 not really a package");
    zuftest::write_bytes(loose + "/notes.txt", "not a package");
    fs::create_symlink(loose + "/a-one.zuk", loose + "/link.zuk");
    fs::create_directory(loose + "/dir.zuk");

    zu::unique_ekva conf = lab_.conf({indexed, loose});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(punames(find(conn.get()).get()), strings{"hello_x86_64_1.0"});
    EXPECT_EQ(lines_at(log_, "WARNING"),
              strings{"zuc-dirs: No index " + loose +
                      "/catalogue.ldif, its packages are listed after a refresh"});

    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    EXPECT_TRUE(
        log_.has("INFO", "zuc-dirs: No index in " + loose + ", scanning its package files"));
    EXPECT_TRUE(log_.has("WARNING", "zuc-dirs: Skipping " + real(loose) +
                                        "/junk.zuk, not a readable package file"));
    EXPECT_TRUE(log_.has("INFO", "zuc-dirs: 2 package files found in " + loose));
    list_ptr all = find(conn.get());
    ASSERT_EQ(punames(all.get()),
              (strings{"hello_x86_64_1.0", "one_x_x86_64_1.5", "two_x86_64_2.0"}));
    const zuk_info &one = *all.get()[1];
    EXPECT_STREQ(one.rel_uri, "a-one.zuk");
    EXPECT_EQ(std::string(one.abs_uri), real(loose + "/a-one.zuk"));
    EXPECT_EQ(one.file_size, size_of(loose + "/a-one.zuk"));
    EXPECT_EQ(std::string(one.file_hash), sha1_of(loose + "/a-one.zuk"));
    EXPECT_STREQ(one.sig_subj, zuftest::kSigner);

    // The scan went into the cache; the next connection has the loose packages too.
    conn_ptr again = connect(conf.get());
    // `all` belongs to the test and was copied out of the first connection, so it still serves as
    // the reference for the records the new connection reads from the cache.
    EXPECT_EQ(fields_of(find(again.get()).get()), fields_of(all.get()));
}

// One way in which a repository can be unusable. `make` sets it up in the lab and returns its
// path, which then takes the place of %s in both warnings.
struct bad_repository {
    const char *label;
    std::function<std::string(catalogue_lab &)> make; // the configured path
    std::string connect_warning;                      // %s: the configured path
    std::string refresh_warning;                      // the further one of a refresh
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const bad_repository &c, std::ostream *os) {
    *os << c.label;
}

// TestWithParam brings its own testing::Test base, so the three members are declared again here
// rather than inherited from ZucDirs, which has that base already. The same holds for the other
// two fixtures built on it.
class ZucDirsBadRepository : public testing::TestWithParam<bad_repository> {
  protected:
    zumtest::log_capture log_;
    catalogue_lab lab_;
    loaded_module module_;
};

std::string with_path(std::string text, const std::string &path) {
    // Replaces each %s, as some messages name the path twice. The search starts from the beginning
    // after each replacement, so the path itself must not contain "%s" or the loop would not end.
    for (std::size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, path);
    return text;
}

// The bad repository stands between two good ones, so both the one read before it and the one read
// after it have to survive the failure, when connecting as well as in the refresh.
TEST_P(ZucDirsBadRepository, IsWarnedAboutAndTheOthersServe) {
    const std::string one = lab_.repo("one", {{"a.zuk", "alpha"}});
    lab_.index("one");
    const std::string two = lab_.repo("two", {{"b.zuk", "beta"}});
    lab_.index("two");
    const std::string bad = GetParam().make(lab_);
    zu::unique_ekva conf = lab_.conf({one, bad, two});

    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(punames(find(conn.get()).get()), (strings{"alpha_x86_64_1.0", "beta_x86_64_1.0"}));
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{with_path(GetParam().connect_warning, bad)});

    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    // The log is not cleared in between, so the list now holds the warning from connecting
    // followed by the one from the refresh, and nothing else.
    EXPECT_EQ(lines_at(log_, "WARNING"), (strings{with_path(GetParam().connect_warning, bad),
                                                  with_path(GetParam().refresh_warning, bad)}));
    EXPECT_EQ(punames(find(conn.get()).get()), (strings{"alpha_x86_64_1.0", "beta_x86_64_1.0"}));
}

INSTANTIATE_TEST_SUITE_P(
    ZucDirs, ZucDirsBadRepository,
    testing::Values(
        bad_repository{"missing", [](catalogue_lab &l) { return l.file("nowhere"); },
                       "zuc-dirs: Cannot use repository %s: No such file or directory",
                       "zuc-dirs: Cannot use repository %s: No such file or directory"},
        bad_repository{"index_is_a_directory",
                       [](catalogue_lab &l) {
                           fs::create_directories(l.file("odd/catalogue.ldif"));
                           return l.file("odd");
                       },
                       "zuc-dirs: Cannot read the index %s/catalogue.ldif: Is a directory",
                       "zuc-dirs: Cannot read the index %s/catalogue.ldif: Is a directory, "
                       "scanning the repository instead"},
        // A reader that opened a FIFO in blocking mode would hang here.
        bad_repository{"index_is_a_fifo",
                       [](catalogue_lab &l) {
                           fs::create_directories(l.file("fifo"));
                           mkfifo(l.file("fifo/catalogue.ldif").c_str(), 0644);
                           return l.file("fifo");
                       },
                       "zuc-dirs: Cannot read the index %s/catalogue.ldif: Invalid argument",
                       "zuc-dirs: Cannot read the index %s/catalogue.ldif: Invalid argument, "
                       "scanning the repository instead"}),
    [](const testing::TestParamInfo<bad_repository> &info) { return info.param.label; });

// The refresh still succeeds: one repository of the two could be read, and that is enough.
// Contrast the test after it, where none can be read and the refresh returns -1.
TEST_F(ZucDirs, ARepositoryThatIsAFileCannotBeScannedEither) {
    const std::string one = three("one");
    zuftest::write_bytes(lab_.file("plain"), "x");
    zu::unique_ekva conf = lab_.conf({one, lab_.file("plain")});
    conn_ptr conn = connect(conf.get());
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    EXPECT_TRUE(log_.has("WARNING", "zuc-dirs: Cannot read repository " + lab_.file("plain") +
                                        ": Not a directory"));
    EXPECT_EQ(punames(find(conn.get()).get()), kThree);
}

TEST_F(ZucDirs, RefreshKeepsTheCacheWhenNoRepositoryCanBeRead) {
    const std::string one = three("one");
    zu::unique_ekva conf = lab_.conf({one});
    conn_ptr conn = connect(conf.get());
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    // The bytes of the cache are kept for a comparison after the failed refresh. The check that
    // they are not empty matters because two empty texts would compare equal and prove nothing.
    const std::string cache = zumtest::read_file(lab_.cache_file());
    ASSERT_FALSE(cache.empty());

    fs::remove_all(one);
    // This connection is made after the repository has vanished, so its records can only be those
    // of the cache. The failing refresh must leave both the file and these records untouched.
    conn_ptr later = connect(conf.get());
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(zum_zuc_refresh(later.get()), -1);
    EXPECT_TRUE(log_.has("ERROR", "zuc-dirs: No repository could be read, the catalogue cache "
                                  "is left as it was"));
    EXPECT_EQ(zumtest::read_file(lab_.cache_file()), cache);
    // The cache still lists what was there; the file itself is gone.
    EXPECT_EQ(punames(find(later.get()).get()), kThree);
}

// A configuration without repositories is allowed for connecting, which warns and gives an empty
// catalogue, but a refresh has nothing to work on and reports the same text as an error.
TEST_F(ZucDirs, WithoutRepositoriesTheCatalogueIsEmpty) {
    zu::unique_ekva conf = lab_.conf({});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(log_.has("WARNING", "zuc-dirs: No repositories configured (zuc_dirs)"));
    // Starting from -1 shows that the search writes the count itself, even when there is nothing
    // to count. An empty result is a null list, not an array holding just a terminator.
    int count = -1;
    EXPECT_EQ(find(conn.get(), nullptr, nullptr, nullptr, nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
    EXPECT_TRUE(log_.has("ERROR", "zuc-dirs: No repositories configured (zuc_dirs)"));
    EXPECT_FALSE(fs::exists(lab_.cache_file()));
}

TEST_F(ZucDirs, WithoutConfigurationOrConnectionNothingHappens) {
    EXPECT_EQ(zum_zuc_connect(nullptr, llog), nullptr);
    EXPECT_TRUE(log_.has("ERROR", "zuc-dirs: No configuration to connect with"));
    EXPECT_EQ(zum_zuc_refresh(nullptr), -1);
    // The list pointer starts out pointing at something, so the check below shows that a search
    // without a connection sets it to null rather than leaving the caller with an old value that
    // might then be freed.
    zuk_info *stale[1] = {nullptr};
    zuk_info **list = stale;
    EXPECT_EQ(zum_zuc_findpkg(nullptr, nullptr, nullptr, nullptr, 5, nullptr, &list), 0);
    EXPECT_EQ(list, nullptr);
    zuk_info z{};
    EXPECT_EQ(zum_zuc_readpkg(nullptr, &z, stdout), -1);
    // Releasing a null connection has to be harmless; nothing is checked afterwards because
    // returning at all is the result.
    zum_zuc_release(nullptr);
}

// A change to an index's text and what connecting then gives.
struct index_case {
    const char *label;
    // Gets the text of the intact index and returns what is written in its place; ignoring the
    // argument is fine for cases that replace the content altogether.
    std::function<std::string(const std::string &)> change;
    strings expected;
    std::string warning; // "" for none; %s: the index path
};

void PrintTo(const index_case &c, std::ostream *os) {
    *os << c.label;
}

class ZucDirsIndexText : public testing::TestWithParam<index_case> {
  protected:
    zumtest::log_capture log_;
    catalogue_lab lab_;
    loaded_module module_;
};

// Only connects and does not refresh, so the records are what the parser makes of the changed
// text, without the comparison against the package files that a refresh adds.
TEST_P(ZucDirsIndexText, GivesTheEntriesThatAreWhole) {
    const std::string repo = lab_.repo("repo", {{"a.zuk", "alpha", "1.0", "", "First"},
                                                {"b.zuk", "beta", "2.0", "", "Second"},
                                                {"c.zuk", "gamma", "3.0", "", "Third"}});
    const std::string index = lab_.index("repo");
    zuftest::write_bytes(index, GetParam().change(zumtest::read_file(index)));

    zu::unique_ekva conf = lab_.conf({repo});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(punames(find(conn.get()).get()), GetParam().expected);
    const strings warnings = lines_at(log_, "WARNING");
    // The comparison covers the complete list of warnings: a case with an empty warning text
    // demands silence, and any other case demands exactly one line.
    const strings expected =
        GetParam().warning.empty() ? strings{} : strings{with_path(GetParam().warning, index)};
    EXPECT_EQ(warnings, expected);
}

// What is left when one entry of the three is lost: kAlphaGamma when beta is spoilt in the middle,
// kAlphaBeta when the text is cut in gamma at the end. In both cases the neighbours must stay
// intact.
const strings kAlphaGamma = {"alpha_x86_64_1.0", "gamma_x86_64_3.0"};
const strings kAlphaBeta = {"alpha_x86_64_1.0", "beta_x86_64_2.0"};
const std::string kUnplaced = "zuc-dirs: %s: 1 entries without a file of their own skipped";
const std::string kIncomplete = "zuc-dirs: %s ends in an incomplete entry, skipped";
const std::string kMalformed = "zuc-dirs: %s: 1 malformed entries skipped";

// Doubles up each line end, so the empty line between entries becomes "\r\n\r\n". A parser that
// looked for two newlines in a row would then see no end of an entry anywhere.
std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// An entry counts as whole only once the empty line after it has been read. That is why dropping
// the single last newline already costs gamma, just as a cut of 60 characters does: there is no
// telling whether more attributes would have followed. An empty index, or one of empty lines only,
// is valid and gives no warning.
INSTANTIATE_TEST_SUITE_P(
    ZucDirs, ZucDirsIndexText,
    testing::Values(
        index_case{"intact", [](const std::string &t) { return t; }, kThree, ""},
        index_case{"cut_in_the_last_entry",
                   [](const std::string &t) { return t.substr(0, t.size() - 60); }, kAlphaBeta,
                   kIncomplete},
        index_case{"without_the_last_empty_line",
                   [](const std::string &t) { return t.substr(0, t.size() - 1); }, kAlphaBeta,
                   kIncomplete},
        index_case{
            "cut_after_the_first_line",
            // The first line of the first entry, after the index's header line.
            [](const std::string &t) { return t.substr(0, t.find('\n', t.find("dn:")) + 1); },
            strings{}, kIncomplete},
        index_case{"an_entry_without_a_name",
                   [](const std::string &t) { return replace_once(t, "ezukName: beta\n", ""); },
                   kAlphaGamma, kMalformed},
        index_case{"an_unknown_architecture",
                   [](const std::string &t) {
                       // The first match lies in alpha's entry, so alpha is the one that goes and
                       // beta and gamma remain.
                       return replace_once(t, "ezukArchitecture: x86_64", "ezukArchitecture: vax");
                   },
                   strings{"beta_x86_64_2.0", "gamma_x86_64_3.0"}, kMalformed},
        index_case{"a_name_leaving_the_repository",
                   [](const std::string &t) {
                       return replace_once(t, "ezukRelativeURI: b.zuk",
                                           "ezukRelativeURI: ../b.zuk");
                   },
                   kAlphaGamma, kUnplaced},
        index_case{"a_name_in_a_subdirectory",
                   [](const std::string &t) {
                       // A file has to lie directly in the repository, so a name with a slash is
                       // refused even when it points downwards. The entry is then skipped as one
                       // without a file of its own, not as malformed.
                       return replace_once(t, "ezukRelativeURI: b.zuk", "ezukRelativeURI: d/b.zuk");
                   },
                   kAlphaGamma, kUnplaced},
        index_case{"the_parent_directory",
                   [](const std::string &t) {
                       // This name has no slash in it, so a check that looked for slashes alone
                       // would let it through.
                       return replace_once(t, "ezukRelativeURI: b.zuk", "ezukRelativeURI: ..");
                   },
                   kAlphaGamma, kUnplaced},
        index_case{
            "no_file_name",
            [](const std::string &t) { return replace_once(t, "ezukRelativeURI: b.zuk\n", ""); },
            kAlphaGamma, kUnplaced},
        index_case{"garbage_between_entries",
                   [](const std::string &t) {
                       // Just past the empty line that closes alpha's entry, so the garbage lands
                       // between alpha and beta and is followed by an empty line of its own. It
                       // must count as one piece of text outside any entry and cost neither
                       // neighbour.
                       const std::size_t end = t.find("\n\n") + 2;
                       return t.substr(0, end) + "\x01\xff garbage\n\n" + t.substr(end);
                   },
                   kThree, "zuc-dirs: %s: 1 pieces of text outside any entry skipped"},
        index_case{"binary_noise", [](const std::string &) { return zuftest::noise(7); }, strings{},
                   "zuc-dirs: %s: 1 pieces of text outside any entry skipped"},
        index_case{"empty", [](const std::string &) { return std::string(); }, strings{}, ""},
        index_case{"empty_lines", [](const std::string &) { return std::string("\n\n\n"); },
                   strings{}, ""},
        index_case{"crlf_line_ends", crlf, kThree, ""}),
    [](const testing::TestParamInfo<index_case> &info) { return info.param.label; });

TEST_F(ZucDirs, TheIndexCannotSayWhereAFileLies) {
    const std::string repo = three();
    const std::string index = repo + "/catalogue.ldif";
    // The single line is replaced by two, which plants a foreign absolute path in beta's entry.
    // The record's abs_uri has to be put together from the repository and the relative name
    // instead, so the planted value has no effect.
    zuftest::write_bytes(index, replace_once(zumtest::read_file(index), "ezukRelativeURI: b.zuk",
                                             "ezukAbsoluteURI: /etc/passwd\n"
                                             "ezukRelativeURI: b.zuk"));
    zu::unique_ekva conf = lab_.conf({repo});
    conn_ptr conn = connect(conf.get());
    list_ptr beta = find(conn.get(), "beta");
    ASSERT_EQ(punames(beta.get()), strings{"beta_x86_64_2.0"});
    EXPECT_EQ(std::string(beta.get()[0]->abs_uri), real(repo + "/b.zuk"));
}

// A change to the cache's text and what connecting then gives, with the indexes gone.
struct cache_case {
    const char *label;
    std::function<std::string(const std::string &)> change;
    strings expected;
    std::string message; // %s: the cache path
    // The level the message has to have: the intact cache reports its package count as DEBUG, and
    // the damaged ones are reported as WARNING.
    std::string level;
};

void PrintTo(const cache_case &c, std::ostream *os) {
    *os << c.label;
}

class ZucDirsCacheText : public testing::TestWithParam<cache_case> {
  protected:
    zumtest::log_capture log_;
    catalogue_lab lab_;
    loaded_module module_;
};

// Has a refresh write the cache, takes the index away and changes the cache's text before
// connecting anew. With no index to fall back on, a record that is refused in the cache is missing
// from the result instead of being quietly replaced.
TEST_P(ZucDirsCacheText, GivesTheRecordsThatAreWhole) {
    const std::string repo = lab_.repo("repo", {{"a.zuk", "alpha", "1.0", "", "First"},
                                                {"b.zuk", "beta", "2.0", "", "Second"},
                                                {"c.zuk", "gamma", "3.0", "", "Third"}});
    lab_.index("repo");
    zu::unique_ekva conf = lab_.conf({repo});
    {
        conn_ptr conn = connect(conf.get());
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    }
    fs::remove(repo + "/catalogue.ldif");
    // The quick form beside the cache is left as the refresh wrote it and still holds all three
    // records. It has to be recognised as out of date after this write, or the changed text would
    // go unnoticed.
    zuftest::write_bytes(lab_.cache_file(),
                         GetParam().change(zumtest::read_file(lab_.cache_file())));

    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(punames(find(conn.get()).get()), GetParam().expected);
    EXPECT_TRUE(log_.has(GetParam().level, with_path(GetParam().message, lab_.cache_file())))
        << testing::PrintToString(log_.lines());
}

// Missing header, empty file and noise all end here: without a header there is no telling which
// repositories the cache was made for, so none of its records are used, even whole ones.
const std::string kNoHeader = "zuc-dirs: The catalogue cache %s has no header, not used";

INSTANTIATE_TEST_SUITE_P(
    ZucDirs, ZucDirsCacheText,
    testing::Values(
        cache_case{"intact", [](const std::string &t) { return t; }, kThree,
                   "zuc-dirs: 3 packages read from %s", "DEBUG"},
        cache_case{"cut", [](const std::string &t) { return t.substr(0, t.size() - 30); },
                   kAlphaBeta, kIncomplete, "WARNING"},
        cache_case{"without_its_header",
                   [](const std::string &t) { return t.substr(t.find("\n\n") + 2); }, strings{},
                   kNoHeader, "WARNING"},
        cache_case{"empty", [](const std::string &) { return std::string(); }, strings{}, kNoHeader,
                   "WARNING"},
        cache_case{"binary_noise", [](const std::string &) { return zuftest::noise(3); }, strings{},
                   kNoHeader, "WARNING"},
        cache_case{"a_record_whose_file_names_disagree",
                   [](const std::string &t) {
                       // Beta's absolute path still ends in b.zuk while the relative name now says
                       // c.zuk. Neither is taken over the other; the record is dropped.
                       return replace_once(t, "ezukRelativeURI: b.zuk", "ezukRelativeURI: c.zuk");
                   },
                   kAlphaGamma, kUnplaced, "WARNING"},
        cache_case{"a_record_without_its_path",
                   [](const std::string &t) {
                       // The inner search moves to beta's name first, so that the path found after
                       // it is beta's and not alpha's. This relies on the path following the name
                       // within an entry. The path can be long enough to be folded, hence
                       // without_line() rather than a plain replacement.
                       return without_line(t,
                                           t.find("ezukAbsoluteURI: ", t.find("ezukName: beta")));
                   },
                   kAlphaGamma, kUnplaced, "WARNING"}),
    [](const testing::TestParamInfo<cache_case> &info) { return info.param.label; });

TEST_F(ZucDirs, ACacheOfOtherRepositoriesIsNotUsed) {
    const std::string one = three("one");
    const std::string two = lab_.repo("two", {{"z.zuk", "zed"}});
    lab_.index("two");
    {
        // The cache is written for repository one alone, and configuration and connection are
        // closed again before the second configuration with both repositories is used. The cache
        // must then be passed over as a whole, not served for the part that still fits.
        zu::unique_ekva conf = lab_.conf({one});
        conn_ptr conn = connect(conf.get());
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    }
    zu::unique_ekva conf = lab_.conf({one, two});
    conn_ptr conn = connect(conf.get());
    EXPECT_TRUE(log_.has("INFO", "zuc-dirs: The catalogue cache " + lab_.cache_file() +
                                     " was made for other repositories, not used"));
    strings expected = kThree;
    expected.push_back("zed_x86_64_1.0");
    EXPECT_EQ(punames(find(conn.get()).get()), expected);
}

TEST_F(ZucDirs, FindpkgMatchesNamesVariantsVersionsAndAttributes) {
    // The package "hello" is spread over both repositories, with and without a variant and in
    // several versions, so the queries below can tell apart filtering, sorting by name and the
    // order of the repositories.
    const std::string main = lab_.repo("main", {{"a.zuk", "hello", "1.10", "", "Greets"},
                                                {"b.zuk", "hello", "1.0"},
                                                {"c.zuk", "hello", "2.0", "x"},
                                                {"d.zuk", "tool", "1.0", "", "Build helper"},
                                                {"e.zuk", "tooling", "3.0"}});
    lab_.index("main");
    const std::string extra =
        lab_.repo("extra", {{"a.zuk", "alpha"}, {"b.zuk", "hello", "0.9", "x"}});
    lab_.index("extra");
    zu::unique_ekva conf = lab_.conf({main, extra});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);

    zu::unique_ekva build(ekva_init(2));
    // ekva_addval() takes the address of the pointer and may change it. The owner therefore gives
    // the array up for the call and afterwards takes back whatever pointer came out.
    ekva *b = build.release();
    ekva_addval(&b, "ezukDescription", "Build*", EKVA_REPLACE);
    build.reset(b);

    const std::string h110 = "hello_x86_64_1.10", h10 = "hello_x86_64_1.0",
                      hx20 = "hello_x_x86_64_2.0", hx09 = "hello_x_x86_64_0.9",
                      tool = "tool_x86_64_1.0", tooling = "tooling_x86_64_3.0",
                      alpha = "alpha_x86_64_1.0";
    // A null field does not restrict the search. For the variant, "" and "default" both ask for
    // packages without one, which is different from null: "hello" with null gives four records,
    // with "" just two.
    struct query {
        const char *name, *variant, *version;
        ekva *attrs;
        strings expected;
    };
    // Version 1.10 comes before 1.0 because a.zuk precedes b.zuk in the index, and 2.0 from main
    // comes before 0.9 from extra because main is configured first. The row with the name
    // "nothing" and a filter still gives tool: a match on the attribute is enough, even if the
    // name matches no package.
    const std::vector<query> queries = {
        // By name, and within a name in catalogue order: versions are not sorted here.
        {nullptr, nullptr, nullptr, nullptr, {alpha, h110, h10, hx20, hx09, tool, tooling}},
        {"hello", nullptr, nullptr, nullptr, {h110, h10, hx20, hx09}},
        {"hello", "", nullptr, nullptr, {h110, h10}},
        {"hello", "default", nullptr, nullptr, {h110, h10}},
        {"hello", "x", nullptr, nullptr, {hx20, hx09}},
        {"hello", "y", nullptr, nullptr, {}},
        {"hello", nullptr, "1.0", nullptr, {h10}},
        {"hello", "x", "0.9", nullptr, {hx09}},
        {"hello", "", "2.0", nullptr, {}},
        {"tool*", nullptr, nullptr, nullptr, {tool, tooling}},
        {"t?ol", nullptr, nullptr, nullptr, {tool}},
        {"[ah]*", "default", nullptr, nullptr, {alpha, h110, h10}},
        {"nothing", nullptr, nullptr, nullptr, {}},
        {"nothing", nullptr, nullptr, build.get(), {tool}},
        {nullptr, nullptr, "3.0", nullptr, {tooling}},
    };
    for (const query &q : queries) {
        SCOPED_TRACE(std::string(q.name ? q.name : "(all)") + " " +
                     (q.variant ? q.variant : "(any)") + " " + (q.version ? q.version : "(any)"));
        int count = -1;
        list_ptr found = find(conn.get(), q.name, q.variant, q.version, q.attrs, &count);
        EXPECT_EQ(punames(found.get()), q.expected);
        EXPECT_EQ(count, static_cast<int>(q.expected.size()));
        if (q.expected.empty()) {
            EXPECT_EQ(found, nullptr);
        }
    }
}

TEST_F(ZucDirs, FindpkgHandsOutCopies) {
    const std::string repo = three();
    zu::unique_ekva conf = lab_.conf({repo});
    conn_ptr conn = connect(conf.get());
    list_ptr first = find(conn.get());
    ASSERT_EQ(punames(first.get()), kThree);
    // The record's strings come from malloc, so the old name is released with free and the new one
    // made with strdup; the list can then free it like any other field.
    std::free(first.get()[0]->name);
    first.get()[0]->name = strdup("changed");
    // Frees the first list before searching again. If the records shared memory with the
    // catalogue, the second search would show either the changed name or freed storage.
    first.reset();
    EXPECT_EQ(punames(find(conn.get()).get()), kThree);
}

// Reads each package through the backend, from an indexed repository and from a scanned one, and
// compares the byte count, the hash and the content with the record and the original file.
TEST_F(ZucDirs, ReadpkgWritesThePackageFile) {
    const std::string one = three("one");
    const std::string two = lab_.repo("two", {{"z.zuk", "zed", "0.1", "x"}});
    zu::unique_ekva conf = lab_.conf({one, two});
    conn_ptr conn = connect(conf.get());
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0); // scans two
    list_ptr all = find(conn.get());
    ASSERT_EQ(punames(all.get()).size(), 4u);
    for (zuk_info **p = all.get(); *p; ++p) {
        SCOPED_TRACE((*p)->abs_uri);
        const std::string out = lab_.file(std::string("out-") + (*p)->rel_uri);
        FILE *fp = std::fopen(out.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        const int64_t n = zum_zuc_readpkg(conn.get(), *p, fp);
        // Closing flushes the stream's buffer. The hash and the content below are read back from
        // the file by name and would otherwise miss what is still in memory.
        std::fclose(fp);
        EXPECT_EQ(n, (*p)->file_size);
        EXPECT_EQ(sha1_of(out), std::string((*p)->file_hash));
        EXPECT_EQ(zumtest::read_file(out), zumtest::read_file((*p)->abs_uri));
        EXPECT_TRUE(log_.has("DEBUG", "zuc-dirs: " + std::to_string(n) + " bytes of " +
                                          (*p)->abs_uri + " written"));
    }
}

TEST_F(ZucDirs, ReadpkgServesOnlyFilesOfTheRepositories) {
    const std::string repo = three();
    // The paths below start from the resolved directory, as abs_uri does. This way a refusal is
    // due to the part after it and not to a different spelling of the repository.
    const std::string in = real(repo);
    zuftest::write_bytes(lab_.file("outside.zuk"), "outside");
    fs::create_directories(repo + "/sub");
    zuftest::write_bytes(repo + "/sub/x.zuk", "below");
    // The link points at a genuine package of the same repository, and is refused all the same.
    // The error is the one open() gives when told not to follow a link in the last component.
    fs::create_symlink(repo + "/a.zuk", repo + "/link.zuk");
    fs::create_directory(repo + "/dir.zuk");
    mkfifo((repo + "/fifo.zuk").c_str(), 0644);
    zu::unique_ekva conf = lab_.conf({repo});
    conn_ptr conn = connect(conf.get());
    list_ptr alpha = find(conn.get(), "alpha");
    ASSERT_NE(alpha, nullptr);
    zuk_info &rec = *alpha.get()[0];

    const std::string foreign = " is not a file of a configured repository";
    struct bad_uri {
        bool none; // no path at all
        std::string uri;
        std::string error;
    };
    // The first group is refused on the path's text alone, existing or not: a relative name, a way
    // out through "..", a subdirectory, and the bare directory. Only a plain name directly below
    // the repository gets as far as being opened, and there a missing file, a link and anything
    // that is not a regular file are refused with their own messages.
    const std::vector<bad_uri> cases = {
        {true, "", "zuc-dirs: alpha_x86_64_1.0 has no package file"},
        {false, "/etc/passwd", "zuc-dirs: /etc/passwd" + foreign},
        {false, "", "zuc-dirs: " + foreign},
        {false, "a.zuk", "zuc-dirs: a.zuk" + foreign},
        {false, in + "/../outside.zuk", "zuc-dirs: " + in + "/../outside.zuk" + foreign},
        {false, in + "/sub/x.zuk", "zuc-dirs: " + in + "/sub/x.zuk" + foreign},
        {false, in + "/", "zuc-dirs: " + in + "/" + foreign},
        {false, in + "/..", "zuc-dirs: " + in + "/.." + foreign},
        {false, in + "/gone.zuk",
         "zuc-dirs: Cannot open " + in + "/gone.zuk: No such file or directory"},
        {false, in + "/link.zuk",
         "zuc-dirs: Cannot open " + in + "/link.zuk: Too many levels of symbolic links"},
        {false, in + "/dir.zuk", "zuc-dirs: " + in + "/dir.zuk is not a regular file"},
        // Opened without waiting for a writer, then refused.
        {false, in + "/fifo.zuk", "zuc-dirs: " + in + "/fifo.zuk is not a regular file"},
    };

    // The genuine record is reused with nothing but its path exchanged. The original pointer has
    // to be put back before the list is released, since the list would otherwise free the buffer
    // of a std::string.
    char *saved = rec.abs_uri;
    for (const bad_uri &c : cases) {
        SCOPED_TRACE(c.uri);
        // abs_uri is a pointer to non-const char, so it needs a writable string. The copy lives
        // until the end of the round, which is longer than the call that uses it.
        std::string copy = c.uri;
        rec.abs_uri = c.none ? nullptr : copy.data();
        const std::string out = lab_.file("out.zuk");
        FILE *fp = std::fopen(out.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(zum_zuc_readpkg(conn.get(), &rec, fp), -1);
        std::fclose(fp);
        // A refusal must come before anything is written, so the output file is still empty. The
        // log runs on through all cases, which is why only the last error is compared below.
        EXPECT_EQ(size_of(out), 0);
        const strings errors = lines_at(log_, "ERROR");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), c.error);
    }
    rec.abs_uri = saved;
    EXPECT_EQ(zum_zuc_readpkg(conn.get(), &rec, nullptr), -1);
    EXPECT_EQ(zum_zuc_readpkg(conn.get(), nullptr, stdout), -1);
}

TEST_F(ZucDirs, AGoneFileStaysListedUntilARefreshDropsIt) {
    const std::string repo = three();
    const std::string index = repo + "/catalogue.ldif";
    // The index lists alpha twice; gamma's file is replaced by a newer package.
    const std::string text = zumtest::read_file(index);
    // Appends everything up to the first empty line once more, which is alpha's whole entry.
    zuftest::write_bytes(index, text + text.substr(0, text.find("\n\n") + 2));
    fs::remove(repo + "/b.zuk");
    fs::remove(repo + "/c.zuk");
    lab_.add("repo", {"c.zuk", "gamma", "9.0", "", "A much longer description than before"});

    zu::unique_ekva conf = lab_.conf({repo});
    conn_ptr conn = connect(conf.get());
    list_ptr listed = find(conn.get());
    // Connecting takes the index at its word and does not look at the package files: alpha is
    // there twice, beta is listed though its file is gone, and gamma still has its old version
    // 3.0.
    ASSERT_EQ(punames(listed.get()), (strings{"alpha_x86_64_1.0", "alpha_x86_64_1.0",
                                              "beta_x86_64_2.0", "gamma_x86_64_3.0"}));
    FILE *fp = std::fopen(lab_.file("out.zuk").c_str(), "w");
    EXPECT_EQ(zum_zuc_readpkg(conn.get(), listed.get()[2], fp), -1);
    std::fclose(fp);
    EXPECT_TRUE(log_.has("ERROR", "zuc-dirs: Cannot open " + real(repo) +
                                      "/b.zuk: No such file or directory"));

    // The refresh holds the index against the files. The missing file and the second listing are
    // dropped with a warning; the replaced c.zuk is read anew, so the record now has version 9.0
    // with the size and hash of the present file.
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    EXPECT_TRUE(log_.has("WARNING", "zuc-dirs: b.zuk listed in the index of " + repo +
                                        ": No such file or directory, dropped"));
    EXPECT_TRUE(log_.has("WARNING",
                         "zuc-dirs: a.zuk is listed twice in the index of " + repo + ", dropped"));
    EXPECT_TRUE(
        log_.has("INFO", "zuc-dirs: c.zuk changed since the index of " + repo + " was written"));
    list_ptr now = find(conn.get());
    ASSERT_EQ(punames(now.get()), (strings{"alpha_x86_64_1.0", "gamma_x86_64_9.0"}));
    EXPECT_EQ(std::string(now.get()[1]->file_hash), sha1_of(repo + "/c.zuk"));
    EXPECT_EQ(now.get()[1]->file_size, size_of(repo + "/c.zuk"));
}

class ZucDirsCachePlace : public ZucDirs {
  protected:
    // Runs even when an assertion has ended the test early. The global handle would otherwise go
    // on pointing at a local variable of a finished test, or stay null for the tests after it.
    void TearDown() override { zum = saved_; }
    zum_handle *saved_ = zum;
    zumtest::sysroot_guard root_;
};

TEST_F(ZucDirsCachePlace, IsTheSystemInventoryWithoutAnEngineHandle) {
    zum = nullptr;
    const std::string root = lab_.file("sysroot");
    // Only the inventory directory is made, not "catalogue" below it: the refresh has to create
    // that last level itself. Missing parents are another matter and make it fail, as
    // RefreshFailsWhenTheCacheCannotBeWritten shows.
    fs::create_directories(root + "/var/lib/zum");
    zum_set_sysroot(root.c_str());
    const std::string repo = three();
    zu::unique_ekva conf = lab_.conf({repo}, false);
    conn_ptr conn = connect(conf.get());
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    EXPECT_TRUE(fs::is_regular_file(root + "/var/lib/zum/catalogue/cache.ldif"));
}

TEST_F(ZucDirsCachePlace, IsTheInventoryOfTheOpenEngineHandle) {
    std::string inv = lab_.file("inv");
    fs::create_directories(inv);
    zum_handle h{};
    // The handle only points into the string, so the string has to outlive it. The connection is
    // declared later than both and is therefore gone before they are.
    h.root = inv.data();
    zum = &h;
    const std::string repo = three();
    zu::unique_ekva conf = lab_.conf({repo}, false);
    conn_ptr conn = connect(conf.get());
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    EXPECT_TRUE(fs::is_regular_file(inv + "/catalogue/cache.ldif"));
}

TEST_F(ZucDirs, RefreshFailsWhenTheCacheCannotBeWritten) {
    const std::string repo = three();
    zu::unique_ekva conf = lab_.conf({repo});
    ekva *c = conf.release();
    const std::string nowhere = lab_.file("no/such/dir");
    // Replaces the cache directory with one whose parents do not exist. Creating it fails with "No
    // such file or directory", which fails the refresh before there is a file to write.
    ekva_addval(&c, "zuc_cache_dir", nowhere.c_str(), EKVA_REPLACE);
    conf.reset(c);
    conn_ptr conn = connect(conf.get());
    EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
    EXPECT_TRUE(log_.has("ERROR", "zuc-dirs: Cannot create the cache directory " + nowhere +
                                      ": No such file or directory"));
    // The catalogue of the connection is still the one it had.
    EXPECT_EQ(punames(find(conn.get()).get()), kThree);
}

// Repositories with signed indexes, a certificate store that trusts the test signer, and
// the engine handle on that store as the process's own.
class ZucDirsSigned : public ZucDirs {
  public:
    // Signs the index of dir with the test key under another subject, trusted or not.
    void sign_as(const std::string &dir, const char *subject, zb::validity valid = {},
                 bool trusted = false) {
        // The validity is given as offsets from now: {-7200, -3600} lies wholly in the past and
        // gives a certificate that has already expired.
        zb::x509_ptr cert = zuftest::certificate(valid, subject);
        if (trusted) lab_.trust(cert.get());
        lab_.signed_index(dir, cert.get());
    }

  protected:
    // Trusts the test signer's certificate first, then makes the lab's handle the process-wide
    // one. The backend checks signers through that global, and with it set to null no signature
    // can be verified.
    void SetUp() override {
        lab_.trust(zuftest::certificate().get());
        zum = lab_.handle();
    }
    void TearDown() override { zum = saved_; }

    // A configuration of the repositories with zuc_require_signed_index set to value (NULL:
    // not set).
    zu::unique_ekva signed_conf(const std::vector<std::string> &dirs, const char *value = "yes") {
        zu::unique_ekva conf = lab_.conf(dirs);
        // Returns without touching the configuration, so that the absence of the key can be tested
        // as something different from an empty value.
        if (!value) return conf;
        ekva *c = conf.release();
        ekva_addval(&c, "zuc_require_signed_index", value, EKVA_REPLACE);
        return zu::unique_ekva(c);
    }
    std::string signed_repo(const std::string &dir, const std::vector<pkg> &pkgs) {
        const std::string path = lab_.repo(dir, pkgs);
        // Signing comes after the packages are in place, because the signature covers the index as
        // it is at this moment.
        lab_.signed_index(dir);
        return path;
    }
    zum_handle *saved_ = zum;
};

const std::string kSignedBy = "zuc-dirs: The index of %s is signed by /C=DE/O=Example/CN=Packager";

TEST_F(ZucDirsSigned, SignedIndexesAreReadAndCached) {
    const std::string one = signed_repo("one", {{"a.zuk", "alpha"}, {"b.zuk", "beta", "2.0"}});
    const std::string two = signed_repo("two", {{"x.zuk", "extra", "0.5", "x"}});
    zu::unique_ekva conf = signed_conf({one, two});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    const strings all = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "extra_x_x86_64_0.5"};
    EXPECT_EQ(punames(find(conn.get()).get()), all);
    EXPECT_TRUE(log_.has("INFO", with_path(kSignedBy, one)));
    EXPECT_TRUE(log_.has("INFO", with_path(kSignedBy, two)));

    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{});
    EXPECT_EQ(punames(find(conn.get()).get()), all);

    // The cache says it holds verified indexes only, so it serves without them.
    fs::remove(one + "/catalogue.ldif.sig");
    // One repository loses its signature and the other its index, so neither could be verified
    // now. Both are still served in full from the cache and without a warning.
    fs::remove(two + "/catalogue.ldif");
    conn_ptr again = connect(conf.get());
    EXPECT_EQ(punames(find(again.get()).get()), all);
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{});
}

// Both refused indexes carry a good signature by a trusted signer. What gives them away is the
// signed version number in the first case and the signed date in the second.
TEST_F(ZucDirsSigned, AnOlderOrExpiredIndexIsRefusedAndTheCacheKept) {
    const std::string repo = lab_.repo("repo", {{"a.zuk", "alpha"}});
    zb::index_options opt;
    opt.version = 200;
    lab_.signed_index("repo", nullptr, opt);
    // Index and signature are kept as a pair. Putting back only one of them would be refused for a
    // signature that does not match, and the version would not come into play.
    const std::string old_index = zumtest::read_file(repo + "/catalogue.ldif");
    const std::string old_sig = zumtest::read_file(repo + "/catalogue.ldif.sig");
    lab_.add("repo", {"b.zuk", "beta", "2.0"});
    opt.version = 300;
    lab_.signed_index("repo", nullptr, opt);
    zu::unique_ekva conf = signed_conf({repo});
    conn_ptr conn = connect(conf.get());
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    const std::string cache = zumtest::read_file(lab_.cache_file());
    const strings both = {"alpha_x86_64_1.0", "beta_x86_64_2.0"};

    // The index of before, as a repository rolled back would hold it.
    zuftest::write_bytes(repo + "/catalogue.ldif", old_index);
    zuftest::write_bytes(repo + "/catalogue.ldif.sig", old_sig);
    // Served from the cache, which was written from version 300. Version 200 is lower than that,
    // so the refresh refuses it and leaves both the cache and this connection's records alone.
    conn_ptr later = connect(conf.get());
    log_.clear();
    EXPECT_EQ(zum_zuc_refresh(later.get()), -1);
    EXPECT_EQ(lines_at(log_, "WARNING"),
              strings{with_path("zuc-dirs: Repository %s refused: index of %s is older than the "
                                "one held (200 < 300): refused",
                                repo)});
    EXPECT_EQ(zumtest::read_file(lab_.cache_file()), cache);
    EXPECT_EQ(punames(find(later.get()).get()), both);

    // A newer one that has expired, at a refresh and when connecting without a cache.
    opt.version = 400;
    // Dates the index 40 days back. It is good for 30 days, so it expired 10 days ago, and the
    // message has to name the date of writing plus 30 days. Version 400 is above the 300 held,
    // which rules out age as the reason.
    opt.now = static_cast<std::int64_t>(std::time(nullptr)) - 40 * 86400;
    lab_.signed_index("repo", nullptr, opt);
    const std::string expired =
        with_path("zuc-dirs: Repository %s refused: index of %s expired on ", repo) +
        zucbase::utc_text(opt.now + 30 * 86400) + ": refused";
    log_.clear();
    EXPECT_EQ(zum_zuc_refresh(later.get()), -1);
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{expired});
    EXPECT_EQ(zumtest::read_file(lab_.cache_file()), cache);
    // Only the LDIF goes; the quick form written with it stays behind and must not be served on
    // its own. The expired index is then refused as well, so the catalogue is empty.
    fs::remove(lab_.cache_file());
    log_.clear();
    conn_ptr fresh = connect(conf.get());
    EXPECT_EQ(find(fresh.get()), nullptr);
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{expired});
}

struct refused_repository {
    const char *label;
    // Spoils the repository dir (a signed one of beta and gamma) of the lab.
    std::function<void(ZucDirsSigned &, const std::string &dir)> spoil;
    std::string warning; // %s: the repository's configured path
};

void PrintTo(const refused_repository &c, std::ostream *os) {
    *os << c.label;
}

// ZucDirsSigned already is a testing::Test, so only the parameter interface is added here;
// TestWithParam would bring in a second test base.
class ZucDirsRefused : public ZucDirsSigned,
                       public testing::WithParamInterface<refused_repository> {};

// A first refresh writes a good cache, then the repository is spoilt. Where signatures are
// required, one refused repository fails the whole refresh, so that it cannot push its packages
// out of the cache; without a cache, connecting leaves out just that repository.
TEST_P(ZucDirsRefused, FailsTheRefreshAndIsLeftOutWithoutACache) {
    const std::string one = signed_repo("one", {{"a.zuk", "alpha"}});
    const std::string bad =
        signed_repo("bad", {{"b.zuk", "beta", "2.0", "", "Second"}, {"c.zuk", "gamma"}});
    zu::unique_ekva conf = signed_conf({one, bad});
    {
        conn_ptr conn = connect(conf.get());
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    }
    const std::string cache = zumtest::read_file(lab_.cache_file());
    const strings before = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "gamma_x86_64_1.0"};

    GetParam().spoil(*this, bad);
    const std::string warning = with_path(GetParam().warning, bad);
    // This connection is served from the cache and still has beta and gamma. The log is cleared
    // after it, so the warnings compared below are those of the refresh alone.
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    log_.clear();
    EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{warning});
    EXPECT_TRUE(log_.has("ERROR", "zuc-dirs: 1 of 2 repositories refused for want of a verified "
                                  "index, the catalogue cache is left as it was"));
    EXPECT_EQ(zumtest::read_file(lab_.cache_file()), cache);
    EXPECT_EQ(punames(find(conn.get()).get()), before);

    // Without a cache the refused repository has nothing to offer.
    fs::remove(lab_.cache_file());
    log_.clear();
    conn_ptr fresh = connect(conf.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(punames(find(fresh.get()).get()), strings{"alpha_x86_64_1.0"});
    EXPECT_EQ(lines_at(log_, "WARNING"), strings{warning});
}

// Each case leaves exactly one reason for a refusal and expects that reason in the message, with
// the signer's subject where a signature could be read. The repository that is gone altogether has
// the usual message for a missing path, yet still counts among those refused in the summary error.
INSTANTIATE_TEST_SUITE_P(
    ZucDirs, ZucDirsRefused,
    testing::Values(
        refused_repository{"tampered_index",
                           [](ZucDirsSigned &, const std::string &dir) {
                               const std::string index = dir + "/catalogue.ldif";
                               zuftest::write_bytes(index,
                                                    replace_once(zumtest::read_file(index),
                                                                 "ezukDescription: Second",
                                                                 "ezukDescription: Altered"));
                           },
                           "zuc-dirs: Repository %s refused: the signature does not match the "
                           "index (signer /C=DE/O=Example/CN=Packager)"},
        refused_repository{"index_appended_to",
                           [](ZucDirsSigned &, const std::string &dir) {
                               const std::string index = dir + "/catalogue.ldif";
                               const std::string text = zumtest::read_file(index);
                               // The signed text is still there unchanged at the start, followed
                               // by a copy of its first entry. The signature covers the whole
                               // file, so an addition at the end breaks it like any other change.
                               zuftest::write_bytes(index,
                                                    text + text.substr(0, text.find("\n\n") + 2));
                           },
                           "zuc-dirs: Repository %s refused: the signature does not match the "
                           "index (signer /C=DE/O=Example/CN=Packager)"},
        refused_repository{"signature_missing",
                           [](ZucDirsSigned &, const std::string &dir) {
                               fs::remove(dir + "/catalogue.ldif.sig");
                           },
                           "zuc-dirs: Repository %s refused: its index has no signature "
                           "%s/catalogue.ldif.sig"},
        refused_repository{"signer_not_in_the_store",
                           [](ZucDirsSigned &t, const std::string &) {
                               // The signature itself is correct, being made with the test key;
                               // only the certificate is unknown to the store. The name "bad" is
                               // the directory that the test body gives the spoilt repository.
                               t.sign_as("bad", "/C=DE/O=Example/CN=Stranger");
                           },
                           "zuc-dirs: Repository %s refused: the signer is not in the "
                           "certificate store (signer /C=DE/O=Example/CN=Stranger)"},
        refused_repository{"signer_certificate_expired",
                           [](ZucDirsSigned &t, const std::string &) {
                               // Marked as trusted, so that the expired certificate is the only
                               // thing left to object to.
                               t.sign_as("bad", "/C=DE/O=Example/CN=Retired", {-7200, -3600}, true);
                           },
                           "zuc-dirs: Repository %s refused: the signer's certificate has "
                           "expired (signer /C=DE/O=Example/CN=Retired)"},
        refused_repository{"signature_malformed",
                           [](ZucDirsSigned &, const std::string &dir) {
                               zuftest::write_bytes(dir + "/catalogue.ldif.sig",
                                                    "dn: cn=x\nzucSigAlgorithm: rsa-md5\n\n");
                           },
                           "zuc-dirs: Repository %s refused: the signature file is malformed"},
        refused_repository{"signature_too_large",
                           [](ZucDirsSigned &, const std::string &dir) {
                               const std::string sig = dir + "/catalogue.ldif.sig";
                               // The genuine signature is kept and followed by 65536 newlines. It
                               // is refused for its size before its content matters.
                               zuftest::write_bytes(sig, zumtest::read_file(sig) +
                                                             std::string(64 * 1024, '\n'));
                           },
                           "zuc-dirs: Repository %s refused: cannot read the signature "
                           "%s/catalogue.ldif.sig: File too large"},
        refused_repository{
            "index_missing",
            [](ZucDirsSigned &, const std::string &dir) { fs::remove(dir + "/catalogue.ldif"); },
            "zuc-dirs: Repository %s refused: it has no index "
            "%s/catalogue.ldif, and a scan cannot be verified"},
        refused_repository{"index_a_directory",
                           [](ZucDirsSigned &, const std::string &dir) {
                               fs::remove(dir + "/catalogue.ldif");
                               fs::create_directory(dir + "/catalogue.ldif");
                           },
                           "zuc-dirs: Repository %s refused: cannot read its index "
                           "%s/catalogue.ldif: Is a directory"},
        refused_repository{"repository_gone",
                           [](ZucDirsSigned &, const std::string &dir) { fs::remove_all(dir); },
                           "zuc-dirs: Cannot use repository %s: No such file or directory"}),
    [](const testing::TestParamInfo<refused_repository> &info) { return info.param.label; });

TEST_F(ZucDirsSigned, TheSettingDecidesWhetherIndexesMustBeSigned) {
    const std::string good = signed_repo("good", {{"a.zuk", "alpha"}});
    const std::string tampered = signed_repo("tampered", {{"b.zuk", "beta"}});
    const std::string index = tampered + "/catalogue.ldif";
    // Changes the index after it was signed. This repository is listed like the others when
    // signatures are not required, and refused when they are.
    zuftest::write_bytes(index, replace_once(zumtest::read_file(index), "ezukDescription: A test",
                                             "ezukDescription: Another"));
    const std::string plain = lab_.repo("plain", {{"c.zuk", "gamma"}});
    lab_.index("plain");
    const std::string loose = lab_.repo("loose", {{"d.zuk", "delta"}});
    // Delta comes from the scan of the repository without an index, so it can be listed only where
    // signatures are not required.
    const strings everything = {"alpha_x86_64_1.0", "beta_x86_64_1.0", "delta_x86_64_1.0",
                                "gamma_x86_64_1.0"};

    struct setting {
        const char *value; // NULL: the key is not there
        bool required;
    };
    // The requirement is lifted only by an absent key or by a clear no, in upper or lower case.
    // Any other value, an empty or misspelt one included, turns it on.
    for (const setting &c : std::vector<setting>{{nullptr, false},
                                                 {"no", false},
                                                 {"NO", false},
                                                 {"off", false},
                                                 {"0", false},
                                                 // A mistake falls on the side of signatures.
                                                 {"perhaps", true},
                                                 {"", true},
                                                 {"1", true},
                                                 {"true", true},
                                                 {"yes", true},
                                                 {"Yes", true}}) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        // A cache left by the round before would be served to the next one and hide what the
        // setting does, so each round starts without one.
        fs::remove_all(lab_.cache_dir());
        log_.clear();
        zu::unique_ekva conf = signed_conf({good, tampered, plain, loose}, c.value);
        conn_ptr conn = connect(conf.get());
        ASSERT_NE(conn, nullptr);
        if (!c.required) {
            ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
            EXPECT_EQ(punames(find(conn.get()).get()), everything);
            for (const auto &line : lines_at(log_, "WARNING"))
                EXPECT_EQ(line.find("refused"), std::string::npos) << line;
        } else {
            EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
            // Of the four, only "good" can be verified: "tampered" does not match its signature,
            // "plain" has none, and "loose" has no index that could be signed. Hence 3 of 4 in the
            // error below.
            EXPECT_EQ(punames(find(conn.get()).get()), strings{"alpha_x86_64_1.0"});
            EXPECT_TRUE(log_.has("ERROR", "zuc-dirs: 3 of 4 repositories refused for want of a "
                                          "verified index, the catalogue cache is left as it was"));
            EXPECT_FALSE(fs::exists(lab_.cache_file()));
        }
    }
}

TEST_F(ZucDirsSigned, WithoutAnEngineHandleNoIndexCanBeVerified) {
    // Undoes what SetUp set, before any connection is made. The signature is good and its signer
    // is in the lab's store, but without a handle there is no store to ask, and an index that
    // cannot be checked is refused like a bad one.
    zum = nullptr;
    const std::string repo = signed_repo("repo", {{"a.zuk", "alpha"}});
    zu::unique_ekva conf = signed_conf({repo});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(find(conn.get()), nullptr);
    EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
    const std::string refused = "zuc-dirs: Repository " + repo +
                                " refused: the signature could not be checked (signer "
                                "/C=DE/O=Example/CN=Packager)";
    // The same text twice, once from connecting and once from the refresh.
    EXPECT_EQ(lines_at(log_, "WARNING"), (strings{refused, refused}));
}

TEST_F(ZucDirsSigned, ACacheOfUnsignedIndexesIsNotUsedWhenSignedOnesAreRequired) {
    const std::string good = signed_repo("good", {{"a.zuk", "alpha"}});
    const std::string plain = lab_.repo("plain", {{"c.zuk", "gamma"}});
    lab_.index("plain");
    {
        // Writes the cache with the setting absent, so that the unsigned repository is in it. Its
        // repositories are the very ones configured below, which leaves the missing verification
        // as the only reason to pass it over.
        zu::unique_ekva conf = signed_conf({good, plain}, nullptr);
        conn_ptr conn = connect(conf.get());
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
        EXPECT_EQ(punames(find(conn.get()).get()),
                  (strings{"alpha_x86_64_1.0", "gamma_x86_64_1.0"}));
    }
    log_.clear();
    zu::unique_ekva conf = signed_conf({good, plain});
    conn_ptr conn = connect(conf.get());
    EXPECT_TRUE(log_.has("INFO", "zuc-dirs: The catalogue cache " + lab_.cache_file() +
                                     " was made from unsigned indexes, not used"));
    EXPECT_EQ(punames(find(conn.get()).get()), strings{"alpha_x86_64_1.0"});
    EXPECT_EQ(lines_at(log_, "WARNING"),
              strings{"zuc-dirs: Repository " + plain + " refused: its index has no signature " +
                      plain + "/catalogue.ldif.sig"});
}

// The counterpart of the unsigned case, where a changed file is read anew and listed with its new
// version. A signature vouches only for what the index says, so here the file is dropped instead;
// the refresh as a whole still succeeds with what remains.
TEST_F(ZucDirsSigned, AFileThatDiffersFromTheSignedIndexIsDropped) {
    const std::string repo = signed_repo("repo", {{"a.zuk", "alpha"}, {"c.zuk", "gamma", "3.0"}});
    fs::remove(repo + "/c.zuk");
    lab_.add("repo", {"c.zuk", "gamma", "9.0", "", "A much longer description than before"});
    zu::unique_ekva conf = signed_conf({repo});
    conn_ptr conn = connect(conf.get());
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0);
    EXPECT_EQ(lines_at(log_, "WARNING"),
              strings{"zuc-dirs: c.zuk differs from the signed index of " + repo + ", dropped"});
    EXPECT_EQ(punames(find(conn.get()).get()), strings{"alpha_x86_64_1.0"});
}

} // namespace
