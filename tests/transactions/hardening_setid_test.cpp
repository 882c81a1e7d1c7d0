// Set-user-ID and set-group-ID bits: a package file's own mode never carries them onto the
// system, only the package's signed mode list does; and an installed file that an update
// replaces or a removal takes away loses them first, so that a hard link someone made to
// it does not keep an old privileged program alive. Backups keep them for the rollback.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "transactions/update_fixture.h"

namespace {

using namespace updtest;

mode_t mode_of(const std::string &real) {
    struct stat st {};
    return ::lstat(real.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A package with a set-user-ID and a set-group-ID program in its data fork; with_list adds
// the mode list that grants the set-user-ID bit (and nothing to the other one).
pkg_recipe tools(const std::string &version, bool with_list) {
    pkg_recipe s{"tools", version};
    s.data = {{"/usr/bin/su", "su " + version + "\n", 04755},
              {"/usr/bin/wall", "wall " + version + "\n", 02755}};
    if (with_list) s.info = {{"/perm.txt", "/usr/bin/su|4755\n"}};
    return s;
}

class HardeningSetIdTest : public update_test {
  protected:
    // A hard link to the installed su, made where a user could keep it.
    std::string keep_a_link() {
        const std::string kept = sb.tmp().file("kept-su");
        fs::create_hard_link(sb.real("/usr/bin/su"), kept);
        EXPECT_EQ(mode_of(kept), 04755u);
        return kept;
    }
};

TEST_F(HardeningSetIdTest, OnlyTheModeListGrantsSetIdBits) {
    ASSERT_EQ(install(tools("1.0", false)), 0) << log.text();
    EXPECT_EQ(sb.mode("/usr/bin/su"), 0755u);
    EXPECT_EQ(sb.mode("/usr/bin/wall"), 0755u);
    EXPECT_TRUE(log.has(
        "INFO", "zum_zuf_extract: Cleared set-user-ID and set-group-ID bits of data/usr/bin/su"));
}

TEST_F(HardeningSetIdTest, TheModeListSetsThemWhereItNamesThem) {
    ASSERT_EQ(install(tools("1.0", true)), 0) << log.text();
    EXPECT_EQ(sb.mode("/usr/bin/su"), 04755u);
    EXPECT_EQ(sb.mode("/usr/bin/wall"), 0755u);
}

TEST_F(HardeningSetIdTest, AReplacedFileLosesItsSetIdBitsFirst) {
    ASSERT_EQ(install(tools("1.0", true)), 0) << log.text();
    const std::string kept = keep_a_link();

    ASSERT_EQ(update(tools("2.0", true)), 0) << log.text();
    EXPECT_EQ(sb.content("/usr/bin/su"), "su 2.0\n");
    EXPECT_EQ(sb.mode("/usr/bin/su"), 04755u);
    // The old program lives on only through the link, and no longer privileged.
    EXPECT_EQ(zumtest::read_file(kept), "su 1.0\n");
    EXPECT_EQ(mode_of(kept), 0755u);
}

TEST_F(HardeningSetIdTest, AnObsoleteFileLosesItsSetIdBitsFirst) {
    ASSERT_EQ(install(tools("1.0", true)), 0) << log.text();
    const std::string kept = keep_a_link();
    pkg_recipe next{"tools", "2.0"};
    next.data = {{"/usr/bin/other", "other\n", 0755}};
    ASSERT_EQ(update(next), 0) << log.text();
    EXPECT_FALSE(sb.exists("/usr/bin/su"));
    EXPECT_EQ(mode_of(kept), 0755u);
}

TEST_F(HardeningSetIdTest, ARemovedFileLosesItsSetIdBitsFirst) {
    ASSERT_EQ(install(tools("1.0", true)), 0) << log.text();
    const std::string kept = keep_a_link();
    zut *raw = nullptr;
    unique_zut item(zum_pre_delete(h(), "tools", 0, &raw));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(zum_exe_delete(h(), item.get()), 0) << log.text();
    EXPECT_FALSE(sb.exists("/usr/bin/su"));
    EXPECT_EQ(zumtest::read_file(kept), "su 1.0\n");
    EXPECT_EQ(mode_of(kept), 0755u);
}

TEST_F(HardeningSetIdTest, ARollbackPutsTheBitsBackFromTheBackup) {
    ASSERT_EQ(install(tools("1.0", true)), 0) << log.text();
    pkg_recipe failing = tools("2.0", true);
    failing.init = {{"/99-add.sh", "exit 1\n", 0755}};
    EXPECT_NE(update(failing), 0);
    EXPECT_EQ(sb.content("/usr/bin/su"), "su 1.0\n");
    EXPECT_EQ(sb.mode("/usr/bin/su"), 04755u);
    EXPECT_EQ(installed_version("tools"), "1.0");
}

} // namespace
