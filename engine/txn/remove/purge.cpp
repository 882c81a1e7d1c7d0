// A purge: the package's configuration files, and the new versions an update left beside
// them, go with its data files, backed up first, so that a failed removal brings them back.
// A file that another installed package records as its configuration file too stays.
#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>

#include "engine/fileops/system_path.h"
#include "engine/inventory.h"
#include "engine/inventory/conf_new.h"
#include "engine/txn/remove/internal.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using zu::remove::taken;

bool there(const std::string &path) {
    struct stat st {};
    return zu::sys::lstat_path(path.c_str(), st) == 0;
}

bool regular(const std::string &path) {
    struct stat st {};
    return zu::sys::lstat_path(path.c_str(), st) == 0 && S_ISREG(st.st_mode);
}

// The configuration files that installed packages other than name record too: those stay.
std::set<std::string> shared_conf(zum_handle *h, const char *name) {
    std::set<std::string> out;
    zu::unique_arr names(zum_list_arr(h, 0));
    for (char **n = names.get(); n && *n; ++n) {
        if (std::strcmp(*n, name) == 0) continue;
        zu::unique_arr confs(zum_zul_conf_files(h, *n));
        for (char **p = confs.get(); p && *p; ++p) out.insert(*p);
    }
    return out;
}

} // namespace

namespace zu::remove {

taken take_conf_files(zum_handle *h, const char *name, const zu::txn::stage_paths &stage) {
    zu::unique_arr confs(zum_zul_conf_files(h, name));
    const std::set<std::string> shared = confs ? shared_conf(h, name) : std::set<std::string>{};
    std::vector<std::string> paths;
    for (char **p = confs.get(); p && *p; ++p) {
        const std::string path = *p;
        if (shared.count(path)) {
            zlog(LOG_LVL_DEBUG,
                 "zum_one_delete: %s is another package's configuration file too, "
                 "keeping it",
                 path.c_str());
            continue;
        }
        const std::string beside = zu::inventory::conf_new_of(path);
        if (there(path)) {
            zlog(LOG_LVL_DEBUG, "zum_one_delete: purging configuration file %s", path.c_str());
            paths.push_back(path);
        }
        // Only a regular file there is what an update wrote.
        if (regular(beside)) {
            zlog(LOG_LVL_DEBUG, "zum_one_delete: purging configuration file %s", beside.c_str());
            paths.push_back(beside);
        }
    }
    return take_paths(h, paths, stage);
}

} // namespace zu::remove
