// File conflicts of a whole request, found before anything is installed: two packages of it
// that claim one path, or one that claims a path of an installed package other than the one
// it replaces. Until now the second was found only at that package's turn, after earlier
// ones were installed. A file that belongs to no package is left to each package's question.
#include "engine/txn/request/preflight.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "engine/fileops/system_path.h"
#include "engine/inventory.h"
#include "engine/package_file/internal.h"
#include "engine/txn/owners.h"
#include "engine/txn/stage_paths.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace zu::txn {

namespace {

// The package as the checks need it. One whose payload cannot be listed is left out: its
// own step refuses it before it changes anything, and says why.
void read_package(zum_handle *h, const zuk_info *zui, preflight_package &out) {
    out.zui = zui;
    out.stage_file = stage_of(h, zui).file;
    const auto files = zu::zuf::listed_data_files(h, out.stage_file.c_str());
    if (!files) return;
    std::set<std::string> mine;
    for (const zu::zuf::data_file &f : *files) {
        out.files.push_back({f.path, f.size});
        mine.insert(f.path);
    }
    // What the package replaces is copied into its stage first: its own paths on the
    // system, and for an update the old version's files it takes away.
    std::set<std::string> backed;
    auto back_up = [&](const std::string &path) {
        struct stat st {};
        if (!backed.insert(path).second || zu::sys::lstat_path(path.c_str(), st) != 0 ||
            !S_ISREG(st.st_mode))
            return;
        out.replaced.push_back({path, static_cast<std::int64_t>(st.st_size)});
    };
    for (const std::string &path : mine) back_up(path);
    zu::unique_zui installed(zum_zul_info(h, zui->name));
    if (installed) {
        zu::unique_arr old(zum_zul_file_list(h, installed.get()));
        for (char **p = old.get(); p && *p; ++p)
            if (!mine.count(*p)) back_up(*p);
    }
}

bool no_conflicts(zum_handle *h, const char *fn, const std::vector<preflight_package> &pkgs) {
    std::map<std::string, const char *> claimed;                  // path -> package of the request
    std::map<std::string, const std::set<std::string> *> handled; // name -> its new files
    std::vector<std::set<std::string>> sets(pkgs.size());
    for (std::size_t i = 0; i < pkgs.size(); ++i) {
        const char *name = pkgs[i].zui->name;
        for (const auto &f : pkgs[i].files) sets[i].insert(f.path);
        for (const std::string &path : sets[i]) {
            auto [at, fresh] = claimed.emplace(path, name);
            if (!fresh && std::strcmp(at->second, name) != 0) {
                zlog(LOG_LVL_ERROR,
                     "%s: Refusing the request: %s would be installed by both %s and %s; "
                     "nothing of it was changed",
                     fn, path.c_str(), at->second, name);
                return false;
            }
            // The first package's own step finds this before it changes anything, in its
            // own words; a later one's would come after earlier packages were installed.
            if (i == 0 || !zu::sys::exists(path.c_str())) continue;
            const std::string owner = owner_of(h, path.c_str());
            if (owner.empty() || owner == name) continue;
            // An update earlier in the request that no longer has the file takes it away.
            const auto earlier = handled.find(owner);
            if (earlier != handled.end() && !earlier->second->count(path)) continue;
            zlog(LOG_LVL_ERROR,
                 "%s: Refusing the request: %s belongs to the installed package %s, and %s "
                 "would install it too; nothing of it was changed",
                 fn, path.c_str(), owner.c_str(), name);
            return false;
        }
        handled[name] = &sets[i];
    }
    return true;
}

} // namespace

bool request_fits(zum_handle *h, const char *fn, const std::vector<const zuk_info *> &packages) {
    std::vector<preflight_package> pkgs(packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i) read_package(h, packages[i], pkgs[i]);
    return no_conflicts(h, fn, pkgs) && request_has_room(h, fn, pkgs);
}

} // namespace zu::txn
