// Resolving one dependency: installed, else a package file named in the same request, else
// a local package file, else the catalogue.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/plan/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

// The package files of the request being planned, while an offered_files_scope lives.
zuk_info *const *offered = nullptr;

const zuk_info *offered_file(const char *name) {
    for (zuk_info *const *f = offered; f && *f; ++f)
        if ((*f)->name && std::strcmp((*f)->name, name) == 0) return *f;
    return nullptr;
}

// The newest record among list (borrowed, NULL-terminated) that is called name, fits this
// machine and meets dep, as the catalogue's own choice picks it; a new record or NULL.
zuk_info *choose_meeting(zum_handle *h, const char *dep, const char *name, zuk_info **list) {
    std::vector<zuk_info *> fit;
    for (zuk_info **p = list; p && *p; ++p)
        if ((*p)->name && std::strcmp((*p)->name, name) == 0 && zum_arch_fits(h, *p) &&
            zuk_dep_met(dep, (*p)->version))
            fit.push_back(*p);
    if (fit.empty()) return nullptr;
    fit.push_back(nullptr);
    const int at = zum_findone(name, nullptr, fit.data());
    return at < 0 ? nullptr : zuk_info_copy(fit[static_cast<std::size_t>(at)]);
}

// The catalogue's choice for dep: its usual one when that meets the constraint, else the
// newest record that does.
zuk_info *catalogue_choice(zum_handle *h, const char *dep, const char *name, void *conn) {
    zuk_info *usual = zum_findone_zuc(h, name, nullptr, nullptr, conn);
    if (!usual || zuk_dep_met(dep, usual->version)) return usual;
    zuk_info_free(usual);
    zuk_info **found = nullptr;
    zum_findpkg(conn, name, nullptr, nullptr, 5, nullptr, &found);
    zu::c_ptr<zuk_info *, zum_zui_list_free> owner(found);
    return choose_meeting(h, dep, name, found);
}

// The local directories' choice for dep, in the same way.
zuk_info *dirs_choice(zum_handle *h, const char *dep, const char *name, char **dirs) {
    zuk_info *usual = zum_findone_dirs(h, name, nullptr, dirs);
    if (!usual || zuk_dep_met(dep, usual->version)) return usual;
    zuk_info_free(usual);
    zu::c_ptr<zuk_info *, zum_zui_list_free> all(zum_findall_dirs(h, name, nullptr, dirs));
    return choose_meeting(h, dep, name, all.get());
}

// text is the dependency as the package lists it: a name, or a name with a constraint.
zud *get_dependency(zum_handle *h, const char *candidate, const char *text, void *conn, char **dirs,
                    zud *dep) {
    zlog(LOG_LVL_DEBUG, "Checking dep %s for canditate %s\n", text, candidate);
    std::free(dep->name);
    std::free(dep->candidate);
    zuk_info_free(dep->package);
    dep->status = ZUD_UNRESOLVED;
    dep->action = 0;
    dep->name = strndup(text, zuk_dep_name_len(text));
    dep->candidate = strdup(candidate);
    dep->package = nullptr;
    dep->level = 99;
    dep->circular = 0;
    if (!dep->name || !dep->candidate) return nullptr;
    const char *name = dep->name;

    if (zu::unique_zui installed{zum_zul_info(h, name)}) {
        // An installed version that is not the one needed is not replaced by a dependency.
        if (!zuk_dep_met(text, installed->version)) {
            zlog(LOG_LVL_INFO, "%s %s is installed, %s needs %s", name,
                 installed->version ? installed->version : "", candidate, text);
            return dep;
        }
        dep->package = installed.release();
        dep->status = ZUD_INSTALLED;
        dep->action = 'N';
        zlog(LOG_LVL_DEBUG, "ok, dependency %s was found already installed", name);
        return dep;
    }
    zlog(LOG_LVL_DEBUG, "Dependency %s is not installed", name);
    if (const zuk_info *file = offered_file(name); file && zuk_dep_met(text, file->version)) {
        if (!(dep->package = zuk_info_copy(file))) return nullptr;
        dep->status = ZUD_LOCAL;
        dep->action = 'I';
        zlog(LOG_LVL_DEBUG, "ok, dependency %s was named as a package file", name);
        return dep;
    }
    if (dirs) {
        if ((dep->package = dirs_choice(h, text, name, dirs))) {
            dep->status = ZUD_LOCAL;
            dep->action = 'I';
            zlog(LOG_LVL_DEBUG, "ok, dependency %s was found locally", name);
            return dep;
        }
        zlog(LOG_LVL_DEBUG, "No package for %s in local directories found", name);
    }
    if ((dep->package = catalogue_choice(h, text, name, conn))) {
        dep->status = ZUD_CATALOGUE;
        dep->action = 'I';
        zlog(LOG_LVL_DEBUG, "ok, dependency %s was found in catalogue", name);
        return dep;
    }
    zlog(LOG_LVL_DEBUG, "No package for %s in catalogue found", text);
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
