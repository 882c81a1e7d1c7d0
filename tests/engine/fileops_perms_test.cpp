/*
 * Checks zum_zuf_perms, which reads lines of a path, a bar and an octal mode and applies each
 * mode. The fixture writes the list and makes the call from the work directory; tests then look at
 * modes on disk and at the log. Absolute paths are looked up inside the substitute root of a
 * sysroot guard, relative ones below the starting directory. Bad lines are logged and passed over,
 * and the return value is that of the last attempted change, so an earlier failure can hide behind
 * a 0.
 */
#include "engine/fileops.h"

#include <sys/stat.h>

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
using fopstest::perm_of;
using zumtest::cwd_guard;
using zumtest::log_capture;
using zumtest::sysroot_guard;
using zumtest::TmpDir;

class PermsTest : public testing::Test {
  protected:
    TmpDir tmp;
    log_capture log;
    std::string work = tmp.file("work");
    std::string root = tmp.file("root");
    std::string outside = tmp.file("outside");
    void SetUp() override {
        for (const auto &d : {work, root, outside}) fs::create_directories(d);
    }
    int run(const std::string &content) {
        std::string list = tmp.write("perm.txt", content);
        cwd_guard here(work);
        return zum_zuf_perms(list.c_str());
    }
    // The mode is set by chmod after writing, so the umask has no influence on it.
    std::string file(const std::string &rel, mode_t mode = 0644) {
        std::string p = tmp.write(rel, "x");
        chmod(p.c_str(), mode);
        return p;
    }
};

TEST_F(PermsTest, BadModeIsReportedAndTheNextLineStillApplied) {
    std::string f1 = file("work/f1"), f2 = file("work/f2"), f3 = file("work/f3");
    // The x after 0755 makes the conversion fail without a system error, so the message ends in
    // the text for errno 0, "Success". f3 has an empty mode and is skipped. The 0 comes from f2,
    // the only change attempted.
    EXPECT_EQ(run("f1|0755x\nf2|0640\nf3|\n"), 0);
    EXPECT_EQ(perm_of(f1), 0644u);
    EXPECT_EQ(perm_of(f2), 0640u);
    EXPECT_EQ(perm_of(f3), 0644u);
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_perms: Failed to convert mode 0755x for f1 to "
                                 "something meaningful: Success"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_perms: Got file f2"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_perms: Got mode 0640"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_perms: line was parsed as: file=<f2>,mode=<0640>"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_perms: Will set mode of f2 to 0640"));
    EXPECT_TRUE(log.has("DEBUG", "zum_zuf_perms: line was parsed as: file=<f3>,mode=<>"));
    EXPECT_TRUE(
        log.has("DEBUG", "zum_zuf_perms: Skipping entry, file or mode not properly specified"));
}

TEST_F(PermsTest, SystemPathsAreSetUnderTheRoot) {
    std::string tool = file("root/usr/bin/tool", 0755);
    std::string dir = tmp.file("root/usr/share");
    fs::create_directories(dir);
    sysroot_guard g(root);
    // The leading 4 is the set-user-ID bit, which must survive the conversion. The trailing slash
    // on the directory is accepted.
    EXPECT_EQ(run("/usr/bin/tool|4755\n/usr/share/|0700\n"), 0);
    EXPECT_EQ(perm_of(tool), 04755u);
    EXPECT_EQ(perm_of(dir), 0700u);
}

TEST_F(PermsTest, ResultIsThatOfTheLastChange) {
    struct result_case {
        const char *list;
        int expected;
    };
    // Lists without any attempted change give 0. The cases share one file whose mode carries over,
    // which does no harm because only the return value is compared.
    const std::vector<result_case> cases = {
        {"", 0},
        {"\n\nf|\n|0644\n", 0},
        {"missing|0644\n", -1},
        {"missing|0644\nf|0600\n", 0},
        {"f|0600\nmissing|0644\n", -1},
        {"missing|0644\nf|bad\n", -1},   // a failed conversion is no change
        {"f|0600\nmissing|0644|x\n", 0}, // nor is a malformed line
    };
    file("work/f");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(run(c.list), c.expected);
    }
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_perms: Failed to set mode of missing to 0644: No such "
                                 "file or directory"));
    EXPECT_TRUE(
        log.has("DEBUG", "zum_zuf_perms: Skipping empty line no 1 in " + tmp.file("perm.txt")));
}

TEST_F(PermsTest, MalformedLinesAndModes) {
    struct bad_case {
        std::string line;
        std::string message;
    };
    std::string list = tmp.file("perm.txt");
    // The line length is checked before the fields: 4100 digits would also be too long as a field,
    // but the message speaks of the line. Modes outside 0 to 07777, such as -755 and 17777, are
    // reported as out of range. 9 is not an octal digit, so nothing is converted and no system
    // error is set.
    const std::vector<bad_case> cases = {
        {"f|0755|extra", "zum_zuf_perms: Line no 1 in " + list + " has too many fields, skipping"},
        {std::string(2064, 'f') + "|0755",
         "zum_zuf_perms: Line no 1 in " + list + " has a field that is too long, skipping"},
        {"f|" + std::string(4100, '7'),
         "zum_zuf_perms: Line no 1 in " + list + " is too long, skipping"},
        {"f|-755", "zum_zuf_perms: Failed to convert mode -755 for f to something meaningful: "
                   "Numerical result out of range"},
        {"f|17777", "zum_zuf_perms: Failed to convert mode 17777 for f to something "
                    "meaningful: Numerical result out of range"},
        {"f|9", "zum_zuf_perms: Failed to convert mode 9 for f to something meaningful: Success"},
    };
    std::string f = file("work/f", 0644);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        EXPECT_EQ(run(c.line + "\n"), 0);
        EXPECT_TRUE(log.has("ERROR", c.message)) << log.text();
        EXPECT_EQ(perm_of(f), 0644u);
    }
    // 07777 is the highest mode accepted, with all special bits set.
    EXPECT_EQ(run("f|7777\n"), 0);
    EXPECT_EQ(perm_of(f), 07777u);
}

TEST_F(PermsTest, UnopenableListFails) {
    std::string missing = tmp.file("missing.txt");
    EXPECT_EQ(zum_zuf_perms(missing.c_str()), -1);
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_perms: Failed to open perm file " + missing));
    std::string alias = tmp.file("alias.txt");
    fs::create_symlink(tmp.write("real.txt", "f|0600\n"), alias);
    EXPECT_EQ(zum_zuf_perms(alias.c_str()), -1);
}

TEST_F(PermsTest, LinksAreNeverFollowed) {
    std::string victim = file("outside/victim", 0644);
    fs::create_directories(root + "/usr/bin");
    fs::create_symlink(victim, root + "/usr/bin/link"); // the final component
    fs::create_symlink(outside, root + "/usr/evil");    // a directory on the way
    fs::create_symlink("../../../../../../../../../../../../.." + outside, root + "/usr/up");
    fs::create_symlink(victim, work + "/rel-link");
    sysroot_guard g(root);
    // A link as the last component is refused outright. Links on the way resolve inside root, so
    // /usr/evil/victim means root + outside + /victim, which does not exist. The relative path
    // with ".." would leave the starting directory and is refused, and the victim's own absolute
    // path is looked up below root, where it is missing.
    std::string list = "/usr/bin/link|4755\n/usr/evil/victim|4777\n/usr/up/victim|4777\n"
                       "rel-link|4777\n../outside/victim|4777\n" +
                       victim + "|4777\n";
    EXPECT_EQ(run(list), -1);
    // The return value speaks only for the last line. This check covers the whole list, since each
    // mode in it differs from 0644.
    EXPECT_EQ(perm_of(victim), 0644u);
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_perms: Failed to set mode of /usr/bin/link to 4755: "
                                 "Operation not supported"));
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_perms: Failed to set mode of ../outside/victim to "
                                 "4777: Invalid cross-device link"));
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_perms: Failed to set mode of /usr/evil/victim to "
                                 "4777: No such file or directory"));
}

} // namespace
