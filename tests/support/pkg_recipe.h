// What a test package holds (its forks' files and its description fields), and how it becomes
// a signed package file through the builder library.
#ifndef ZUM_TESTS_SUPPORT_PKG_RECIPE_H
#define ZUM_TESTS_SUPPORT_PKG_RECIPE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zuk-build/zb_pack.h"

namespace zumtest {

// One file of a package tree: a path inside its fork ("/usr/bin/tool"), content and mode.
struct file_entry {
    std::string path;
    std::string content;
    mode_t mode = 0644;
};

// A directory of a data fork, which may stay empty: its path and mode.
struct dir_entry {
    std::string path;
    mode_t mode = 0755;
};

struct pkg_recipe {
    std::string name;
    std::string version = "1.0";
    std::string variant = "";
    std::string arch = "x86_64";
    std::vector<std::string> depends = {};
    std::vector<file_entry> data = {};
    std::vector<file_entry> conf = {};
    std::vector<file_entry> init = {}; // scripts: "/00-add.sh", "/99-add.sh", "/99-cfg.sh"...
    std::vector<file_entry> info = {}; // besides desc.txt: "/link.txt", "/perm.txt"
    std::vector<file_entry> dump = {};
    std::string description = "a test package";
    std::vector<dir_entry> data_dirs = {}; // besides those that hold files
};

// Lays the recipe's forks out under tree (emptied first) and packs them into output, signed
// by key; cert names the signer.
inline void pack_recipe(const pkg_recipe &recipe, const std::string &tree,
                        const std::string &output, EVP_PKEY *key, const X509 *cert) {
    namespace fs = std::filesystem;
    fs::remove_all(tree);
    fs::create_directories(tree + "/info");
    auto put = [&](const char *fork, const std::vector<file_entry> &files) {
        for (const file_entry &f : files) {
            const std::string p = tree + "/" + fork + f.path;
            fs::create_directories(fs::path(p).parent_path());
            std::FILE *out = std::fopen(p.c_str(), "wb");
            if (!out) throw std::runtime_error("cannot write " + p);
            const bool ok =
                std::fwrite(f.content.data(), 1, f.content.size(), out) == f.content.size();
            if (std::fclose(out) != 0 || !ok) throw std::runtime_error("cannot write " + p);
            if (::chmod(p.c_str(), f.mode) != 0) throw std::runtime_error("cannot chmod " + p);
        }
    };
    put("data", recipe.data);
    for (const dir_entry &d : recipe.data_dirs) {
        const std::string p = tree + "/data" + d.path;
        fs::create_directories(p);
        if (::chmod(p.c_str(), d.mode) != 0) throw std::runtime_error("cannot chmod " + p);
    }
    put("conf", recipe.conf);
    put("init", recipe.init);
    put("info", recipe.info);
    put("dump", recipe.dump);
    zb::pack_request req;
    req.dir = tree;
    req.output = output;
    req.fields.name = recipe.name;
    req.fields.version = recipe.version;
    req.fields.arch = recipe.arch;
    req.fields.variant = recipe.variant;
    req.fields.description = recipe.description;
    req.fields.creator = "Test Packager";
    req.fields.depends = recipe.depends;
    zb::pack(req, key, cert);
}

} // namespace zumtest

#endif
