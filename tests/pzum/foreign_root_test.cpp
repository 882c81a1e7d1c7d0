// pzum refuses a system root whose inventory or configuration another user can change,
// naming the path, unless --image says the root is the caller's own image; a root the
// caller owns works as before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/paths.h"
#include "pzum/pzum_fixture.h"
#include "support/other_user.h"

namespace {

namespace fs = std::filesystem;
using zumtest::pzum_box;
using zumtest::run_result;
using zumtest::show;

// One change made to a fresh root before pzum runs: the path either gets another owner, or gets a
// new mode and, unless group is -1, a new group as well.
struct foreign_case {
    const char *name;
    const char *sys_path; // of the root
    bool chown_to_other;  // else the mode is changed
    mode_t mode;
    gid_t group; // with the mode; -1: left
    // The middle of the expected message, between the path and the semicolon. The whole of stderr
    // is compared, so it must match to the letter.
    const char *why;
};

// Rows name either the inventory, the configuration or a directory above them. The 01777 row
// expects the same refusal as the 0777 one, so a sticky bit earns no exception.
const foreign_case kCases[] = {
    {"InventoryOwnedByAnother", ZUM_INVENTORY_ROOT, true, 0, static_cast<gid_t>(-1),
     "is owned by another user"},
    {"ConfigurationOwnedByAnother", ZUM_CONF_PATH, true, 0, static_cast<gid_t>(-1),
     "is owned by another user"},
    {"RootOwnedByAnother", "/", true, 0, static_cast<gid_t>(-1), "is owned by another user"},
    {"DirectoryAboveTheInventoryWorldWritable", "/var", false, 0777, static_cast<gid_t>(-1),
     "can be written by other users"},
    {"StickyDirectoryAboveTheInventory", "/var/lib", false, 01777, static_cast<gid_t>(-1),
     "can be written by other users"},
    {"InventoryWritableForAnotherGroup", ZUM_INVENTORY_ROOT, false, 0775, zumtest::kOtherGid,
     "can be written by other users"},
    {"ConfigurationWorldWritable", ZUM_CONF_PATH, false, 0666, static_cast<gid_t>(-1),
     "can be written by other users"},
    {"EtcWritableForAnotherGroup", "/etc", false, 0775, zumtest::kOtherGid,
     "can be written by other users"},
};

class PzumForeignRoot : public ::testing::TestWithParam<foreign_case> {};

TEST_P(PzumForeignRoot, IsRefusedNamingThePathUnlessItIsAnImage) {
    if (!zumtest::can_be_other_user()) GTEST_SKIP() << "needs root";
    const foreign_case &c = GetParam();
    pzum_box box;
    // std::string makes this a comparison of text; two plain char pointers would compare
    // addresses.
    const std::string real = c.sys_path == std::string("/") ? box.root() : box.real(c.sys_path);
    if (c.chown_to_other) {
        // A group of -1 tells chown to leave the group alone, so the owner is the only difference.
        ASSERT_EQ(::chown(real.c_str(), zumtest::kOtherUid, static_cast<gid_t>(-1)), 0);
    } else {
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
    }
    // gid_t is unsigned, so -1 becomes its largest value and needs the same cast on both sides.
    if (c.group != static_cast<gid_t>(-1)) {
        ASSERT_EQ(::chown(real.c_str(), static_cast<uid_t>(-1), c.group), 0);
    }

    const run_result refused = box.run({"recover"});
    EXPECT_EQ(refused.status, 3) << show(refused);
    EXPECT_EQ(refused.err, "pzum: " + real + " " + c.why +
                               "; refusing to work on a system root that another user can change "
                               "(--image: it is an image of your own)\n");
    // The box is new and nothing ran in it before, so a lock here could only come from the refused
    // run: the check must come before locking.
    EXPECT_FALSE(fs::exists(box.inventory() + "/lock"));

    // The root is still in the state just refused; the option alone makes the difference.
    const run_result image = box.run({"--image", "recover"});
    EXPECT_EQ(image.status, 0) << show(image);
}

// The row's name ends the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PzumForeignRoot, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A root of the caller's own, run by its owner without privileges: nothing is refused.
TEST(PzumOwnRoot, TheOwnerWorksOnItWithoutTheOption) {
    if (!zumtest::can_be_other_user()) GTEST_SKIP() << "needs root to become another user";
    pzum_box box;
    // lchown changes a link itself, not its target, which may lie outside the root. The iterator
    // yields what is below the root but not the root, which is therefore handed over separately.
    for (const auto &e : fs::recursive_directory_iterator(box.root()))
        ::lchown(e.path().c_str(), zumtest::kOtherUid, zumtest::kOtherGid);
    ::chown(box.root().c_str(), zumtest::kOtherUid, zumtest::kOtherGid);
    zumtest::run_opts as_owner;
    as_owner.uid = zumtest::kOtherUid;
    const run_result r = box.run({"list"}, as_owner);
    EXPECT_EQ(r.status, 0) << show(r);
    // An empty stderr also rules out a mere warning.
    EXPECT_EQ(r.err, "");
}

// The option is named in the help.
TEST(PzumOwnRoot, HelpNamesTheImageOption) {
    pzum_box box;
    const run_result r = box.run({"--help"});
    EXPECT_NE(r.out.find("--image"), std::string::npos) << r.out;
}

} // namespace
