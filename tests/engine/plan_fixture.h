// Planning scenarios: a catalogue held in memory as the catalogue cache, an inventory of
// installed packages written file by file, package files in a local directory, the UI text
// and the log, and plans written out as short texts to compare with tables.
#ifndef ZUM_TESTS_ENGINE_PLAN_FIXTURE_H
#define ZUM_TESTS_ENGINE_PLAN_FIXTURE_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plan.h"
#include "engine/zuc.h"
#include "engine/zuk_info.h"
#include "inventory_fixture.h"
#include "ui/zumui.h"
#include "zuf_testutil.h"
#include "zuk_info_testutil.h"

namespace plantest {

namespace fs = std::filesystem;

// A package as the catalogue, the inventory or a package file has it.
struct pkg {
    std::string name;
    std::string version = "1.0";
    std::string variant = ""; // "" is the default variant
    std::string arch = "x86_64";
    std::vector<std::string> depends = {};
    std::int64_t file_size = 1000; // catalogue entries only
    std::int64_t data_size = 100;
    std::string type = "X"; // installed packages: X or D
    std::string head = "";  // installed packages of type D
};

inline std::string description(const pkg &p, bool with_format) {
    std::string t = "dn: ezukName=" + p.name + "\n";
    if (with_format) t += "ezumVersion: 2.0\n";
    t += "ezukName: " + p.name + "\n";
    t += "ezukVersion: " + p.version + "\n";
    if (!p.variant.empty()) t += "ezukVariant: " + p.variant + "\n";
    t += "ezukArchitecture: " + p.arch + "\n";
    t += "ezukDescription: package " + p.name + "\n";
    for (const auto &d : p.depends) t += "ezukDependency: " + d + "\n";
    t += "ezukDataSize: " + std::to_string(p.data_size) + "\n";
    return t;
}

struct plan_deleter {
    void operator()(zut *t) const { zut_free(t); }
};
using owned_plan = std::unique_ptr<zut, plan_deleter>;

struct actions_deleter {
    void operator()(zua **l) const { zum_zua_list_free(l); }
};
using owned_actions = std::unique_ptr<zua *, actions_deleter>;

// Every piece of one scenario; the catalogue cache, the UI handle and vote_mode are set for
// its life and put back afterwards.
class scenario {
  public:
    scenario() : h_(inv_.open()), saved_vote_(vote_mode) {
        if (!h_) throw std::runtime_error("cannot open the inventory");
        ui_ = zumui_init("plan test", 7);
        if (!ui_) throw std::runtime_error("cannot make the UI handle");
        zumui = ui_;
        vote_mode = 3;
        zuftest::put_basic_tree(lab_);
        fs::create_directories(lab_.file("local"));
    }
    ~scenario() {
        zuc_cache = nullptr;
        zum_zui_list_free(cache_);
        zumui_free(ui_);
        vote_mode = saved_vote_;
    }
    scenario(const scenario &) = delete;
    scenario &operator=(const scenario &) = delete;

    // The catalogue, in the order given, as the catalogue cache.
    void catalogue(const std::vector<pkg> &pkgs) {
        zuc_cache = nullptr;
        zum_zui_list_free(cache_);
        cache_ = static_cast<zuk_info **>(std::calloc(pkgs.size() + 1, sizeof(zuk_info *)));
        for (std::size_t i = 0; i < pkgs.size(); ++i) {
            const std::string text = description(pkgs[i], false) +
                                     "ezukFileSize: " + std::to_string(pkgs[i].file_size) + "\n";
            cache_[i] =
                zuk_info_parse(pkgs[i].name.c_str(), ZUK_KIND_CATALOGUE, text.c_str(), nullptr);
            if (!cache_[i]) throw std::runtime_error("bad catalogue record " + pkgs[i].name);
        }
        zuc_cache = cache_;
    }

    // Installed packages, each in the directory of its name.
    void install(const std::vector<pkg> &pkgs) {
        for (const pkg &p : pkgs) {
            const std::string base = "inv/installed/" + p.name + "/";
            inv_.tmp().write(base + "desc.txt", description(p, true));
            std::string inst = "dn: ezukName=" + p.name + "\nezukInstallTime: 1700000000\n";
            inst += "ezukInstallType: " + p.type + "\n";
            if (!p.head.empty()) inst += "ezukInstallHead: " + p.head + "\n";
            inv_.tmp().write(base + "inst.txt", inst);
        }
    }
    void uninstall(const std::string &name) { fs::remove_all(inv_.root() + "/installed/" + name); }

    // A package file in the local directory (or at rel inside the scratch area).
    std::string package_file(const pkg &p, std::string rel = "") {
        zb::package_fields f;
        f.name = p.name;
        f.version = p.version;
        f.variant = p.variant;
        f.arch = p.arch;
        if (!p.depends.empty()) f.depends = p.depends;
        if (rel.empty()) rel = "local/" + p.name + "-" + p.version + ".zuk";
        fs::create_directories(fs::path(lab_.file(rel)).parent_path());
        return lab_.pack(rel, f);
    }
    // The local directory as a directory list.
    char **dirs() {
        local_ = lab_.file("local");
        dirs_[0] = local_.data();
        dirs_[1] = nullptr;
        return dirs_;
    }

    zum_handle *h() const { return h_.get(); }
    // Any connection will do: the catalogue cache answers every search.
    void *conn() { return &conn_; }
    const zumtest::inventory &inventory() const { return inv_; }
    std::string scratch(const std::string &name) const { return lab_.file(name); }

    std::string ui_text() const { return ui_->text ? ui_->text : ""; }
    const zuitest::log_capture &log() const { return log_; }
    std::vector<std::string> logged(const std::string &level) const { return log_.texts(level); }
    bool has(const std::string &level, const std::string &text) const {
        for (const auto &m : log_.messages())
            if (m.level == level && m.text == text) return true;
        return false;
    }

  private:
    zuitest::log_capture log_;
    zumtest::inventory inv_;
    zumtest::owned_handle h_;
    zuftest::package_lab lab_;
    zuk_info **cache_ = nullptr;
    zumui_handle *ui_ = nullptr;
    int saved_vote_;
    int conn_ = 0;
    std::string local_;
    char *dirs_[2] = {nullptr, nullptr};
};

// "name status action candidate" of a dependency record.
inline std::string describe(const zud *d) {
    std::string out = d->name ? d->name : "(null)";
    out += ' ';
    out += d->status ? d->status : '-';
    out += ' ';
    out += d->action ? d->action : '-';
    out += ' ';
    out += d->candidate ? d->candidate : "(null)";
    return out;
}

inline std::vector<std::string> describe(zud *const *deps) {
    std::vector<std::string> out;
    for (zud *const *p = deps; p && *p; ++p) out.push_back(describe(*p));
    return out;
}

// The dependencies' names, from the last entry to the first: the order of the install and
// update transactions.
inline std::vector<std::string> install_order(const zut *t) {
    std::vector<std::string> out;
    for (int i = t->ndeps - 1; i >= 0; --i) out.push_back(t->deps[i]->name);
    return out;
}

// "action origin unique-name head" of every action list entry.
inline std::vector<std::string> describe(zua *const *list) {
    std::vector<std::string> out;
    for (zua *const *p = list; p && *p; ++p) {
        std::string s(1, (*p)->action);
        s += ' ';
        s += (*p)->origin;
        s += ' ';
        s += zuk_puname((*p)->package);
        s += ' ';
        s += (*p)->head;
        out.push_back(s);
    }
    return out;
}

// Whether every expected message was logged, in this order (others may come between).
inline testing::AssertionResult logged_in_order(const scenario &s,
                                                const std::vector<zuitest::logged> &want) {
    const auto all = s.log().messages();
    auto at = all.begin();
    for (const auto &w : want) {
        at = std::find(at, all.end(), w);
        if (at == all.end()) return testing::AssertionFailure() << "not logged (in order): " << w;
        ++at;
    }
    return testing::AssertionSuccess();
}

} // namespace plantest

#endif
