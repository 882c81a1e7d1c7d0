// Removing one installed package: pre-delete script, its files backed up and removed,
// post-delete script (a failure puts the files back), its links, then its registration.
#include <new>
#include <string>

#include <sys/stat.h>

#include "engine/fileops.h"
#include "engine/install.h"
#include "engine/inventory_util.h"
#include "engine/remove.h"
#include "engine/remove_internal.h"
#include "engine/scripts_internal.h"
#include "engine/txn_internal.h"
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

// Drops the symbolic links that the package's link list names (only those still links).
void remove_links(const std::string &pkgdir) {
    const std::string list = pkgdir + "/link.txt";
    zlog(LOG_LVL_DEBUG, "zum_one_delete: looking for link script %s\n", list.c_str());
    if (!exists(list)) {
        zlog(LOG_LVL_DEBUG, "zum_one_delete: no link script found");
        return;
    }
    zlog(LOG_LVL_DEBUG, "zum_one_delete: Found link.txt, calling zum_zuf_links");
    const int rc = zum_zuf_links(list.c_str(), 1, 0);
    zlog(LOG_LVL_DEBUG, "zum_one_delete: rc of zum_zuf_links: %d", rc);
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

    // Leftovers of an earlier run would be taken for this run's backups.
    zum_zuf_rmdir(stage.stage.c_str());
    std::string old_dir = stage.old_dir;
    zum_zuf_mkdir(old_dir.data(), 0755);

    if (!zu::remove::take_files(index, stage.old_dir, stage.stage)) return -1;

    if (int rc = post_delete(h, zui, pkgdir, stage.old_dir)) {
        zum_install_rollback(nullptr, stage.old_dir.c_str());
        zum_zuf_rmdir(stage.stage.c_str());
        return rc;
    }

    remove_links(pkgdir);

    zum_zuf_rmdir(stage.stage.c_str());
    zum_zuf_rmdir(index.c_str());
    zum_zuf_rmdir(pkgdir.c_str());
    zu::txn::owner_update(zui->name, nullptr);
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
