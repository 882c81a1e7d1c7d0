// The stage area, where payloads are unpacked and replaced files backed up: only the owner
// of the inventory may enter it, a package's name cannot lead a stage file out of it, and
// a fetched package file is never written through a link planted at its name.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "transactions/hardening_payload.h"
#include "transactions/install_fixture.h"
#include "transactions/update_fixture.h"

namespace {

using namespace zumtest;

// Returns the permission, set-ID and sticky bits without the file type, so a directory with
// st_mode 040700 gives 0700. A link is reported as itself, not as its target, and a path that
// cannot be read gives 0, which fails a check for 0700.
mode_t mode_of(const std::string &real) {
    struct stat st {};
    return ::lstat(real.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

pkg_recipe tool() {
    pkg_recipe s{"tool"};
    s.data = {{"/usr/bin/tool", "#!/bin/sh\n", 0755}};
    return s;
}

TEST(HardeningStageLock, TakingTheLockMakesTheStageAreaPrivate) {
    sandbox sb;
    const std::string area = sb.inventory() + "/stagearea";
    // Widened first, so that the 0700 expected below has to come from taking the lock.
    fs::permissions(area, fs::perms(0755));
    ASSERT_TRUE(sb.lock());
    EXPECT_EQ(mode_of(area), 0700u);
}

TEST(HardeningStageLock, AMissingStageAreaIsCreatedPrivate) {
    sandbox sb;
    const std::string area = sb.inventory() + "/stagearea";
    fs::remove_all(area);
    ASSERT_TRUE(sb.lock());
    EXPECT_EQ(mode_of(area), 0700u);
}

class HardeningStageTest : public InstallFixture {
  protected:
    std::string area() const { return sb_.inventory() + "/stagearea"; }
};

TEST_F(HardeningStageTest, AnInstallMakesTheAreaPrivateAgain) {
    // Widened after the fixture's set-up, so whatever mode that left, the 0700 below is the
    // install's doing.
    fs::permissions(area(), fs::perms(0777));
    ASSERT_EQ(install({tool()}), 0) << log_.text();
    EXPECT_EQ(mode_of(area()), 0700u);
}

TEST_F(HardeningStageTest, AStageAreaThatIsNoDirectoryStopsTheInstall) {
    fs::remove_all(area());
    sandbox::write(area(), "a file where the area belongs");
    EXPECT_EQ(install({tool()}), -1);
    EXPECT_TRUE(logged("ERROR", "zum_exe_install: Failed to make the stage area " + area() +
                                    " private: Not a directory"))
        << log_.text();
    EXPECT_FALSE(sb_.exists("/usr/bin/tool"));
    EXPECT_FALSE(sb_.installed("tool"));
}

TEST_F(HardeningStageTest, AStageAreaOfAnotherUserStopsTheInstall) {
    // Giving a directory away normally needs root, so an ordinary user's run ends here. A process
    // that may do this can normally chmod the directory too, so the refusal below depends on the
    // engine looking at the owner.
    ASSERT_EQ(::chown(area().c_str(), 4321, 4321), 0);
    EXPECT_EQ(install({tool()}), -1);
    EXPECT_TRUE(logged("ERROR", "zum_exe_install: Failed to make the stage area " + area() +
                                    " private: Operation not permitted"))
        << log_.text();
    EXPECT_FALSE(sb_.installed("tool"));
    // Nobody else's directory is changed.
    struct stat st {};
    ASSERT_EQ(::stat(area().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct name_case {
    const char *label;
    std::string name;
    std::string version;
    std::string puname; // as the refusal shows it
};

void PrintTo(const name_case &c, std::ostream *os) {
    *os << c.label;
}

class HardeningStageNameTest : public HardeningStageTest,
                               public testing::WithParamInterface<name_case> {};

// Planning accepts the odd name; the refusal comes when the install is carried out, before
// anything reaches the stage area or the inventory.
TEST_P(HardeningStageNameTest, ANameThatIsNoPlainFileNameIsNotStaged) {
    const name_case &c = GetParam();
    hostile_recipe r{c.name, c.version};
    r.entries = {{"data/usr/bin/odd", AE_IFREG, 0755, "#!/bin/sh\n"}};
    // The default NAME-VERSION.zuk would carry the slashes of the third case's version into the
    // path the package is written to.
    r.file = "odd.zuk";
    unique_zut item = plan_file(hostile_package(sb_, r));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), -1);
    EXPECT_TRUE(logged("ERROR", "zum_exe_install: Refusing to stage " + c.puname +
                                    ": a package name must be a plain file name"))
        << log_.text();
    EXPECT_TRUE(fs::is_empty(area()));
    EXPECT_TRUE(fs::is_empty(sb_.inventory() + "/installed"));
    EXPECT_FALSE(sb_.exists("/usr/bin/odd"));
}

// The refusal shows name, architecture and version joined by underscores, so a slash in the
// version is as bad as one in the name. The literal "od\x1b" "d" is split because a hex escape
// takes in every hex digit after it, and d is one.
INSTANTIATE_TEST_SUITE_P(
    Names, HardeningStageNameTest,
    testing::Values(name_case{"leading_dot", ".odd", "1.0", ".odd_x86_64_1.0"},
                    name_case{"leading_dash", "--yes", "1.0", "--yes_x86_64_1.0"},
                    name_case{"slash_in_the_version", "odd", "1.0/../../../../../../tmp/x",
                              "odd_x86_64_1.0/../../../../../../tmp/x"},
                    name_case{"control_character",
                              "od\x1b"
                              "d",
                              "1.0", "od\\x1bd_x86_64_1.0"}),
    [](const auto &info) { return std::string(info.param.label); });

class HardeningFetchTest : public updtest::update_test {};

TEST_F(HardeningFetchTest, AFetchedPackageIsNeverWrittenThroughALink) {
    sb.build(tool());
    void *conn = sb.catalogue();
    zut *raw = nullptr;
    unique_zut item(zum_pre_install(h(), conn, "tool", nullptr, nullptr, dirs(), &raw));
    ASSERT_NE(item, nullptr);
    // Locking creates the stage area if it is missing, so the link below has a directory to go in.
    ASSERT_TRUE(sb.lock());
    const std::string outside = sb.tmp().write("outside/sentinel", "sentinel\n");
    // This must be exactly the name the engine fetches to; otherwise the link would never be met.
    const std::string staged = sb.inventory() + "/stagearea/tool_x86_64_1.0.zuk";
    fs::create_symlink(outside, staged);

    EXPECT_EQ(zum_exe_install(h(), item.get(), conn, 0), -1);
    // This is the text of ELOOP, which open gives for a single link too when told not to follow
    // one in the last component.
    EXPECT_TRUE(log.has("ERROR", "zum_exe_install: Failed to open " + staged +
                                     " for writing: Too many levels of symbolic links"))
        << log.text();
    EXPECT_EQ(read_file(outside), "sentinel\n");
    // The link is still there: the engine neither followed it nor replaced it with a file of its
    // own.
    EXPECT_TRUE(fs::is_symlink(staged));
    EXPECT_FALSE(sb.installed("tool"));
}

} // namespace
