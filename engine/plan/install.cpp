// Install planning and the dependency tree of a request: the package asked for, its walk,
// the walk ordered, and each dependency taken once, for the first package that needed it.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/plan/internal.h"
#include "engine/zuf.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "ui/zumui.h"

namespace {

using zu::plan::unique_zud;
using zu::plan::unique_zut;
using unique_deps = zu::c_ptr<zud *, zu::plan::free_deps>;

// The dependency tree differs from install planning in what it reports and keeps.
struct flavour {
    bool tree;
};

// The package the request names, and where it comes from; NULL with the reason told.
zu::unique_zui find_requested(const flavour &fl, zum_handle *h, void *conn, const char *request,
                              const char *variant, const char *version, char &source) {
    if (zuk_file_is_zuk(request)) {
        zu::unique_zui pkg(zum_zuf_info(h, request, 1));
        if (!pkg) {
            if (fl.tree)
                zumui_line_addf(zumui, "%s is not a valid package file\n", request);
            else
                zlog(LOG_LVL_INFO, "%s is not a valid package file, skipping", request);
        }
        source = 'L';
        return pkg;
    }
    zu::unique_zui pkg(zum_findone_zuc(h, request, variant, fl.tree ? nullptr : version, conn));
    if (!pkg) {
        if (fl.tree)
            zumui_line_addf(zumui, "%s was not found in the package catalogue\n", request);
        else
            zlog(LOG_LVL_INFO, "%s was not found in the package catalogue", request);
    }
    source = 'R';
    return pkg;
}

// A plan's copy of a walk record, taking over its package.
zud *take_record(zud *rec) {
    unique_zud copy(zu::plan::new_zud());
    if (!copy) return nullptr;
    copy->status = rec->status;
    copy->action = rec->action;
    copy->name = strdup(rec->name);
    copy->candidate = strdup(rec->candidate);
    copy->level = rec->level;
    if (!copy->name || !copy->candidate) return nullptr;
    copy->package = rec->package;
    rec->package = nullptr;
    return copy.release();
}

zut *plan(const flavour &fl, zum_handle *h, void *conn, const char *request, const char *variant,
          const char *version, char **dirs) {
    char source = 0;
    zu::unique_zui pkg = find_requested(fl, h, conn, request, variant, version, source);
    if (!pkg) return nullptr;
    if (!fl.tree) {
        zu::unique_zui installed(zum_zul_info(h, pkg->name));
        if (installed) {
            zlog(LOG_LVL_INFO, "%s is already installed", pkg->name);
            return nullptr;
        }
    }

    int total = 0;
    zud **raw = nullptr;
    const int rc = fl.tree ? zum_chk_walk(h, pkg.get(), conn, dirs, &total, &raw)
                           : zum_chk_install(h, pkg.get(), conn, dirs, &total, &raw);
    unique_deps walked(raw);
    if (rc != 0) {
        zlog(LOG_LVL_DEBUG, "%s cannot be installed", pkg->name);
        return nullptr;
    }
    if (walked && !zu::plan::sort_deps(walked.get())) return nullptr;

    // The package itself counts as processed under its name too, so that a cycle back to a
    // package given as a file does not plan it a second time from elsewhere.
    std::unordered_map<std::string, std::string> processed;
    processed.emplace(request, "User");
    processed.emplace(pkg->name, "User");
    std::vector<unique_zud> taken;
    int64_t file_size = 0;
    int64_t data_size = 0;
    for (zud **p = walked.get(); p && *p; ++p) {
        zud *rec = *p;
        if (!fl.tree && rec->status == ZUD_INSTALLED) {
            zlog(LOG_LVL_DEBUG, "Skipping %s for %s, locally installed", rec->name, rec->candidate);
            continue;
        }
        if (auto it = processed.find(rec->name); it != processed.end()) {
            zlog(LOG_LVL_DEBUG, "Skipping %s for %s, already processed for %s", rec->name,
                 rec->candidate, it->second.c_str());
            continue;
        }
        if (!rec->package) continue;
        processed.emplace(rec->name, rec->candidate);
        file_size += rec->package->file_size;
        data_size += rec->package->data_size;
        unique_zud copy(take_record(rec));
        if (!copy) return nullptr;
        taken.push_back(std::move(copy));
    }
    walked.reset();
    // The levels leave a package that needs a dependency shared with an earlier sibling
    // level with it, which read backwards would install it first.
    zu::plan::settle_order(taken);

    const int ndeps = static_cast<int>(taken.size());
    unique_zut item(zu::plan::new_item(request, source, fl.tree ? 0 : 'I', pkg.release(), ndeps));
    if (!item) return nullptr;
    if (ndeps > 0) {
        auto **deps = static_cast<zud **>(std::calloc(taken.size() + 1, sizeof(zud *)));
        if (!deps) return nullptr;
        for (std::size_t i = 0; i < taken.size(); ++i) deps[i] = taken[i].release();
        item->deps = deps;
    }
    item->ndeps = ndeps;
    item->tot_file_size += file_size;
    item->tot_data_size += data_size;
    return item.release();
}

zut *planned(const flavour &fl, zum_handle *h, void *conn, const char *request, const char *variant,
             const char *version, char **dirs, zut **item) {
    zut *out = nullptr;
    if (h && request) {
        out = zu::c_boundary(nullptr,
                             [&] { return plan(fl, h, conn, request, variant, version, dirs); });
    }
    if (item) *item = out;
    return out;
}

} // namespace

extern "C" {

zut *zum_pre_install(zum_handle *h, void *conn, const char *request, const char *variant,
                     const char *version, char **dirs, zut **item) {
    return planned(flavour{false}, h, conn, request, variant, version, dirs, item);
}

zut *zum_pre_install_among(zum_handle *h, void *conn, const char *request, const char *variant,
                           const char *version, zuk_info *const *files, zut **item) {
    zu::plan::offered_files_scope offered(files);
    return planned(flavour{false}, h, conn, request, variant, version, nullptr, item);
}

zut *zum_walk(zum_handle *h, void *conn, const char *request, const char *variant, char **dirs,
              zut **item) {
    return planned(flavour{true}, h, conn, request, variant, nullptr, dirs, item);
}

} // extern "C"
