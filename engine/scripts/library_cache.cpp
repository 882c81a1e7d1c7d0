// The shared-library cache: noticed while a package's files are checked, refreshed once the
// package is registered.
#include <cstdio>
#include <cstdlib>
#include <fnmatch.h>
#include <new>
#include <string>

#include "engine/paths.h"
#include "engine/scripts.h"
#include "engine/scripts_internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace zu::scripts {

void note_library_path(const char *path) {
    // No FNM_PATHNAME: "*" also crosses "/", so the whole path is one name here.
    if (path && ::fnmatch("*.so.*", path, 0) == 0) have_so = 1;
}

void refresh_library_cache(const char *fn) {
    if (!have_so) return;
    zlog(LOG_LVL_DEBUG, "%s: calling ldconfig", fn ? fn : "refresh_library_cache");
    zu::c_boundary_void([&] {
        std::string cmd = ZUM_LDCONFIG_PATH;
        // Under a system root the cache of that root is the one the package changed.
        const char *root = zum_sysroot();
        if (root && *root) cmd += " -r " + shell_quote(root);
        cmd += " 2>/dev/null";
        std::fflush(stdout);
        std::fflush(stderr);
        // Its status tells nothing the install could act upon.
        [[maybe_unused]] const int status = shell(cmd, nullptr);
    });
    have_so = 0;
}

} // namespace zu::scripts
