// Removing one installed package: pre-delete script, its files backed up and removed,
// post-delete script (a failure puts the files back), then its links and its registration
// (txn_commit).
#include <new>
#include <string>

#include <sys/stat.h>

#include "engine/fileops.h"
#include "engine/install.h"
#include "engine/inventory/internal.h"
#include "engine/journal.h"
#include "engine/remove.h"
#include "engine/scripts_internal.h"
#include "engine/txn/commit.h"
#include "engine/txn/internal.h"
#include "engine/txn/remove/internal.h"
#include "foundation/log.h"

namespace {

using zu::scripts::run_kind;

bool exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The pre-delete script, when the package has one. Its status (0 when there is none).
int pre_delete(zum_handle *h, const zuk_info *zui, const std::string &pkgdir) {
    const std::string script = pkgdir + "/init/00-del.sh";
    zlog(LOG_LVL_DEBUG, "zum_one_delete: looking for pre-delete script %s\n", script.c_str());
    if (!exists(script)) {
        zlog(LOG_LVL_DEBUG, "zum_one_delete: no pre-delete script found");
        return 0;
    }
    zu::scripts::run_paths paths;
    paths.pkgdir = pkgdir;
    const std::string cmd = zu::scripts::command_line(h, run_kind::delete_pre, paths);
    zlog(LOG_LVL_DEBUG, "zum_one_delete_zuk: cmdline: %s", cmd.c_str());
    const int rc = zu::scripts::run(cmd, zui, nullptr);
    if (rc != 0)
        zlog(LOG_LVL_ERROR, "zum_one_delete: pre-delete got an error, aborting");
    else
        zlog(LOG_LVL_DEBUG, "zum_one_delete: pre-delete script successfully executed");
    return rc;
}

// The post-delete script, when the package has one. Its status (0 when there is none).
int post_delete(zum_handle *h, const zuk_info *zui, const std::string &pkgdir,
                const std::string &old_dir) {
    const std::string script = pkgdir + "/init/99-del.sh";
    zlog(LOG_LVL_DEBUG, "zum_one_delete: looking for post-delete script %s\n", script.c_str());
    if (!exists(script)) {
        zlog(LOG_LVL_DEBUG, "zum_one_delete: no post-delete script found");
        return 0;
    }
    zu::scripts::run_paths paths;
    paths.stage_old = old_dir;
    paths.pkgdir = pkgdir;
    const std::string cmd = zu::scripts::command_line(h, run_kind::delete_post, paths);
    zlog(LOG_LVL_DEBUG, "zum_one_delete: cmdline: %s", cmd.c_str());
    const int rc = zu::scripts::run(cmd, zui, nullptr);
    if (rc != 0)
        zlog(LOG_LVL_ERROR, "zum_one_delete: post-delete got an error, aborting");
    else
        zlog(LOG_LVL_DEBUG, "zum_one_delete: post-delete script successfully executed");
    return rc;
}

int one_delete(zum_handle *h, const zuk_info *zui) {
    // Name and unique name become inventory and stage entries whose trees are removed: they
    // must not reach outside those directories.
    const char *puname = zuk_puname(zui);
    if (!zu::inventory::is_entry_name(zui->name) || !zu::inventory::is_entry_name(puname)) {
        zlog(LOG_LVL_ERROR, "zum_one_delete: invalid package name %s",
             zui->name ? zui->name : "(null)");
        return -1;
    }
    for (const char *role : {"installed", "fileindex", "stagearea"}) {
        const char *dir = zu::inventory::role_dir(h, role);
        if (!dir || !*dir) {
            zlog(LOG_LVL_ERROR, "zum_one_delete: no %s directory configured", role);
            return -1;
        }
    }
    const std::string pkgdir = zu::txn::package_dir(h, zui->name);
    const std::string index = zu::txn::file_index(h, zui->name);
    const zu::txn::stage_paths stage = zu::txn::stage_of(h, zui);

    if (int rc = pre_delete(h, zui, pkgdir)) return rc;

    zu::journal::writer journal(h, "zum_one_delete");
    if (!journal.begin(zu::journal::txn_kind::remove, zui->name, puname,
                       zu::journal::step::removal))
        return -1;

    // Leftovers of an earlier run would be taken for this run's backups.
    zum_zuf_rmdir(stage.stage.c_str());
    std::string old_dir = stage.old_dir;
    zum_zuf_mkdir(old_dir.data(), 0755);

    if (const zu::remove::taken t = zu::remove::take_files(index, stage.old_dir, stage.stage);
        t != zu::remove::taken::all) {
        if (t == zu::remove::taken::none_restored) journal.finish();
        return -1;
    }

    if (int rc = post_delete(h, zui, pkgdir, stage.old_dir)) {
        const bool restored = zum_install_rollback(nullptr, stage.old_dir.c_str()) == 0;
        zum_zuf_rmdir(stage.stage.c_str());
        if (restored) journal.finish();
        return rc;
    }

    // The commit point: from here on the removal is completed, here or by the next recovery,
    // unless the registration cannot even be taken out of the inventory.
    auto undo = [&] {
        const bool restored = zum_install_rollback(nullptr, stage.old_dir.c_str()) == 0;
        zum_zuf_rmdir(stage.stage.c_str());
        if (restored) journal.finish();
        return -1;
    };
    if (!journal.enter(zu::journal::step::unregister)) return undo();
    const zu::txn::commit_result done =
        zu::txn::complete_unregister(h, "zum_one_delete", zui->name);
    if (done == zu::txn::commit_result::failed) {
        journal.enter(zu::journal::step::rollback);
        return undo();
    }
    zum_zuf_rmdir(stage.stage.c_str());
    zu::txn::owner_update(zui->name, nullptr);
    if (done == zu::txn::commit_result::done)
        journal.finish();
    else
        zlog(LOG_LVL_WARNING,
             "zum_one_delete: what is left of the registration of %s is removed by the next "
             "recovery",
             zui->name);
    return 0;
}

} // namespace

extern "C" int zum_one_delete(zum_handle *h, const zuk_info *zui) {
    if (!h || !zui) return -1;
    try {
        return one_delete(h, zui);
    } catch (const std::bad_alloc &) {
        zlog(LOG_LVL_ERROR, "zum_one_delete: out of memory");
        return -1;
    }
}
