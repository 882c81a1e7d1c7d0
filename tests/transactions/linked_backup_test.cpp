// A backup on the file's own file system is the replaced file itself under a second name.
// Whatever an update then writes or changes in place in that file (its mode from the mode
// list, a configuration file or the new version beside it written over it) would reach the
// backup too, and a rollback would bring back the new state: every such change must go to
// a new file. Each row updates app in some way, fails in the post-install script, and must
// find every file back as it was, the replaced ones being the very files of before.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "transactions/update_fixture.h"

namespace {

using namespace updtest;

constexpr const char *kConf = "/etc/app.conf";
constexpr const char *kBeside = "/etc/app.conf.zum-new";

struct linked_case {
    const char *name;
    std::function<void(pkg_recipe &v1, pkg_recipe &v2)> edit{};
    std::function<void(update_test &)> before_update{}; // after the install of v1
    std::vector<std::string> replaced{};                // system paths whose backup is a link
};

void PrintTo(const linked_case &c, std::ostream *os) {
    *os << c.name;
}

class linked_backup : public update_test, public testing::WithParamInterface<linked_case> {
  protected:
    ino_t inode(const std::string &sys) {
        struct stat st {};
        EXPECT_EQ(::lstat(sb.real(sys).c_str(), &st), 0) << sys;
        return st.st_ino;
    }
};

TEST_P(linked_backup, FailedUpdateBringsBackTheFilesAsTheyWere) {
    const linked_case &c = GetParam();
    pkg_recipe v1 = app_v1(), v2 = app_v2();
    v2.init = {{"/99-add.sh", "exit 1\n", 0755}};
    if (c.edit) c.edit(v1, v2);
    ASSERT_EQ(install(v1), 0);
    if (c.before_update) c.before_update(*this);
    const tree before = system_tree();
    std::map<std::string, ino_t> inodes;
    for (const std::string &p : c.replaced) inodes[p] = inode(p);

    EXPECT_NE(update(v2), 0);

    EXPECT_EQ(system_tree(), before);
    EXPECT_EQ(installed_version("app"), "1.0");
    for (const auto &[path, ino] : inodes)
        EXPECT_EQ(inode(path), ino) << path << ": the backup is the file itself";
}

const std::vector<linked_case> &cases() {
    static const std::vector<linked_case> all = {
        // The mode list narrows the program and a kept file: only the new files change.
        {.name = "mode_list_on_replaced_files",
         .edit =
             [](pkg_recipe &, pkg_recipe &v2) {
                 v2.info = {{"/perm.txt", "/usr/bin/app|0700\n/usr/share/app/keep.txt|0600\n"}};
             },
         .replaced = {"/usr/bin/app", "/usr/share/app/keep.txt"}},
        // A mode list that gives the replaced program a set-user-ID bit.
        {.name = "mode_list_set_id_on_replaced_file",
         .edit =
             [](pkg_recipe &, pkg_recipe &v2) {
                 v2.info = {{"/perm.txt", "/usr/bin/app|4755\n"}};
             },
         .replaced = {"/usr/bin/app"}},
        // An unedited configuration file follows the new version, with another mode.
        {.name = "configuration_file_overwritten",
         .edit =
             [](pkg_recipe &, pkg_recipe &v2) {
                 v2.conf = {{kConf, "conf two\n", 0600}};
             },
         .replaced = {kConf, "/usr/bin/app"}},
        // An edited one stays; the new version beside it replaces an older one.
        {.name = "new_version_beside_replaced",
         .before_update =
             [](update_test &t) {
                 t.sb.put(kConf, "conf by user\n", 0640);
                 t.sb.put(kBeside, "conf of an earlier update\n", 0644);
             },
         .replaced = {kConf, kBeside}},
        // An edited one that already holds the new version: the one beside it goes.
        {.name = "stale_new_version_removed",
         .before_update =
             [](update_test &t) {
                 t.sb.put(kConf, "conf two\n", 0640);
                 t.sb.put(kBeside, "conf of an earlier update\n", 0644);
             },
         .replaced = {kConf, kBeside}},
        // Obsolete files go, and a link list makes a link where one was.
        {.name = "obsolete_files_and_links",
         .edit =
             [](pkg_recipe &v1, pkg_recipe &v2) {
                 v1.info = {{"/link.txt", "/usr/share/app|keep.txt|keep.link\n"}};
                 v2.info = {{"/link.txt", "/usr/share/app|new.txt|keep.link\n"}};
             },
         .replaced = {"/usr/bin/app", "/usr/share/app/keep.txt"}},
    };
    return all;
}

INSTANTIATE_TEST_SUITE_P(table, linked_backup, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<linked_case> &i) { return i.param.name; });

} // namespace
