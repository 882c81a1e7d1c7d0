/*
 * Checks two sources of the same kind of list, whose keys are SHA-1 digests in hex and whose
 * values are paths with a leading slash. One call walks a directory tree and hashes its files, the
 * other reads a text file from a package's hash directory. Tests lay out files in a temporary
 * directory, make the call, then compare return code, entries and log. A missing source gives 0
 * and leaves the list pointer null; a list that comes back is freed by the caller. The last test
 * feeds the walk's result to the reader and expects equal lists.
 */
#include "engine/fileops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fileops_support.h"
#include "foundation/ekva.h"
#include "support/log_capture.h"
#include "support/tmpdir.h"

namespace {

namespace fs = std::filesystem;
using zumtest::log_capture;
using zumtest::TmpDir;

using pairs = std::vector<std::pair<std::string, std::string>>;

// SHA-1 of the three bytes "abc" and, on the next line, of empty input.
const std::string sha_abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string sha_empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Entries sit at indexes 1 to ekva_nument, hence the i + 1. A null value becomes a marker text,
// because building a std::string from a null pointer is undefined.
pairs entries(ekva *list) {
    pairs out;
    for (int i = 0; i < ekva_nument(list); ++i)
        out.emplace_back(list[i + 1]->key, list[i + 1]->value ? list[i + 1]->value : "<null>");
    return out;
}

// Directory order is unspecified, so walks over several files are ordered by path before
// comparing. The argument is a copy, and the caller's keeps its order.
pairs sorted(pairs p) {
    std::sort(p.begin(), p.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return p;
}

class HashFilesTest : public testing::Test {
  protected:
    TmpDir tmp;
    log_capture log;
    std::string root = tmp.file("new/data");

    // rel goes in and out: a null one must come back as an allocated empty string, even when the
    // walk fails, and a given one names the sub path to start from. It is freed here either way,
    // so it has to be heap memory, hence strdup.
    int hash(ekva **list, const char *sub = nullptr) {
        char *rel = sub ? strdup(sub) : nullptr;
        int rc = zum_zuf_hash_files(root.c_str(), &rel, list);
        if (!sub) {
            EXPECT_NE(rel, nullptr);
            if (rel) {
                EXPECT_STREQ(rel, "");
            }
        }
        std::free(rel);
        return rc;
    }
};

TEST_F(HashFilesTest, EveryFileOfTheTreeWithItsRelativePath) {
    tmp.write("new/data/usr/bin/tool", "abc");
    tmp.write("new/data/usr/share/doc/empty", "");
    tmp.write("new/data/.hidden", "abc");
    ekva *list = nullptr;
    ASSERT_EQ(hash(&list), 0);
    EXPECT_EQ(sorted(entries(list)), (pairs{{sha_abc, "/.hidden"},
                                            {sha_abc, "/usr/bin/tool"},
                                            {sha_empty, "/usr/share/doc/empty"}}));
    EXPECT_TRUE(log.has("DEBUG", "Adding hash " + sha_abc + " for file /usr/bin/tool"));
    ekva_free(list);
}

TEST_F(HashFilesTest, SubPathAndAnExistingList) {
    tmp.write("new/data/usr/bin/tool", "abc");
    tmp.write("new/data/etc/conf", "");
    ekva *list = ekva_new(ZUF_HASHLIST_CAP, ZUF_HASHLIST_MODE);
    ekva_addval(&list, "k", "/already", EKVA_APPEND);
    ASSERT_EQ(hash(&list, "/usr"), 0);
    // The new entry lands after the old one. Its path is still relative to the root and not to the
    // sub path, and /etc/conf is absent because the walk began at /usr.
    EXPECT_EQ(entries(list), (pairs{{"k", "/already"}, {sha_abc, "/usr/bin/tool"}}));
    ekva_free(list);
}

TEST_F(HashFilesTest, MissingDirectoryIsSuccessWithoutAList) {
    ekva *list = nullptr;
    EXPECT_EQ(hash(&list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(log.has("DEBUG", "no directory " + root + " under "));
    // An empty one gives an empty list.
    fs::create_directories(root);
    EXPECT_EQ(hash(&list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ekva_nument(list), 0);
    ekva_free(list);
}

// Refused roots are a regular file, a symbolic link even though it leads to a real directory, and
// null. The file is removed first because the link takes the same path.
TEST_F(HashFilesTest, RootThatIsNotADirectoryFails) {
    tmp.write("new/data", "a file");
    ekva *list = nullptr;
    EXPECT_EQ(hash(&list), -1);
    EXPECT_EQ(list, nullptr);
    fs::remove(root);
    fs::create_directories(tmp.file("real"));
    fs::create_symlink(tmp.file("real"), root);
    EXPECT_EQ(hash(&list), -1);
    EXPECT_EQ(zum_zuf_hash_files(nullptr, nullptr, &list), -1);
}

// A link is listed under its own path with the digest of the file it ends at. /usr/lib/again is a
// chain through ../lib/libx.so to libx.so.1; its ".." is accepted because the result is still
// below the root.
TEST_F(HashFilesTest, LinksAreHashedOnlyWhenTheyStayInTheTree) {
    tmp.write("new/data/usr/lib/libx.so.1", "abc");
    fs::create_symlink("libx.so.1", root + "/usr/lib/libx.so");
    fs::create_symlink("../lib/libx.so", root + "/usr/lib/again");
    ekva *list = nullptr;
    ASSERT_EQ(hash(&list), 0);
    EXPECT_EQ(sorted(entries(list)), (pairs{{sha_abc, "/usr/lib/again"},
                                            {sha_abc, "/usr/lib/libx.so"},
                                            {sha_abc, "/usr/lib/libx.so.1"}}));
    ekva_free(list);
}

TEST_F(HashFilesTest, EntriesThatCannotBeHashedStopTheWalk) {
    std::string secret = tmp.write("secret", "outside the package");
    struct bad_entry {
        const char *what;
        void (*make)(const std::string &root, const std::string &secret);
    };
    // The ".." steps are counted so that the relative links really reach the secret file: two from
    // new/data, three from new/data/sub. With a wrong count they would only dangle, which is a
    // separate case. A pipe must not be opened in blocking mode, since that waits for a writer.
    const std::vector<bad_entry> cases = {
        {"absolute link out",
         [](const std::string &r, const std::string &s) { fs::create_symlink(s, r + "/x"); }},
        {"relative link out",
         [](const std::string &r, const std::string &) {
             fs::create_symlink("../../secret", r + "/x");
         }},
        {"link in a subdirectory out",
         [](const std::string &r, const std::string &) {
             fs::create_directories(r + "/sub");
             fs::create_symlink("../../../secret", r + "/sub/x");
         }},
        {"link to a directory",
         [](const std::string &r, const std::string &) {
             fs::create_directories(r + "/dir");
             fs::create_symlink("dir", r + "/x");
         }},
        {"dangling link", [](const std::string &r,
                             const std::string &) { fs::create_symlink("nothing", r + "/x"); }},
        {"pipe",
         [](const std::string &r, const std::string &) { mkfifo((r + "/x").c_str(), 0644); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root);
        c.make(root, secret);
        ekva *list = nullptr;
        EXPECT_EQ(hash(&list), -1);
        // Only the subdirectory case has no /x at the top. symlink_status looks at the link
        // itself, so a dangling one still counts as present.
        std::string x = fs::exists(fs::symlink_status(root + "/x")) ? "/x" : "/sub/x";
        EXPECT_TRUE(log.has("ERROR", "failed to generate sha1 of " + root + x)) << log.text();
        for (const auto &e : entries(list)) EXPECT_NE(e.first, sha_abc);
        ekva_free(list);
    }
}

// The dangling link sits two levels down, and no level on the way up may swallow its -1.
TEST_F(HashFilesTest, FailureInASubdirectoryIsPassedUp) {
    std::string sub = root + "/a/b";
    fs::create_directories(sub);
    fs::create_symlink("/nowhere", sub + "/x");
    ekva *list = nullptr;
    EXPECT_EQ(hash(&list), -1);
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_hash_files on " + root + "/a/b got rc=-1"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_hash_files on " + root + "/a got rc=-1"));
    ekva_free(list);
}

class ZukHashesTest : public testing::Test {
  protected:
    TmpDir tmp;
    log_capture log;
    std::string pkg = tmp.file("pkg");
};

TEST_F(ZukHashesTest, LineFormats) {
    const std::string h = sha_abc;
    struct line_case {
        std::string content;
        int rc;
        pairs expected;
        const char *error;
    };
    // The shortest valid line has 42 bytes: 40 for the digest, a colon and one path byte. The
    // longest has 4192, so a path of 4192 - 41 = 4151 bytes passes and one byte more fails. The
    // digest is not checked for hex digits, the path begins after the first colon, so "::x" gives
    // "/:x", and duplicates are kept. A bad line ends the reading: entries before it stay, later
    // ones are not added.
    const std::vector<line_case> cases = {
        {h + ":usr/bin/tool\n", 0, {{h, "/usr/bin/tool"}}, nullptr},
        {h + ":a\n\n" + h + ":b", 0, {{h, "/a"}, {h, "/b"}}, nullptr},
        {h + ":a\n" + h + ":a\n", 0, {{h, "/a"}, {h, "/a"}}, nullptr},
        {"XYZ" + h.substr(3) + "::x\n", 0, {{"XYZ" + h.substr(3), "/:x"}}, nullptr},
        {h + ":\n", -1, {}, "Line is smaller than 42 bytes, bye"},
        {h + ";usr/bin/tool\n", -1, {}, "Line is smaller than 42 bytes, bye"},
        {h + ":a\nshort\n" + h + ":b\n", -1, {{h, "/a"}}, "Line is smaller than 42 bytes, bye"},
        {h + ":" + std::string(4192 - 41, 'p') + "\n",
         0,
         {{h, "/" + std::string(4151, 'p')}},
         nullptr},
        {h + ":" + std::string(4192 - 40, 'p') + "\n" + h + ":b\n",
         -1,
         {},
         "Line is longer than 4192 bytes, bye"},
        {std::string(h.substr(0, 20)) + std::string(1, '\0') + h.substr(20) + ":x\n",
         -1,
         {},
         "Line is smaller than 42 bytes, bye"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.substr(0, 60));
        tmp.write("pkg/hash/data.txt", c.content);
        ekva *list = nullptr;
        EXPECT_EQ(zum_zuf_zuk_hashes(pkg.c_str(), "data", &list), c.rc);
        // The list exists even when the first line is bad, so there is one to free after a failure
        // too.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(entries(list), c.expected);
        if (c.error) {
            EXPECT_TRUE(log.has("ERROR", c.error)) << log.text();
        }
        ekva_free(list);
    }
    EXPECT_TRUE(log.has("DEBUG", "Adding hash " + h + " for file /usr/bin/tool"));
}

TEST_F(ZukHashesTest, NoFileMeansNoList) {
    ekva *list = nullptr;
    EXPECT_EQ(zum_zuf_zuk_hashes(pkg.c_str(), "conf", &list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(
        log.has("DEBUG", "zum_zuf_zuk_hashes: no file: " + pkg + "/hash/conf.txt, exiting"));
}

// In turn, the list file is a link, the hash directory is a link, and the name climbs with ".." to
// a file that exists. All are treated like an absent file, and the shared pointer lets one check
// at the end cover them.
TEST_F(ZukHashesTest, ListsReachedThroughLinksAreNotRead) {
    std::string secret = tmp.write("secret.txt", sha_abc + ":from/outside\n");
    fs::create_directories(pkg + "/hash");
    fs::create_symlink(secret, pkg + "/hash/data.txt");
    tmp.write("elsewhere/hash/init.txt", sha_abc + ":from/outside\n");
    std::string other = tmp.file("other");
    fs::create_directories(other);
    fs::create_symlink(tmp.file("elsewhere/hash"), other + "/hash");
    ekva *list = nullptr;
    EXPECT_EQ(zum_zuf_zuk_hashes(pkg.c_str(), "data", &list), 0);
    EXPECT_EQ(zum_zuf_zuk_hashes(other.c_str(), "init", &list), 0);
    EXPECT_EQ(zum_zuf_zuk_hashes(pkg.c_str(), "../../elsewhere/hash/init", &list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST(HashListShape, WalkAndFileAgree) {
    TmpDir tmp;
    tmp.write("pkg/data/usr/bin/tool", "abc");
    tmp.write("pkg/data/usr/lib/x", "");
    std::string root = tmp.file("pkg/data");
    ekva *walked = nullptr;
    char *rel = nullptr;
    ASSERT_EQ(zum_zuf_hash_files(root.c_str(), &rel, &walked), 0);
    std::free(rel);
    std::string text;
    // The reader puts the leading slash back, so it is cut here. Writing in walk order lets the
    // two lists be compared unsorted.
    for (const auto &[hash, path] : entries(walked)) text += hash + ":" + path.substr(1) + "\n";
    tmp.write("pkg/hash/data.txt", text);
    ekva *read = nullptr;
    ASSERT_EQ(zum_zuf_zuk_hashes(tmp.file("pkg").c_str(), "data", &read), 0);
    EXPECT_EQ(entries(read), entries(walked));
    EXPECT_EQ(entries(read).size(), 2u);
    ekva_free(walked);
    ekva_free(read);
}

} // namespace
