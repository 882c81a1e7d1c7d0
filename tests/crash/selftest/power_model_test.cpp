// What the power-cut sweep takes a cut to lose: the data of files written and not yet
// flushed, followed through renames, links and removals, and the states made of it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "crash/power_model.h"
#include "crash/power_point.h"
#include "support/tmpdir.h"

namespace crash {
namespace {

const std::string kRoot = "/scratch/000/root";

// The dirty files at the end of a log of the program's own calls (pid 100), as
// "PATH:HOW:BYTES" per file, its names joined by "+".
std::vector<std::string> dirty_at_end(const std::string &log, const snapshot &before = {}) {
    std::string text;
    std::size_t from = 0;
    for (std::size_t nl; (nl = log.find('\n', from)) != std::string::npos; from = nl + 1)
        text += "100 " + log.substr(from, nl + 1 - from);
    const trace t = parse_trace(text);
    const std::vector<dirty_file> d = dirty_before_each(t, kRoot, before).back();
    std::vector<std::string> out;
    for (const dirty_file &f : d) {
        std::string names;
        for (const std::string &p : f.paths) names += (names.empty() ? "" : "+") + p;
        const char *how = f.how == unflushed::whole      ? "whole"
                          : f.how == unflushed::appended ? "appended"
                                                         : "written";
        out.push_back(names + ":" + how + ":" + std::to_string(f.bytes));
    }
    return out;
}

const std::string kStage = kRoot + "/var/lib/zum/stagearea";

// A file made under a temporary name and renamed over its place, then flushed or not.
const std::string kWriteRename = "openat(AT_FDCWD</>, \"" + kRoot +
                                 "/usr/.f.1.ab\", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, "
                                 "0644) = 5<" +
                                 kRoot +
                                 "/usr/.f.1.ab>\n"
                                 "write(5<" +
                                 kRoot +
                                 "/usr/.f.1.ab>, \"data\", 4) = 4\n"
                                 "renameat(AT_FDCWD</>, \"" +
                                 kRoot + "/usr/.f.1.ab\", AT_FDCWD</>, \"" + kRoot +
                                 "/usr/f\") = 0\n";

TEST(PowerModel, FollowsAWrittenFileThroughItsRenameUntilItIsFlushed) {
    EXPECT_EQ(dirty_at_end(kWriteRename), std::vector<std::string>{"/usr/f:whole:0"});
    // A write through the descriptor after the rename names the file by its new path.
    EXPECT_EQ(dirty_at_end(kWriteRename + "fsync(5<" + kRoot + "/usr/f>) = 0\n"),
              std::vector<std::string>{});
    EXPECT_EQ(dirty_at_end(kWriteRename + "syncfs(3<" + kRoot + ">) = 0\n"),
              std::vector<std::string>{});
    // A directory's flush does not flush the data of the files in it.
    EXPECT_EQ(dirty_at_end(kWriteRename + "fsync(6<" + kRoot + "/usr>) = 0\n"),
              std::vector<std::string>{"/usr/f:whole:0"});
    // Nor does a call that failed, or one the program died in.
    EXPECT_EQ(dirty_at_end(kWriteRename + "fsync(5<" + kRoot + "/usr/f>) = -1 EIO (x)\n"),
              std::vector<std::string>{"/usr/f:whole:0"});
}

TEST(PowerModel, TellsAppendedDataFromAFileWrittenWhole) {
    const snapshot before = {{"/var/lib/zum/stagearea/x/old/index.txt", {'f', 0644, "/a\n"}}};
    const std::string index = kStage + "/x/old/index.txt";
    const std::string log = "openat(AT_FDCWD</>, \"" + index +
                            "\", O_WRONLY|O_CREAT|O_APPEND|O_CLOEXEC, 0644) = 4<" + index +
                            ">\n"
                            "write(4<" +
                            index +
                            ">, \"/b\\n\", 3) = 3\n"
                            "write(4<" +
                            index +
                            ">, \"/c\\n\", 3) = 3\n"
                            "pwrite64(4<" +
                            index + ">, \"x\", 1, 0) = 1\n";
    EXPECT_EQ(dirty_at_end(log.substr(0, log.find("pwrite64")), before),
              std::vector<std::string>{"/var/lib/zum/stagearea/x/old/index.txt:appended:6"});
    // Written where the log does not say: all of it may be lost.
    EXPECT_EQ(dirty_at_end(log, before),
              std::vector<std::string>{"/var/lib/zum/stagearea/x/old/index.txt:written:0"});
    // Created by the run, it is lost whole.
    EXPECT_EQ(dirty_at_end(log),
              std::vector<std::string>{"/var/lib/zum/stagearea/x/old/index.txt:whole:0"});
}

TEST(PowerModel, FollowsUnnamedFilesLinksRemovalsAndDirectoryRenames) {
    const std::string reg = kRoot + "/var/lib/zum/installed";
    const std::string log =
        // An unnamed file, given its name through /proc.
        "openat(7<" + kRoot + "/usr/bin>, \".\", O_WRONLY|O_TMPFILE|O_CLOEXEC, 0666) = 8<" + kRoot +
        "/usr/bin/#1234 (deleted)>\n"
        "write(8<" +
        kRoot +
        "/usr/bin/#1234 (deleted)>, \"tool\", 4) = 4\n"
        "linkat(AT_FDCWD</>, \"/proc/self/fd/8\", 7<" +
        kRoot +
        "/usr/bin>, \"tool\", "
        "AT_SYMLINK_FOLLOW) = 0\n"
        // A backup by a second name, the original then removed.
        "linkat(AT_FDCWD</>, \"" +
        kRoot + "/usr/bin/tool\", AT_FDCWD</>, \"" + kStage +
        "/x/old/usr/bin/tool\", 0) = 0\n"
        "unlinkat(7<" +
        kRoot +
        "/usr/bin>, \"tool\", 0) = 0\n"
        // A registration written in its directory, which is renamed into place.
        "openat(AT_FDCWD</>, \"" +
        reg +
        "/.a.new/desc.txt\", O_WRONLY|O_CREAT|O_TRUNC, 0644) = "
        "9<" +
        reg +
        "/.a.new/desc.txt>\n"
        "write(9<" +
        reg +
        "/.a.new/desc.txt>, \"desc\", 4) = 4\n"
        // A name that sorts between the directory and what is below it stays.
        "openat(AT_FDCWD</>, \"" +
        reg + "/.a.new-b\", O_WRONLY|O_CREAT|O_EXCL, 0644) = 10<" + reg +
        "/.a.new-b>\n"
        "write(10<" +
        reg +
        "/.a.new-b>, \"b\", 1) = 1\n"
        "rename(\"" +
        reg + "/.a.new\", \"" + reg + "/a\") = 0\n";
    EXPECT_EQ(dirty_at_end(log),
              (std::vector<std::string>{"/var/lib/zum/installed/.a.new-b:whole:0",
                                        "/var/lib/zum/installed/a/desc.txt:whole:0",
                                        "/var/lib/zum/stagearea/x/old/usr/bin/tool:whole:0"}));
    // An exchange swaps what is below both names.
    const std::string exchange = "renameat2(AT_FDCWD</>, \"" + reg + "/a\", AT_FDCWD</>, \"" + reg +
                                 "/.a.new\", RENAME_EXCHANGE) = 0\n";
    EXPECT_EQ(dirty_at_end(log + exchange)[1], "/var/lib/zum/installed/.a.new/desc.txt:whole:0");
}

TEST(PowerStates, LoseAllTheDataThenEachFreshestFileAlone) {
    const std::vector<dirty_file> one = {{{"/a"}, unflushed::whole, 0, 3}};
    EXPECT_EQ(power_states(one, 4).size(), 2u); // all lost, all zeros: alone is the same
    const std::vector<dirty_file> three = {{{"/a"}, unflushed::whole, 0, 9},
                                           {{"/b"}, unflushed::whole, 0, 5},
                                           {{"/c"}, unflushed::whole, 0, 2}};
    const std::vector<power_state> s = power_states(three, 2);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].lost.size(), 3u);
    EXPECT_FALSE(s[0].zeros);
    EXPECT_TRUE(s[1].zeros);
    EXPECT_EQ(s[2].lost, std::vector<const dirty_file *>{&three[0]});
    EXPECT_EQ(s[3].lost, std::vector<const dirty_file *>{&three[1]});
    EXPECT_TRUE(power_states({}, 4).empty());
}

TEST(PowerStates, CutDataShortOrToZerosInEveryNameOfTheFile) {
    zumtest::TmpDir tmp;
    const std::string root = tmp.file("root");
    tmp.write("root/new", "fresh data");
    tmp.write("root/index.txt", "/a\n/b\n/c\n");
    tmp.write("root/other", "rewritten");
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root + "/new").c_str(), 04755), 0);
    ASSERT_EQ(::link((root + "/new").c_str(), (root + "/backup").c_str()), 0);
    const std::string cut = tmp.file("cut");
    copy_tree_linked(root, cut);
    const std::vector<dirty_file> dirty = {{{"/backup", "/new"}, unflushed::whole, 0, 3},
                                           {{"/index.txt"}, unflushed::appended, 6, 2},
                                           {{"/other"}, unflushed::written, 0, 1}};
    struct row {
        bool zeros;
        std::string new_file, index, other;
    };
    for (const row &r :
         {row{false, "", "/a\n", std::string(9, '\0')},
          row{true, std::string(10, '\0'), "/a\n" + std::string(6, '\0'), std::string(9, '\0')}}) {
        copy_tree_linked(cut, root);
        EXPECT_TRUE(apply_power_state(root, {"", {&dirty[0], &dirty[1], &dirty[2]}, r.zeros}));
        EXPECT_EQ(zumtest::read_file(root + "/new"), r.new_file);
        EXPECT_EQ(zumtest::read_file(root + "/backup"), r.new_file);
        EXPECT_EQ(zumtest::read_file(root + "/index.txt"), r.index);
        EXPECT_EQ(zumtest::read_file(root + "/other"), r.other);
        struct stat st {};
        ASSERT_EQ(::stat((root + "/backup").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 04755u);
        EXPECT_EQ(st.st_nlink, 2u);
    }
    // A state that finds nothing to change says so.
    copy_tree_linked(cut, root);
    const dirty_file gone{{"/not-there"}, unflushed::whole, 0, 0};
    EXPECT_FALSE(apply_power_state(root, {"", {&gone}, false}));
}

} // namespace
} // namespace crash
