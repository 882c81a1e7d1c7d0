// The configuration files and the links of an installed package, as its inventory records
// them: the conf fork's hash list and the package's link list (link.txt).
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"

namespace {

using str_array = zu::inventory::str_array;

std::string package_dir(zum_handle *h, const char *name) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    if (!dir || !zu::inventory::is_entry_name(name)) return {};
    return std::string(dir) + "/" + name;
}

// Appends copies of strs to out; false when memory runs short.
bool push_all(str_array &out, const std::vector<std::string> &strs) {
    for (const std::string &s : strs) {
        zu::unique_str copy(strdup(s.c_str()));
        if (!copy || out.make_room() == str_array::growth::failed) return false;
        out.push(copy.release());
    }
    return true;
}

char **conf_files(zum_handle *h, const char *name) {
    const std::string pkgdir = package_dir(h, name);
    if (pkgdir.empty()) return nullptr;
    ekva *raw = nullptr;
    const int rc = zum_zuf_zuk_hashes(pkgdir.c_str(), "conf", &raw);
    zu::unique_ekva list(raw);
    if (rc != 0 || !list) return nullptr;
    std::vector<std::string> paths;
    for (std::size_t i = zu::ekva_detail::first_pos(list.get()); list.get()[i]; ++i)
        if (list.get()[i]->value && *list.get()[i]->value) paths.emplace_back(list.get()[i]->value);
    str_array out(paths.size() + 1);
    if (!push_all(out, paths)) return nullptr;
    return out.release();
}

// dir joined to the directory the list stands in: an absolute dir replaces it.
std::string enter(const std::string &cur, const std::string &dir) {
    if (dir == ".") return cur;
    if (dir.front() == '/') return dir;
    return cur + "/" + dir;
}

// The links of a link list, read as the installation walks it: each line is
// "directory|target|name", a non-empty directory moves on from the one before (the system
// root at first), and a link is made when target and name are both given.
std::vector<std::string> links_of(FILE *fp) {
    std::vector<std::string> pairs;
    std::string cur = "/";
    zu::inventory::for_each_line(fp, [&](std::string_view line) {
        std::vector<std::string> f;
        for (std::size_t start = 0;;) {
            const std::size_t bar = line.find('|', start);
            f.emplace_back(line.substr(start, bar - start));
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
        // A malformed line is passed over, as the installation passes over it.
        if (f.size() > 3) return true;
        f.resize(3);
        if (!f[0].empty()) cur = enter(cur, f[0]);
        if (f[1].empty() || f[2].empty()) return true;
        // Shown as a plain path, so that owner finds it as a person writes it.
        pairs.push_back(std::filesystem::path(cur + "/" + f[2]).lexically_normal().string());
        pairs.push_back(f[1]);
        return true;
    });
    return pairs;
}

char **links(zum_handle *h, const char *name) {
    const std::string pkgdir = package_dir(h, name);
    if (pkgdir.empty()) return nullptr;
    zu::unique_file fp(std::fopen((pkgdir + "/link.txt").c_str(), "re"));
    if (!fp) return nullptr;
    const std::vector<std::string> pairs = links_of(fp.get());
    str_array out(pairs.size() + 1);
    if (!push_all(out, pairs)) return nullptr;
    return out.release();
}

} // namespace

extern "C" {

char **zum_zul_conf_files(zum_handle *h, const char *name) {
    return zu::c_boundary(nullptr, [&] { return conf_files(h, name); });
}

char **zum_zul_links(zum_handle *h, const char *name) {
    return zu::c_boundary(nullptr, [&] { return links(h, name); });
}

} // extern "C"
