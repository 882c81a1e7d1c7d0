// The configuration files and the links of an installed package, as its inventory records
// them: the conf fork's hash list and the package's link list (link.txt).
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"

namespace {

using str_array = zu::inventory::str_array;

// Answers two questions about an installed package, its configuration files and its links, as
// NULL-terminated string arrays that become the caller's. Both queries first turn the name into
// the package's own directory; an empty string there means no role directory or a name that cannot
// be one entry, and the query ends with NULL. They gather plain strings first and copy them into a
// str_array last.
std::string package_dir(zum_handle *h, const char *name) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    if (!dir || !zu::inventory::is_entry_name(name)) return {};
    return std::string(dir) + "/" + name;
}

// Appends copies of strs to out; false when memory runs short.
bool push_all(str_array &out, const std::vector<std::string> &strs) {
    for (const std::string &s : strs) {
        // The copy stays owned here until release, so a failed make_room frees it; copies already
        // pushed are freed with out.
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
    // Owned before rc is tested, so a list handed back along with an error is freed too.
    zu::unique_ekva list(raw);
    if (rc != 0 || !list) return nullptr;
    std::vector<std::string> paths;
    for (std::size_t i = zu::ekva_detail::first_pos(list.get()); list.get()[i]; ++i)
        if (list.get()[i]->value && *list.get()[i]->value) paths.emplace_back(list.get()[i]->value);
    // Sized so that push_all allocates once: three paths ask for a capacity of 4, and make_room
    // adds a slot for the closing NULL.
    str_array out(paths.size() + 1);
    if (!push_all(out, paths)) return nullptr;
    return out.release();
}

char **links(zum_handle *h, const char *name) {
    const std::string pkgdir = package_dir(h, name);
    if (pkgdir.empty()) return nullptr;
    const std::string list = pkgdir + "/link.txt";
    std::vector<std::string> pairs;
    for (zu::fops::listed_link &link : zu::fops::links_in_list(list.c_str())) {
        // Path and target alternate, so two links give path, target, path, target, NULL. An empty
        // target is still copied, which keeps the pairs aligned.
        pairs.push_back(std::move(link.path));
        pairs.push_back(std::move(link.target));
    }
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
