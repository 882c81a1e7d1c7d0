/*
 * Checks zum_zuf_links, which works through a text list with lines of the form dir|target|name. A
 * directory field moves to that directory, creating it if needed, and later lines with an empty
 * field stay there; two flags choose whether an existing link is removed and whether a new one is
 * made. Tests call it from a work directory, then compare links on disk, log and return code. With
 * a sysroot guard absolute paths resolve inside a substitute root, while relative ones from the
 * work directory must stay below it.
 */
#include "engine/fileops.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fileops_support.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "support/sysroot_guard.h"
#include "support/tmpdir.h"

namespace {

namespace fs = std::filesystem;
using fopstest::is_symlink;
using zumtest::cwd_guard;
using zumtest::log_capture;
using zumtest::read_file;
using zumtest::sysroot_guard;
using zumtest::TmpDir;

// Reads a link without following it. The marker stands both for a missing name and for something
// that is not a link.
std::string link_text(const std::string &path) {
    std::error_code ec;
    auto t = fs::read_symlink(path, ec);
    return ec ? "<no link>" : t.string();
}

// work is the starting directory, root becomes the system root in tests that use a sysroot guard,
// and outside is a real directory that has to stay empty. The umask is fixed so that created
// directories have a known mode.
class LinksTest : public testing::Test {
  protected:
    TmpDir tmp;
    log_capture log;
    zumtest::umask_guard mask{022};
    std::string work = tmp.file("work");
    std::string root = tmp.file("root");
    std::string outside = tmp.file("outside");
    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(root);
        fs::create_directories(outside);
    }
    // Runs the list from the work directory and checks that the call gave the directory back.
    int run(const std::string &content, int remove, int create) {
        std::string list = tmp.write("link.txt", content);
        cwd_guard here(work);
        int rc = zum_zuf_links(list.c_str(), remove, create);
        EXPECT_EQ(fs::current_path(), fs::path(work));
        return rc;
    }
};

// The second line has an empty directory field, so it uses usr/lib from the line before. Neither
// directory exists at first, and both are made with 0755.
TEST_F(LinksTest, DirectoryLineThenLinkLineRelativeToTheStartingDirectory) {
    EXPECT_EQ(run("usr/lib\n|libx.so.1|libx.so\n", 1, 1), 0);
    EXPECT_EQ(link_text(work + "/usr/lib/libx.so"), "libx.so.1");
    EXPECT_EQ(fopstest::perm_of(work + "/usr"), 0755u);
    EXPECT_EQ(fopstest::perm_of(work + "/usr/lib"), 0755u);
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_links: Got directory usr/lib, will change to that"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_links: Changed to directory usr/lib."));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_links: Got link target libx.so.1"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_links: Got link name libx.so"));
    EXPECT_TRUE(
        log.has("DEBUG", "zum_zuf_links: line was parse as: dir=<>,ent=<libx.so.1>,lnk=<libx.so>"));
    EXPECT_TRUE(log.has("DEBUG",
                        "zum_zuf_links: Will create symbolic link named libx.so pointing to "
                        "libx.so.1"));
}

// The position carries over between lines: /usr, then lib below it, then ../share, which leads
// from /usr/lib to /usr/share. A link target is stored as written, so /etc/real gets no root in
// front, unlike the directories.
TEST_F(LinksTest, SystemDirectoriesLiveUnderTheRootAndRelativeLinesNest) {
    sysroot_guard g(root);
    EXPECT_EQ(
        run("/usr|bin/tool-2|tool\nlib\n|libx.so.1|libx.so\n../share|a|b\n/etc|/etc/real|alias\n",
            1, 1),
        0);
    EXPECT_EQ(link_text(root + "/usr/tool"), "bin/tool-2");
    EXPECT_EQ(link_text(root + "/usr/lib/libx.so"), "libx.so.1");
    EXPECT_EQ(link_text(root + "/usr/share/b"), "a");
    EXPECT_EQ(link_text(root + "/etc/alias"), "/etc/real");
    EXPECT_FALSE(fs::exists(work + "/usr"));
}

TEST_F(LinksTest, RemoveModeTouchesOnlySymbolicLinks) {
    sysroot_guard g(root);
    fs::create_directories(root + "/usr/lib");
    fs::create_symlink("libx.so.1", root + "/usr/lib/libx.so");
    tmp.write("root/usr/lib/plain", "a regular file");
    // Refusing to delete the regular file is not a failure, so the result stays 0.
    EXPECT_EQ(run("/usr/lib|libx.so.1|libx.so\n|x|plain\n", 1, 0), 0);
    EXPECT_FALSE(fopstest::exists_nofollow(root + "/usr/lib/libx.so"));
    EXPECT_EQ(read_file(root + "/usr/lib/plain"), "a regular file");
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_links: Will remove symbolic link named libx.so"));
    EXPECT_TRUE(log.has("DEBUG",
                        "zum_zuf_links: plain exists, but is not a symbolic link, refusing to "
                        "delete"));
    // A name that does not exist is left alone; as the last operation it makes the result.
    EXPECT_EQ(run("/usr/lib|x|gone\n", 1, 0), -1);
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_links: gone does not exist, or is not accessible: No "
                                 "such file or directory"));
}

TEST_F(LinksTest, RemoveAndCreateReplacesALink) {
    sysroot_guard g(root);
    fs::create_directories(root + "/usr/lib");
    fs::create_symlink("libx.so.1", root + "/usr/lib/libx.so");
    // The old link has to go first, because creating a symbolic link fails when the name exists,
    // as the call with create alone shows.
    EXPECT_EQ(run("/usr/lib|libx.so.2|libx.so\n", 1, 1), 0);
    EXPECT_EQ(link_text(root + "/usr/lib/libx.so"), "libx.so.2");
    // Create alone does not replace: the link exists.
    EXPECT_EQ(run("/usr/lib|libx.so.3|libx.so\n", 0, 1), -1);
    EXPECT_EQ(link_text(root + "/usr/lib/libx.so"), "libx.so.2");
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_links: Failed to create symbolic link named libx.so "
                                 "pointing to libx.so.3: File exists"));
}

// A regular file stands where a directory is needed, so the first line fails. The link after it
// must be dropped and not made in whatever directory was current before; /usr then starts afresh.
TEST_F(LinksTest, UnreachableDirectorySkipsUntilTheNextDirectoryLine) {
    sysroot_guard g(root);
    tmp.write("root/notadir", "file");
    EXPECT_EQ(run("/notadir/sub\n|t|skipped\n/usr\n|t|made\n", 1, 1), 0);
    EXPECT_TRUE(log.has("ERROR",
                        "zum_zuf_links: Failed to change to directory /notadir/sub, skipping "
                        "everything until the next directory entry"));
    EXPECT_TRUE(
        log.has("DEBUG", "zum_zuf_links: Skipping entry, as directory could not be reached"));
    EXPECT_FALSE(fopstest::exists_nofollow(root + "/skipped"));
    EXPECT_FALSE(fopstest::exists_nofollow(root + "/notadir/skipped"));
    EXPECT_EQ(link_text(root + "/usr/made"), "t");
}

TEST_F(LinksTest, ResultIsThatOfTheLastOperation) {
    struct result_case {
        const char *list;
        int remove, create;
        int expected;
    };
    // Only link operations set the result; directory changes and lines without a target or name do
    // not. In the last case d/file is a regular file, so the second line fails as a directory, yet
    // the -1 comes from the link before it.
    const std::vector<result_case> cases = {
        {"", 1, 1, 0},
        {"dir-only\n", 1, 1, 0},
        {"|no-name|\n||no-target\n", 1, 1, 0},
        {"d|x|missing\n", 1, 0, -1},         // status query failed
        {"d|x|missing\n", 1, 1, 0},          // ... then creation worked
        {"d|x|file\n", 0, 1, -1},            // creation failed
        {"d|x|file\n|y|fresh\n", 0, 1, 0},   // a later success wins
        {"d|y|fresh2\n|x|file\n", 0, 1, -1}, // a later failure wins
        {"d|x|file\nfile|a|b\n", 0, 1, -1},  // skipped lines change nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        fs::remove_all(work + "/d");
        fs::create_directories(work + "/d");
        tmp.write("work/d/file", "f");
        EXPECT_EQ(run(c.list, c.remove, c.create), c.expected);
    }
}

// The empty line is counted but does not reset the directory, so n is made in a.
TEST_F(LinksTest, EmptyLinesAreSkippedWithTheirNumber) {
    std::string list = tmp.write("link.txt", "a\n\n|t|n\n");
    cwd_guard here(work);
    EXPECT_EQ(zum_zuf_links(list.c_str(), 0, 1), 0);
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_links: Skipping empty line no 2 in " + list));
    EXPECT_EQ(link_text(work + "/a/n"), "t");
}

TEST_F(LinksTest, MalformedLinesAreRefused) {
    struct bad_case {
        std::string line;
        std::string words;
        bool skips_following;
    };
    // A field of 2064 characters is too long by itself. Two of 2063 make a line of 4128 with the
    // separators, which is refused for its total length. skips_following is true where the bad
    // line begins with a directory: the links after it would belong there, so they are dropped as
    // well. A bad line with an empty directory field costs only itself.
    const std::vector<bad_case> cases = {
        {"|a|b|c", "has too many fields, skipping", false},
        {"dir|a|b|c", "has too many fields, skipping everything until the next directory entry",
         true},
        {"|" + std::string(2064, 't') + "|b", "has a field that is too long, skipping", false},
        {"|" + std::string(2063, 't') + "|" + std::string(2063, 'n'), "is too long, skipping",
         false},
        {std::string(5000, 'd'), "is too long, skipping everything until the next directory entry",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        fs::remove_all(work);
        fs::create_directories(work + "/d");
        // The bad line comes second. Whether "after" is made shows if skipping is on; "." is a
        // directory line that ends the skipping and stands for d, the last directory reached.
        std::string list = tmp.write("link.txt", "d\n" + c.line + "\n|t|after\n.\n|t|resumed\n");
        {
            // The guard's scope ends before the next round deletes work, which would otherwise
            // still be the current directory.
            cwd_guard here(work);
            EXPECT_EQ(zum_zuf_links(list.c_str(), 0, 1), 0);
        }
        EXPECT_TRUE(log.has("ERROR", "zum_zuf_links: Line no 2 in " + list + " " + c.words))
            << log.text();
        std::vector<std::string> made = fopstest::tree_listing(work);
        std::vector<std::string> expected =
            c.skips_following ? std::vector<std::string>{"d", "d/resumed"}
                              : std::vector<std::string>{"d", "d/after", "d/resumed"};
        EXPECT_EQ(made, expected);
    }
}

TEST_F(LinksTest, UnopenableListFailsAndKeepsTheDirectory) {
    EXPECT_EQ(run("", 1, 1), 0);
    std::string missing = tmp.file("missing.txt");
    {
        cwd_guard here(work);
        EXPECT_EQ(zum_zuf_links(missing.c_str(), 1, 1), -1);
        EXPECT_EQ(fs::current_path(), fs::path(work));
    }
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_links: Failed to open link file " + missing));
    // A list that is itself a link is not followed.
    std::string real = tmp.write("real.txt", "|t|n\n");
    std::string alias = tmp.file("alias.txt");
    fs::create_symlink(real, alias);
    cwd_guard here(work);
    // The list behind the alias is valid and would make n, so the absence of n shows that it was
    // not carried out.
    EXPECT_EQ(zum_zuf_links(alias.c_str(), 0, 1), -1);
    EXPECT_FALSE(fopstest::exists_nofollow(work + "/n"));
}

TEST_F(LinksTest, DeletedStartingDirectoryIsReported) {
    std::string list = tmp.write("link.txt", "|t|n\n");
    std::string gone = tmp.file("gone");
    fs::create_directories(gone);
    cwd_guard here(gone);
    // Linux lets the current directory be removed, but its path can no longer be read afterwards.
    fs::remove(gone);
    EXPECT_EQ(zum_zuf_links(list.c_str(), 1, 1), -1);
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_links: Failed to read pwd"));
}

TEST_F(LinksTest, LinksInTheRootNeverLeadOutOfIt) {
    // Links resolve as if root were "/": an absolute target starts again at root, and ".." at the
    // top stays there. So a lands in root + outside, and from /usr the name ../../../../d becomes
    // root/d. Missing directories on such a path are created, which is why the run ends with 0.
    sysroot_guard g(root);
    fs::create_directories(root + "/usr");
    // A link to a real directory outside, as a package could have made it earlier.
    fs::create_symlink(outside, root + "/usr/evil");
    fs::create_symlink("../../../../../../../../../../../../../.." + outside, root + "/usr/up");
    std::string list = "/usr/evil|t|a\n/usr/up|t|b\n/usr|t|evil/c\n/usr|t|../../../../d\n"
                       "/usr|t|" +
                       outside + "/e\n";
    EXPECT_EQ(run(list, 1, 1), 0) << log.text();
    EXPECT_TRUE(fopstest::tree_listing(outside).empty());
    EXPECT_EQ(link_text(root + outside + "/a"), "t");
    EXPECT_EQ(link_text(root + outside + "/b"), "t");
    EXPECT_EQ(link_text(root + outside + "/c"), "t");
    EXPECT_EQ(link_text(root + "/d"), "t");
    EXPECT_EQ(link_text(root + outside + "/e"), "t");
}

// Without a sysroot guard, ".." from work would be the temporary directory, and ../../c from
// work/sub would lie beside work. The first two lines fail as directories and set no result; the
// -1 comes from the refused link, after sub has been created.
TEST_F(LinksTest, RelativeLinesStayBeneathTheStartingDirectory) {
    std::string list = "../../../outside-dir|t|a\n..|t|b\nsub|t|../../c\n";
    EXPECT_EQ(run(list, 1, 1), -1);
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_links: Failed to change to directory "
                                 "../../../outside-dir, skipping everything until the next "
                                 "directory entry"));
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_links: Failed to change to directory .., skipping "
                                 "everything until the next directory entry"));
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_links: Failed to create symbolic link named ../../c "
                                 "pointing to t: Invalid cross-device link"));
    EXPECT_FALSE(fopstest::exists_nofollow(tmp.file("outside-dir")));
    EXPECT_FALSE(fopstest::exists_nofollow(tmp.file("c")));
    EXPECT_FALSE(fopstest::exists_nofollow(tmp.file("b")));
    EXPECT_EQ(fopstest::tree_listing(work), (std::vector<std::string>{"sub"}));
}

} // namespace
