// Resolving one dependency: installed, else a package file named in the same request, else
// a local package file, else the catalogue.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/plan/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

// The package files of the request being planned, while an offered_files_scope lives.
zuk_info *const *offered = nullptr;

const zuk_info *offered_file(const char *name) {
    for (zuk_info *const *f = offered; f && *f; ++f)
        if ((*f)->name && std::strcmp((*f)->name, name) == 0) return *f;
    return nullptr;
}

zud *get_dependency(zum_handle *h, const char *candidate, const char *name, void *conn, char **dirs,
                    zud *dep) {
    zlog(LOG_LVL_DEBUG, "Checking dep %s for canditate %s\n", name, candidate);
    std::free(dep->name);
    std::free(dep->candidate);
    zuk_info_free(dep->package);
    dep->status = ZUD_UNRESOLVED;
    dep->action = 0;
    dep->name = strdup(name);
    dep->candidate = strdup(candidate);
    dep->package = nullptr;
    dep->level = 99;
    dep->circular = 0;
    if (!dep->name || !dep->candidate) return nullptr;

    if ((dep->package = zum_zul_info(h, name))) {
        dep->status = ZUD_INSTALLED;
        dep->action = 'N';
        zlog(LOG_LVL_DEBUG, "ok, dependency %s was found already installed", name);
        return dep;
    }
    zlog(LOG_LVL_DEBUG, "Dependency %s is not installed", name);
    if (const zuk_info *file = offered_file(name)) {
        if (!(dep->package = zuk_info_copy(file))) return nullptr;
        dep->status = ZUD_LOCAL;
        dep->action = 'I';
        zlog(LOG_LVL_DEBUG, "ok, dependency %s was named as a package file", name);
        return dep;
    }
    if (dirs) {
        if ((dep->package = zum_findone_dirs(h, name, nullptr, dirs))) {
            dep->status = ZUD_LOCAL;
            dep->action = 'I';
            zlog(LOG_LVL_DEBUG, "ok, dependency %s was found locally", name);
            return dep;
        }
        zlog(LOG_LVL_DEBUG, "No package for %s in local directories found", name);
    }
    if ((dep->package = zum_findone_zuc(h, name, nullptr, nullptr, conn))) {
        dep->status = ZUD_CATALOGUE;
        dep->action = 'I';
        zlog(LOG_LVL_DEBUG, "ok, dependency %s was found in catalogue", name);
        return dep;
    }
    zlog(LOG_LVL_DEBUG, "No package for %s in catalogue found", name);
    return dep;
}

} // namespace

namespace zu::plan {

offered_files_scope::offered_files_scope(zuk_info *const *files) {
    offered = files;
}

offered_files_scope::~offered_files_scope() {
    offered = nullptr;
}

} // namespace zu::plan

extern "C" {

zud *zum_get_dependency(zum_handle *h, const char *candidate, const char *name, void *conn,
                        char **dirs, zud *dep) {
    if (!dep || !candidate || !name) return nullptr;
    return zu::c_boundary(nullptr,
                          [&] { return get_dependency(h, candidate, name, conn, dirs, dep); });
}

} // extern "C"
