// The new versions of an installed package's configuration files that wait beside the
// files the user changed.
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "engine/fileops/system_path.h"
#include "engine/inventory.h"
#include "engine/inventory/conf_new.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"

namespace {

using str_array = zu::inventory::str_array;

char **conf_new_files(zum_handle *h, const char *name) {
    zu::unique_arr confs(zum_zul_conf_files(h, name));
    str_array out(8);
    for (char **p = confs.get(); p && *p; ++p) {
        const std::string beside = zu::inventory::conf_new_of(*p);
        struct stat st {};
        // Only what an update writes there counts: a regular file.
        if (zu::sys::lstat_path(beside.c_str(), st) != 0 || !S_ISREG(st.st_mode)) continue;
        for (const std::string &s : {std::string(*p), beside}) {
            zu::unique_str copy(strdup(s.c_str()));
            if (!copy || out.make_room() == str_array::growth::failed) return nullptr;
            out.push(copy.release());
        }
    }
    return out.release();
}

} // namespace

extern "C" char **zum_zul_conf_new_files(zum_handle *h, const char *name) {
    return zu::c_boundary(nullptr, [&] { return conf_new_files(h, name); });
}
