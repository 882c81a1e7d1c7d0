// What the install tests share: a locked sandbox with a log, plans of local package files
// and of the catalogue, answers fed to the terminal UI, and readers of the result.
#ifndef ZUM_TESTS_TRANSACTIONS_INSTALL_FIXTURE_H
#define ZUM_TESTS_TRANSACTIONS_INSTALL_FIXTURE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/install.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/progress.h"
#include "support/log_capture.h"
#include "support/scripted_stdin.h"
#include "transactions/sandbox.h"
#include "ui/zumui.h"

namespace zumtest {

using unique_zut = zu::c_ptr<zut, zut_free>;

// A script of the package that appends line to the trace file out (a real path) and
// exits with status.
inline file_entry trace_script(const std::string &name, const std::string &out,
                               const std::string &line, int status = 0) {
    return {name, "echo \"" + line + "\" >> '" + out + "'\nexit " + std::to_string(status) + "\n",
            0755};
}

inline std::vector<std::tuple<std::string, std::string, int, int>> &progress_log() {
    static std::vector<std::tuple<std::string, std::string, int, int>> seen;
    return seen;
}

inline void record_progress(const char *step, const char *name, int index, int total) {
    progress_log().emplace_back(step, name, index, total);
}

class InstallFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ui_ = zumui_init(nullptr, 0);
        zumui = ui_;
        ASSERT_NE(ui_, nullptr);
        ASSERT_TRUE(sb_.lock());
        progress_log().clear();
        zum_set_progress(record_progress);
    }
    void TearDown() override {
        zum_set_progress(nullptr);
        zumui = nullptr;
        zumui_free(ui_);
    }

    // Plans installing the package file (a real path), its dependencies found in the
    // repository.
    unique_zut plan_file(const std::string &file) {
        std::string repo = sb_.repo();
        char *dirs[] = {repo.data(), nullptr};
        zut *raw = nullptr;
        unique_zut item(
            zum_pre_install(sb_.handle(), nullptr, file.c_str(), nullptr, nullptr, dirs, &raw));
        EXPECT_NE(item, nullptr) << "cannot plan installing " << file;
        return item;
    }
    // Builds every recipe and plans installing the first one.
    unique_zut plan_recipes(const std::vector<pkg_recipe> &recipes) {
        std::string main;
        for (const pkg_recipe &s : recipes) {
            const std::string file = sb_.build(s);
            if (main.empty()) main = file;
        }
        return plan_file(main);
    }
    // Builds and installs; the result of the request.
    int install(const std::vector<pkg_recipe> &recipes, int verbose = 0) {
        unique_zut item = plan_recipes(recipes);
        if (!item) return -100;
        return zum_exe_install(sb_.handle(), item.get(), nullptr, verbose);
    }

    std::string puname(const pkg_recipe &s) const {
        return s.name + "_" + (s.variant.empty() ? "" : s.variant + "_") + s.arch + "_" + s.version;
    }
    std::string stage_dir(const pkg_recipe &s) const {
        return sb_.inventory() + "/stagearea/" + puname(s);
    }
    std::string stage_file(const pkg_recipe &s) const { return stage_dir(s) + ".zuk"; }

    // The action texts of the action log, timestamps left out.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        std::istringstream in(sb_.action_log());
        for (std::string line; std::getline(in, line);)
            out.push_back(line.size() > 21 ? line.substr(21) : line);
        return out;
    }
    static std::vector<std::string> lines_of(const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The data paths in the order the install handled them (its conflict check).
    std::vector<std::string> data_order() const {
        std::vector<std::string> out;
        const std::string tag = "zum_chk_local_insert: Checking for local existence of ";
        for (const std::string &t : log_.texts("DEBUG"))
            if (t.rfind(tag, 0) == 0) out.push_back(t.substr(tag.size()));
        return out;
    }
    // The texts of DEBUG messages starting with prefix, the prefix cut off.
    std::vector<std::string> debug_after(const std::string &prefix) const {
        std::vector<std::string> out;
        for (const std::string &t : log_.texts("DEBUG"))
            if (t.rfind(prefix, 0) == 0) out.push_back(t.substr(prefix.size()));
        return out;
    }

    // Whether a whole message (line feeds included) was logged at level.
    bool logged(const std::string &level, const std::string &text) const {
        const std::vector<std::string> all = log_.texts(level);
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    // Nothing of recipe on the system, in the inventory or in the stage directory.
    void expect_nothing_of(const pkg_recipe &s, bool stage_left = false) const {
        for (const file_entry &f : s.data) EXPECT_FALSE(sb_.exists(f.path)) << f.path;
        for (const file_entry &f : s.conf) EXPECT_FALSE(sb_.exists(f.path)) << f.path;
        EXPECT_FALSE(fs::exists(sb_.pkgdir(s.name))) << s.name;
        EXPECT_FALSE(fs::exists(sb_.file_index(s.name))) << s.name;
        EXPECT_EQ(fs::exists(stage_dir(s)), stage_left) << stage_dir(s);
    }

    sandbox sb_;
    log_capture log_;
    zumui_handle *ui_ = nullptr;
};

} // namespace zumtest

#endif
