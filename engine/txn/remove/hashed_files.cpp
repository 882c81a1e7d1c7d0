// A package whose file index is gone still names its data files in its hash list: the
// removal takes those instead of reporting success with every file left on the system.
// Only a file that is still what the package installed, and that no other package
// registers, is taken; anything else there may be the user's and stays.
#include <strings.h>

#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/fileops/system_path.h"
#include "engine/txn/owners.h"
#include "engine/txn/remove/internal.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using zu::remove::taken;

enum class verdict { take, keep };

// Whether the listed file at path may go with the package name.
verdict judge(zum_handle *h, const char *name, const char *path, const char *stored) {
    if (!zu::sys::exists(path)) return verdict::take; // take_paths warns and goes on
    std::string hex;
    if (!zu::sys::sha1(path, hex) || strcasecmp(hex.c_str(), stored) != 0) {
        zlog(LOG_LVL_WARNING, "zum_one_delete: %s is not the file package %s installed, keeping it",
             path, name);
        return verdict::keep;
    }
    const std::string owner = zu::txn::owner_of(h, path);
    if (!owner.empty() && owner != name) {
        zlog(LOG_LVL_WARNING, "zum_one_delete: %s belongs to package %s, keeping it", path,
             owner.c_str());
        return verdict::keep;
    }
    return verdict::take;
}

} // namespace

namespace zu::remove {

taken take_hashed_files(zum_handle *h, const char *name, const std::string &pkgdir,
                        const zu::txn::stage_paths &stage) {
    ekva *raw = nullptr;
    const int rc = zum_zuf_zuk_hashes(pkgdir.c_str(), "data", &raw);
    zu::unique_ekva list(raw);
    if (rc != 0) {
        // Without either list the files could not be found: the package stays registered.
        zlog(LOG_LVL_ERROR,
             "zum_one_delete: %s has no file index and its list of data files %s/hash/data.txt "
             "cannot be read: not removing it",
             name, pkgdir.c_str());
        zum_zuf_rmdir(stage.stage.c_str());
        return taken::none_restored;
    }
    if (!list || ekva_nument(list.get()) == 0) {
        zlog(LOG_LVL_DEBUG, "zum_one_delete: no fileindex. This is ok");
        return taken::all;
    }
    zlog(LOG_LVL_WARNING,
         "zum_one_delete: %s has no file index, removing the data files its hash list names", name);
    std::vector<std::string> paths;
    {
        zu::txn::owner_scope owners(h);
        for (std::size_t i = zu::ekva_detail::first_pos(list.get()); list.get()[i]; ++i) {
            const ekva_entry *e = list.get()[i];
            if (!e->value || !e->key) continue;
            if (judge(h, name, e->value, e->key) == verdict::keep) continue;
            paths.emplace_back(e->value);
        }
    }
    return take_paths(h, paths, stage);
}

} // namespace zu::remove
