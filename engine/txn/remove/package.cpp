// Removing one installed package: pre-delete script, its files backed up and removed,
// post-delete script (a failure puts the files back), then its links and its registration
// (txn_commit). A purge takes its configuration files with the data files.
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/fileops.h"
#include "engine/handle/stage_area.h"
#include "engine/inventory/internal.h"
#include "engine/journal.h"
#include "engine/remove.h"
#include "engine/scripts_internal.h"
#include "engine/txn/backups.h"
#include "engine/txn/c_api.h"
#include "engine/txn/commit.h"
#include "engine/txn/owners.h"
#include "engine/txn/package_dirs.h"
#include "engine/txn/package_script.h"
#include "engine/txn/remove/internal.h"
#include "engine/txn/stage_paths.h"
#include "foundation/log.h"

namespace {

using zu::scripts::run_kind;

bool exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The pre- or post-delete script, when the package has one. Its status (0 when there is
// none).
int delete_script(zum_handle *h, const zuk_info *zui, const std::string &pkgdir,
                  const std::string &old_dir, bool pre) {
    const char *which = pre ? "pre-delete" : "post-delete";
    const std::string script = pkgdir + (pre ? "/init/00-del.sh" : "/init/99-del.sh");
    zlog(LOG_LVL_DEBUG, "zum_one_delete: looking for %s script %s\n", which, script.c_str());
    if (!exists(script)) {
        zlog(LOG_LVL_DEBUG, "zum_one_delete: no %s script found", which);
        return 0;
    }
    // The pre-delete script runs before the backup area exists.
    const zu::scripts::run_paths paths{"", pre ? "" : old_dir, pkgdir};
    const int rc =
        zu::txn::run_script(h, pre ? run_kind::delete_pre : run_kind::delete_post, paths,
                            pre ? "zum_one_delete_zuk" : "zum_one_delete", zui, nullptr, nullptr);
    if (rc != 0)
        zlog(LOG_LVL_ERROR, "zum_one_delete: %s got an error, aborting", which);
    else
        zlog(LOG_LVL_DEBUG, "zum_one_delete: %s script successfully executed", which);
    return rc;
}

// Whether the package's names and the inventory's directories allow the removal.
bool removable(zum_handle *h, const zuk_info *zui, const char *puname) {
    // Name and unique name become inventory and stage entries whose trees are removed: they
    // must not reach outside those directories.
    if (!zu::inventory::is_entry_name(zui->name) || !zu::inventory::is_entry_name(puname)) {
        zlog(LOG_LVL_ERROR, "zum_one_delete: invalid package name %s",
             zui->name ? zui->name : "(null)");
        return false;
    }
    for (const char *role : {"installed", "fileindex", "stagearea"}) {
        const char *dir = zu::inventory::role_dir(h, role);
        if (!dir || !*dir) {
            zlog(LOG_LVL_ERROR, "zum_one_delete: no %s directory configured", role);
            return false;
        }
    }
    return true;
}

// Puts the package's files back from the backups; rc.
int undo(zu::journal::writer &journal, const zu::txn::stage_paths &stage, int rc) {
    if (zu::txn::roll_back(stage, nullptr, 0, {})) journal.finish();
    return rc;
}

// The commit point: from here on the removal is completed, here or by the next recovery,
// unless the registration cannot even be taken out of the inventory.
int unregister(zum_handle *h, zu::journal::writer &journal, const zu::txn::stage_paths &stage,
               const char *name) {
    // The package's directories go once it is unregistered, when nothing is left in them
    // and no other package has them.
    const std::vector<std::string> prune =
        zu::txn::dirs_to_prune(h, name, zu::txn::owned_dirs(h, name));
    if (!journal.note_prune(prune) || !journal.enter(zu::journal::step::unregister))
        return undo(journal, stage, -1);
    const zu::txn::commit_result done = zu::txn::complete_unregister(h, "zum_one_delete", name);
    if (done == zu::txn::commit_result::failed) {
        journal.enter(zu::journal::step::rollback);
        return undo(journal, stage, -1);
    }
    zu::txn::remove_empty_dirs(prune);
    zum_zuf_rmdir(stage.stage.c_str());
    zu::txn::owner_update(name, nullptr);
    zu::txn::dir_index_update(name, true);
    if (done == zu::txn::commit_result::done)
        journal.finish();
    else
        zlog(LOG_LVL_WARNING,
             "zum_one_delete: what is left of the registration of %s is removed by the next "
             "recovery",
             name);
    return 0;
}

int one_delete(zum_handle *h, const zuk_info *zui, int flags) {
    const char *puname = zuk_puname(zui);
    if (!removable(h, zui, puname)) return -1;
    const std::string pkgdir = zu::txn::package_dir(h, zui->name);
    const zu::txn::stage_paths stage = zu::txn::stage_of(h, zui);
    if (int rc = delete_script(h, zui, pkgdir, stage.old_dir, true)) return rc;

    zu::journal::writer journal(h, "zum_one_delete");
    if (!journal.begin(zu::journal::txn_kind::remove, zui->name, puname,
                       zu::journal::step::removal))
        return -1;
    // Leftovers of an earlier run would be taken for this run's backups.
    zum_zuf_rmdir(stage.stage.c_str());
    std::string old_dir = stage.old_dir;
    zum_zuf_mkdir(old_dir.data(), 0755);
    // On a full disk the backup index has only the space reserved for it.
    zu::txn::take_reserved(h, zu::txn::reserved::backup_index, old_dir + "/index.txt");

    zu::remove::taken t =
        zu::remove::take_files(h, zui->name, zu::txn::file_index(h, zui->name), pkgdir, stage);
    if (t == zu::remove::taken::all && (flags & ZUM_DELETE_PURGE))
        t = zu::remove::take_conf_files(h, zui->name, stage);
    if (t != zu::remove::taken::all) {
        if (t == zu::remove::taken::none_restored) journal.finish();
        return -1;
    }
    if (int rc = delete_script(h, zui, pkgdir, stage.old_dir, false))
        return undo(journal, stage, rc);
    return unregister(h, journal, stage, zui->name);
}

} // namespace

extern "C" int zum_one_delete_ex(zum_handle *h, const zuk_info *zui, int flags) {
    if (!h || !zui) return -1;
    return zu::txn::c_api("zum_one_delete", [&] { return one_delete(h, zui, flags); });
}

extern "C" int zum_one_delete(zum_handle *h, const zuk_info *zui) {
    return zum_one_delete_ex(h, zui, 0);
}
