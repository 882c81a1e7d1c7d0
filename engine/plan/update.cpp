// Update planning: the installed package, the candidate that would replace it (a package
// file or the catalogue's choice), the decision whether it is an update at all, and the
// candidate's dependency walk as it stands.
#include <new>
#include <string>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/plan/internal.h"
#include "engine/zuf.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

using zu::plan::uname;
using unique_deps = zu::c_ptr<zud *, zu::plan::free_deps>;

// Whether the candidate replaces the installed package, by the variant selection.
bool accepted(const zuk_info *installed, zuk_info *cand, const char *variant, const char *version) {
    // With a version given, the candidate is judged alone against the variant, and 0 is its
    // position in the one-entry array. The comparison with the installed package is skipped.
    if (version) {
        zuk_info *one[] = {cand, nullptr};
        return zum_findone(installed->name, variant, one) == 0;
    }
    if (uname(installed) == uname(cand)) return false;
    // The installed record sits at position 0 and the candidate at 1, so only the result 1 means
    // an update; any other result keeps what is installed.
    zuk_info *two[] = {const_cast<zuk_info *>(installed), cand, nullptr};
    return zum_findone(installed->name, variant, two) == 1;
}

zut *plan(zum_handle *h, void *conn, const char *request, const char *variant, const char *version,
          char **dirs) {
    const bool from_file = zuk_file_is_zuk(request);
    zu::unique_zui cand;
    zu::unique_zui installed;
    if (from_file) {
        cand.reset(zum_zuf_info(h, request, 1));
        if (!cand) {
            zlog(LOG_LVL_INFO, "%s is not a valid package file", request);
            return nullptr;
        }
        // The request is a file path here, so the installed package is looked up by the name read
        // from the file.
        installed.reset(zum_zul_info(h, cand->name));
        if (!installed) {
            zlog(LOG_LVL_INFO, "%s is not installed", cand->name);
            return nullptr;
        }
    } else {
        installed.reset(zum_zul_info(h, request));
        if (!installed) {
            zlog(LOG_LVL_INFO, "%s is not installed", request);
            return nullptr;
        }
    }

    // Without a request the installed package's own variant is kept.
    const std::string wanted =
        variant ? variant : (installed->variant ? installed->variant : "default");
    // Only the catalogue search is handed the version. For a package file its text is not
    // compared; being non-null merely selects the first branch of accepted().
    if (!from_file) {
        cand.reset(zum_findone_zuc(h, request, wanted.c_str(), version, conn));
        if (!cand) {
            zlog(LOG_LVL_DEBUG, "%s, variant %s was not found in the package catalogue", request,
                 wanted.c_str());
            return nullptr;
        }
    }

    const std::string old_name = uname(installed.get());
    const std::string new_name = uname(cand.get());
    zlog(LOG_LVL_DEBUG, "installed version: %s, available version: %s", old_name.c_str(),
         new_name.c_str());
    if (!accepted(installed.get(), cand.get(), wanted.c_str(), version)) {
        zlog(LOG_LVL_DEBUG, "Nothing to do, keeping %s", old_name.c_str());
        return nullptr;
    }
    zlog(LOG_LVL_DEBUG, "Ok, we'll try to upgrade %s to %s", old_name.c_str(), new_name.c_str());

    // The walk adds each entered package's dependency count to total, so it must start at 0: a
    // candidate with 2 dependencies, one of them walked with 3 of its own, gives 5.
    int total = 0;
    zud **raw = nullptr;
    const int rc = zum_chk_install(h, cand.get(), conn, dirs, &total, &raw);
    // Ownership is taken before rc is checked, because a walk that fails midway leaves the records
    // stored so far in raw.
    unique_deps walked(raw);
    if (rc != 0) {
        zlog(LOG_LVL_DEBUG, "%s cannot be updated", installed->name);
        return nullptr;
    }

    // new_item takes the candidate even when it fails, so cand must not be used after this call.
    zut *item = zu::plan::new_item(request, from_file ? 'L' : 'R', 'U', cand.release(), total);
    if (!item) return nullptr;
    // The item's totals already hold the candidate's own sizes, and the dependencies are added on
    // top. The array is null when the candidate has no dependencies, hence the test on p.
    for (zud **p = walked.get(); p && *p; ++p) {
        if (!(*p)->package) continue;
        item->tot_file_size += (*p)->package->file_size;
        item->tot_data_size += (*p)->package->data_size;
    }
    item->ndeps = total;
    item->deps = walked.release();
    return item;
}

} // namespace

extern "C" {

// The result is returned and also stored in *item when item is given. Both are the same pointer,
// to be released once with zut_free. *item is overwritten with NULL when h or request is null or
// planning fails, so an earlier plan held there must be released beforehand.
zut *zum_pre_update(zum_handle *h, void *conn, const char *request, const char *variant,
                    const char *version, char **dirs, zut **item) {
    zut *out = nullptr;
    if (h && request) {
        out =
            zu::c_boundary(nullptr, [&] { return plan(h, conn, request, variant, version, dirs); });
    }
    if (item) *item = out;
    return out;
}

} // extern "C"
