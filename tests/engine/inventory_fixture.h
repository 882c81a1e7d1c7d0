// An inventory of installed packages written file by file, as the transactions leave it.
#ifndef ZUM_TESTS_ENGINE_INVENTORY_FIXTURE_H
#define ZUM_TESTS_ENGINE_INVENTORY_FIXTURE_H

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/zum.h"
#include "support/tmpdir.h"

namespace zumtest {

// An aggregate filled by position in the tests, so the order of the fields matters: {"broken",
// "broken", "1.0", "no inst", {}, false} reaches with_inst as its sixth value.
struct installed_pkg {
    std::string dir; // directory under installed/ (and file index name)
    std::string name;
    std::string version = "1.0";
    std::string description = "a package";
    std::vector<std::string> depends = {};
    bool with_inst = true;
    std::string inst_type = "X";
};

// unique_ptr does not call this for a null pointer, so a failed zum_open needs no special care.
struct handle_closer {
    void operator()(zum_handle *h) const { zum_close(h); }
};
using owned_handle = std::unique_ptr<zum_handle, handle_closer>;

class inventory {
  public:
    // Makes an empty inventory: the two directories exist but hold no package.
    inventory() {
        conf_ = tmp_.write("zum.conf", "arch_name=x86_64\n");
        root_ = tmp_.file("inv");
        std::filesystem::create_directories(root_ + "/installed");
        std::filesystem::create_directories(root_ + "/fileindex");
    }

    const std::string &root() const { return root_; }
    const std::string &conf() const { return conf_; }
    const TmpDir &tmp() const { return tmp_; }

    static std::string desc_text(const installed_pkg &p) {
        std::string t = "dn: ezukName=" + p.name + "\n";
        t += "ezumVersion: 2.0\n";
        t += "ezukName: " + p.name + "\n";
        t += "ezukVersion: " + p.version + "\n";
        t += "ezukArchitecture: x86_64\n";
        t += "ezukDescription: " + p.description + "\n";
        for (const auto &d : p.depends) t += "ezukDependency: " + d + "\n";
        t += "ezukDataSize: 100\n";
        return t;
    }
    // Type "D" gets an extra ezukInstallHead line; the other types have none.
    static std::string inst_text(const installed_pkg &p) {
        std::string t = "dn: ezukName=" + p.name + "\n";
        t += "ezukInstallTime: 1700000000\n";
        t += "ezukInstallType: " + p.inst_type + "\n";
        if (p.inst_type == "D") t += "ezukInstallHead: head\n";
        return t;
    }

    // The path starts with "inv" because tmp_ takes names relative to itself, and this has to
    // match root_. Without with_inst the directory holds desc.txt alone, an incomplete package.
    void add(const installed_pkg &p) {
        std::string base = "inv/installed/" + p.dir + "/";
        tmp_.write(base + "desc.txt", desc_text(p));
        if (p.with_inst) tmp_.write(base + "inst.txt", inst_text(p));
    }
    void add_index(const std::string &name, const std::string &content) {
        tmp_.write("inv/fileindex/" + name, content);
    }
    // Every call opens a separate handle, owned by the caller and null on failure. It must be
    // closed before the inventory goes, since the directory is deleted with it.
    owned_handle open() const { return owned_handle(zum_open(root_.c_str(), conf_.c_str())); }

  private:
    TmpDir tmp_;
    std::string conf_;
    std::string root_;
};

} // namespace zumtest

#endif
