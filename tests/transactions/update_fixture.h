// Update scenarios in a sandboxed system: a package is installed by the engine, a newer
// build is made, the update is planned and carried out, and the files, the inventory and
// the logs are read back.
#ifndef ZUM_TESTS_TRANSACTIONS_UPDATE_FIXTURE_H
#define ZUM_TESTS_TRANSACTIONS_UPDATE_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/update.h"
#include "foundation/strlist.h"
#include "support/fsize_limit.h"
#include "support/log_capture.h"
#include "support/scripted_stdin.h"
#include "transactions/sandbox.h"
#include "ui/zumui.h"

namespace updtest {

using zumtest::fsize_limit;
using zumtest::ScriptedStdin;

namespace fs = std::filesystem;
using zumtest::file_entry;
using zumtest::pkg_recipe;
using unique_zut = zu::c_ptr<zut, zut_free>;

// What one path of a tree is: kind, content (or link target) and mode.
struct node {
    char kind; // 'f' file, 'd' directory, 'l' link
    std::string content;
    mode_t mode;
    bool operator==(const node &o) const {
        return kind == o.kind && content == o.content && mode == o.mode;
    }
};
inline std::ostream &operator<<(std::ostream &os, const node &n) {
    return os << n.kind << " " << std::oct << n.mode << std::dec << " \"" << n.content << "\"";
}
using tree = std::map<std::string, node>;

// Everything under root, relative to it, leaving out the subtrees named in skip.
inline tree snapshot(const std::string &root, const std::vector<std::string> &skip = {}) {
    tree out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        bool skipped = false;
        for (const std::string &s : skip) skipped = skipped || rel == s;
        if (skipped) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        node n{'f', "", static_cast<mode_t>(st.st_mode & 07777)};
        if (S_ISDIR(st.st_mode))
            n.kind = 'd';
        else if (S_ISLNK(st.st_mode)) {
            n.kind = 'l';
            n.content = fs::read_symlink(it->path()).string();
        } else
            n.content = zumtest::read_file(it->path().string());
        out[rel] = n;
    }
    return out;
}

// The packages of most scenarios: version 1.0 and 2.0 of "app".
inline pkg_recipe app_v1() {
    pkg_recipe s;
    s.name = "app";
    s.version = "1.0";
    s.data = {{"/usr/bin/app", "app one\n", 0755},
              {"/usr/share/app/keep.txt", "keep one\n"},
              {"/usr/share/app/old.txt", "old one\n"}};
    s.conf = {{"/etc/app.conf", "conf one\n"}};
    return s;
}
inline pkg_recipe app_v2() {
    pkg_recipe s;
    s.name = "app";
    s.version = "2.0";
    s.data = {{"/usr/bin/app", "app two\n", 0750},
              {"/usr/share/app/keep.txt", "keep two\n"},
              {"/usr/share/app/new.txt", "new two\n"}};
    s.conf = {{"/etc/app.conf", "conf two\n"}};
    return s;
}

class update_test : public testing::Test {
  public:
    update_test() : repo_(sb.repo()) {
        dirs_ = {repo_.data(), nullptr};
        zumui = zumui_init(nullptr, 0);
    }
    ~update_test() override { zumui_free(zumui); }

    zum_handle *h() { return sb.handle(); }
    char **dirs() { return dirs_.data(); }

    // Builds recipe and installs it through an install plan.
    int install(const pkg_recipe &recipe) {
        sb.build(recipe);
        void *conn = sb.catalogue();
        zut *raw = nullptr;
        unique_zut item(
            zum_pre_install(h(), conn, recipe.name.c_str(), nullptr, nullptr, dirs(), &raw));
        if (!item) return -100;
        if (!h()->locked && !sb.lock()) return -101;
        return zum_exe_install(h(), item.get(), conn, 0);
    }
    // Plans the update of name from the catalogue as it is now.
    unique_zut plan(const std::string &name) {
        void *conn = sb.catalogue();
        zut *raw = nullptr;
        return unique_zut(zum_pre_update(h(), conn, name.c_str(), nullptr, nullptr, dirs(), &raw));
    }
    int execute(zut *item, int verbose = 0) {
        if (!h()->locked && !sb.lock()) return -101;
        return zum_exe_update(h(), item, zuc, verbose);
    }
    // Builds recipe and updates to it.
    int update(const pkg_recipe &recipe, int verbose = 0) {
        sb.build(recipe);
        unique_zut item = plan(recipe.name);
        if (!item) return -100;
        return execute(item.get(), verbose);
    }

    std::string installed_version(const std::string &name) {
        zu::unique_zui zui(zum_zul_info(h(), name.c_str()));
        return zui && zui->version ? zui->version : "";
    }
    // The file index of name, sorted; empty when there is none.
    std::vector<std::string> index_of(const std::string &name) {
        std::vector<std::string> out;
        zu::unique_arr list(zum_zul_index(h(), name.c_str()));
        for (char **p = list.get(); p && *p; ++p) out.push_back(*p);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The system tree without the inventory, and the inventory's registrations.
    tree system_tree() { return snapshot(sb.root(), {"var/lib/zum"}); }
    tree inventory_tree() {
        tree out;
        for (const char *part : {"installed", "fileindex"})
            for (auto &[k, v] : snapshot(sb.inventory() + "/" + part))
                out[std::string(part) + "/" + k] = v;
        return out;
    }
    // Whether the stage directory of the unique name is still there.
    bool stage_dir_left(const std::string &puname) {
        return fs::exists(sb.inventory() + "/stagearea/" + puname);
    }

    zumtest::log_capture log;
    zumtest::sandbox sb;

  private:
    std::string repo_;
    std::vector<char *> dirs_;
};

} // namespace updtest

#endif
