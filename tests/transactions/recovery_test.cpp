// Recovery from states that an interrupted transaction leaves, set up by hand where a kill
// cannot reach them on purpose: the two-rename swap of a file system without an exchange,
// and a backup that cannot be restored. The kill sweep (tests/crash) covers every point a
// real run passes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/journal.h"
#include "engine/recover.h"
#include "transactions/update_fixture.h"

namespace {

namespace fs = std::filesystem;
using updtest::app_v1;
using updtest::update_test;
using zumtest::sandbox;

class recovery : public update_test {
  protected:
    std::string stage_area() const { return sb.inventory() + "/stagearea"; }
    std::string journal() const { return stage_area() + "/.intent"; }
    void write_journal(const std::string &tail) const {
        sandbox::write(journal(), "zum-intent 1\n" + tail);
    }
    // installed/.app.new as a finished update leaves it before the swap: a copy of the
    // installed registration whose description says 2.0, and its new file index.
    std::string build_new_registration() const {
        const std::string building = sb.pkgdir(".app.new");
        fs::copy(sb.pkgdir("app"), building, fs::copy_options::recursive);
        sandbox::write(building + "/marker", "new\n");
        sandbox::write(sb.file_index(".app.new"), "/usr/bin/app\n");
        struct stat st {};
        ::lstat(building.c_str(), &st);
        return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
    }
    bool lock() { return h()->locked || sb.lock(); }
};

TEST_F(recovery, NeedsTheLock) {
    zumtest::log_capture log;
    EXPECT_EQ(zum_recover(h()), -1);
    EXPECT_TRUE(log.has("ERROR", "zum_recover: no lock on local repository"));
}

TEST_F(recovery, WithoutAJournalOnlySweepsStageDirectories) {
    ASSERT_TRUE(lock());
    fs::create_directories(stage_area() + "/tool_x86_64_1.0/new/data");
    sandbox::write(stage_area() + "/tool_x86_64_1.0.zuk", "package\n");
    EXPECT_EQ(zum_recover(h()), 0);
    EXPECT_FALSE(fs::exists(stage_area() + "/tool_x86_64_1.0"));
    EXPECT_TRUE(fs::exists(stage_area() + "/tool_x86_64_1.0.zuk"));
    EXPECT_EQ(zum_recover(h()), 0);
}

// Cut off while its data files were being unpacked beside their paths: what is there under
// temporary names goes, with the directories made for it, and nothing else.
TEST_F(recovery, RemovesDataFilesAnUnpackingLeftUnderTemporaryNames) {
    ASSERT_TRUE(lock());
    fs::create_directories(sb.real("/usr/share/tool"));
    fs::create_directories(sb.real("/usr/bin"));
    sandbox::write(sb.real("/usr/share/tool/.zum-new.123.0"), "whole\n");
    sandbox::write(sb.real("/usr/share/tool/.zum-new.123.1"), "part");
    sandbox::write(sb.real("/usr/bin/.zum-new.123.2"), "whole\n");
    sandbox::write(sb.real("/usr/bin/kept"), "of the system\n");
    write_journal("txn install tool tool_x86_64_1.0\nstep unpack\nunpackdir /usr/share/tool\n"
                  "unpackdir /usr/bin\nunpackmkdir /usr/share/tool\n");
    EXPECT_EQ(zum_recover(h()), 1);
    EXPECT_FALSE(fs::exists(sb.real("/usr/share/tool")));
    EXPECT_FALSE(fs::exists(sb.real("/usr/bin/.zum-new.123.2")));
    EXPECT_EQ(zumtest::read_file(sb.real("/usr/bin/kept")), "of the system\n");
    EXPECT_TRUE(fs::exists(sb.real("/usr/share")));
    EXPECT_FALSE(fs::exists(journal()));
}

// The first records never reached the disk: nothing was changed, the journal goes.
TEST_F(recovery, AJournalCutOffBeforeItsTransactionLineIsDropped) {
    ASSERT_TRUE(lock());
    sandbox::write(journal(), "zum-intent 1\ntxn inst");
    EXPECT_EQ(zum_recover(h()), 1);
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(zum_recover(h()), 0);
}

// The swap had begun: pzum completes it, whichever way the directories stand.
TEST_F(recovery, CompletesASwapThatHadBegun) {
    struct row {
        const char *label;
        bool old_moved_aside; // the first of the two renames without an exchange was done
    };
    for (const row r : {row{"names not moved yet", false}, row{"between two renames", true}}) {
        SCOPED_TRACE(r.label);
        ASSERT_EQ(install(app_v1()), 0);
        ASSERT_TRUE(lock());
        const std::string reg = build_new_registration();
        if (r.old_moved_aside) fs::rename(sb.pkgdir("app"), sb.pkgdir(".app.old"));
        write_journal("txn update app app_x86_64_2.0\nstep unpack\nstep copy\nstep swap " + reg +
                      " 1 1\n");

        EXPECT_EQ(zum_recover(h()), 1);
        EXPECT_EQ(zumtest::read_file(sb.pkgdir("app") + "/marker"), "new\n");
        EXPECT_EQ(zumtest::read_file(sb.file_index("app")), "/usr/bin/app\n");
        for (const char *left : {".app.new", ".app.old"}) {
            EXPECT_FALSE(fs::exists(sb.pkgdir(left))) << left;
            EXPECT_FALSE(fs::exists(sb.file_index(left))) << left;
        }
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_EQ(zum_recover(h()), 0);
        EXPECT_EQ(zumtest::read_file(sb.pkgdir("app") + "/marker"), "new\n");

        // Back to nothing installed for the next row.
        fs::remove_all(sb.pkgdir("app"));
        fs::remove(sb.file_index("app"));
    }
}

// A backup that cannot be put back keeps the journal, and the next run tries again.
TEST_F(recovery, KeepsTheJournalUntilEveryBackupIsBack) {
    ASSERT_EQ(install(app_v1()), 0);
    ASSERT_TRUE(lock());
    const std::string old_dir = stage_area() + "/app_x86_64_2.0/old";
    sb.put("/usr/bin/app", "half written");
    fs::create_directories(old_dir + "/usr/bin");
    sandbox::write(old_dir + "/index.txt", "/usr/bin/app\n");
    // The backup is missing at first.
    write_journal("txn update app app_x86_64_2.0\nstep unpack\nstep copy\ncreate /usr/bin/added\n");
    sb.put("/usr/bin/added", "new file");

    EXPECT_EQ(zum_recover(h()), -1);
    EXPECT_TRUE(fs::exists(journal()));
    EXPECT_FALSE(sb.exists("/usr/bin/added"));

    sandbox::write(old_dir + "/usr/bin/app", "app one\n");
    EXPECT_EQ(zum_recover(h()), 1);
    EXPECT_EQ(sb.content("/usr/bin/app"), "app one\n");
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_FALSE(fs::exists(stage_area() + "/app_x86_64_2.0"));
    EXPECT_EQ(installed_version("app"), "1.0");
}

} // namespace
