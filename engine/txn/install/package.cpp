// Installing one staged package: unpack and verify, scripts, conflicts, files with backups,
// links and modes, registration, library cache and configuration script.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/fileops/system_path.h"
#include "engine/install.h"
#include "engine/inventory/internal.h"
#include "engine/journal.h"
#include "engine/scripts.h"
#include "engine/scripts_internal.h"
#include "engine/txn/commit.h"
#include "engine/txn/durable.h"
#include "engine/txn/install/internal.h"
#include "engine/txn/internal.h"
#include "engine/txn/mode_list.h"
#include "engine/txn/update/internal.h"
#include "engine/zuf.h"
#include "foundation/log.h"

namespace {

using zu::scripts::run_kind;

void make_dir(const std::string &path) {
    std::string writable = path;
    zum_zuf_mkdir(writable.data(), 0755);
}

// Removes the data files written so far (the first count of copy) and restores every
// backup, then undoes what else the install created or replaced. false when a backup could
// not be restored: the journal then stays, so that the next recovery tries again.
bool undo(char **copy, std::size_t count, const zu::txn::stage_paths &stage,
          const zu::txn::beside_data &besides) {
    std::vector<char *> written(copy, copy + count);
    written.push_back(nullptr);
    const bool restored = zum_install_rollback(written.data(), stage.old_dir.c_str()) == 0;
    zu::txn::undo_beside_data(besides);
    return restored;
}

std::size_t count_of(char **list) {
    std::size_t n = 0;
    while (list && list[n]) ++n;
    return n;
}

// Runs the pre- or post-install script when the package has it; its status, or 0.
int run_script(zum_handle *h, const zuk_info *zui, const zu::txn::stage_paths &stage, run_kind kind,
               int verbose) {
    const bool pre = kind == run_kind::install_pre;
    const std::string cmd = zu::scripts::command_line(h, kind, {stage.new_dir, stage.old_dir, {}});
    zlog(LOG_LVL_DEBUG, "zum_install_zuk: cmdline: %s", cmd.c_str());
    const std::string announce = std::string(pre ? "executing pre-install script for "
                                                 : "executing post-install script for ") +
                                 zui->name;
    return zu::scripts::run(cmd, nullptr, zui, verbose ? announce.c_str() : nullptr);
}

// Step 6 and 7: the data files of copy, then the configuration files that are missing. 0;
// -1 after the rollback; -2 when the rollback could not restore everything.
int put_files(const zu::txn::stage_paths &stage, const zu::txn::fork_lists &lists, char **copy,
              const zu::txn::beside_data &besides, int verbose) {
    const std::size_t n = count_of(copy);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string src = stage.new_dir + "/data" + copy[i];
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: copying %s to %s with backup of %s", src.c_str(),
             copy[i], stage.old_dir.c_str());
        const int bytes = zum_zuf_copy(copy[i], src.c_str(), stage.old_dir.c_str(), 1);
        if (bytes < 0) {
            zlog(LOG_LVL_ERROR, "zum_install_zuk: Failed to install %s to %s", src.c_str(),
                 copy[i]);
            // The failed file is untouched or already removed with its backup listed.
            return undo(copy, i, stage, besides) ? -1 : -2;
        }
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: Copied %d bytes from %s to %s", bytes, src.c_str(),
             copy[i]);
    }
    for (char **c = lists.conf.get(); c && *c; ++c) {
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: checking for existence of %s", *c);
        if (zu::sys::exists(*c)) {
            if (verbose) zlog(LOG_LVL_INFO, "keeping existing config file %s", *c);
            continue;
        }
        if (verbose) zlog(LOG_LVL_INFO, "installing new config file %s", *c);
        const std::string src = stage.new_dir + "/conf" + *c;
        const int bytes = zum_zuf_copy(*c, src.c_str(), stage.old_dir.c_str(), 1);
        if (bytes < 0) {
            zlog(LOG_LVL_ERROR, "zum_install_zuk: Failed to install %s to %s", src.c_str(), *c);
            return undo(copy, n, stage, besides) ? -1 : -2;
        }
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: Copied %d bytes from %s to %s", bytes, src.c_str(),
             *c);
    }
    return 0;
}

// The modes go only to what put_files wrote (copy) and to the package's directories.
void apply_links_and_modes(const zu::txn::stage_paths &stage, const zu::txn::fork_lists &lists,
                           char **copy) {
    for (char **p = lists.info.get(); p && *p; ++p) {
        const std::string entry = *p;
        const std::string path = stage.new_dir + "/info" + entry;
        if (entry == "/link.txt") {
            zlog(LOG_LVL_DEBUG, "zum_install_zuk: Found link.txt, calling zum_zuf_links");
            const int rc = zum_zuf_links(path.c_str(), 1, 1);
            zlog(LOG_LVL_DEBUG, "zum_install_zuk: rc of zum_zuf_links: %d", rc);
        } else if (entry == "/perm.txt") {
            zlog(LOG_LVL_DEBUG, "zum_install_zuk: Found perm.txt, calling zum_zuf_perms");
            const int rc = zu::txn::apply_mode_list(stage.new_dir, copy);
            zlog(LOG_LVL_DEBUG, "zum_install_zuk: rc of zum_zuf_perms: %d", rc);
        }
    }
}

void schedule_configuration(zut *item, const zuk_info *zui, const zu::txn::fork_lists &lists) {
    if (!item || !zu::txn::has_entry(lists.init.get(), "/99-cfg.sh")) return;
    if (!item->cfg_scripts) item->cfg_scripts = ekva_init(10);
    if (item->cfg_scripts) ekva_addval(&item->cfg_scripts, zui->name, "99-cfg.sh", EKVA_REPLACE);
    zlog(LOG_LVL_DEBUG, "zum_install_zuk: Found 99-cfg, registered");
}

// Makes the registration built beside the inventory the package's entry: the commit point
// of the install. Before the rename everything written is flushed, so that a power cut
// after it finds whole files; the journal says which directory is being moved, so that a
// recovery can tell whether the rename happened. false when the package is not installed.
bool commit(zum_handle *h, zu::journal::writer &journal, const zu::txn::stage_paths &stage,
            const char *name) {
    const std::string building = zu::txn::package_dir(h, zu::update::new_name(name));
    const std::optional<zu::journal::identity> reg = zu::journal::identity_of(building);
    if (!reg) return false;
    // Everything of the unpacked package is in place now. Removed before the flush, its
    // copy is never written to disk at all.
    zum_zuf_rmdir(stage.new_dir.c_str());
    if (!zu::durable::commit_point(h)) {
        zlog(LOG_LVL_ERROR, "zum_install_zuk: Failed to flush the files of %s to disk: %s", name,
             std::strerror(errno));
        return false;
    }
    if (!journal.enter_registration(*reg)) return false;
    return zu::txn::place_registration(h, "zum_install_zuk", name, *reg);
}

int install_one(zum_handle *h, zut *item, const zuk_info *zui, const char *requester, int verbose) {
    have_so = 0;
    const zu::txn::stage_paths stage = zu::txn::stage_of(h, zui);
    const std::string puname = zuk_puname(zui);
    auto drop_stage = [&] { zum_zuf_rmdir(stage.stage.c_str()); };

    zu::journal::writer journal(h, "zum_install_zuk");
    if (!journal.begin(zu::journal::txn_kind::install, zui->name, puname)) return -1;
    // Ends the transaction after a failure: the journal goes once nothing is left to undo.
    auto give_up = [&](bool undone) {
        drop_stage();
        if (undone) journal.finish();
    };

    zlog(LOG_LVL_DEBUG, "zum_install_zuk: Will unpack %s to %s", stage.file.c_str(),
         stage.new_dir.c_str());
    make_dir(stage.new_dir);
    make_dir(stage.old_dir);

    if (verbose) zlog(LOG_LVL_INFO, "unpacking %s.zuk", puname.c_str());
    int rc = zum_zuf_extract(h, stage.file.c_str(), stage.new_dir.c_str(), 1);
    if (rc != 0) {
        zlog(LOG_LVL_ERROR, "zum_install_zuk: Failure unpacking %s to %s", stage.file.c_str(),
             stage.new_dir.c_str());
        journal.finish();
        return rc;
    }
    if (verbose) zlog(LOG_LVL_INFO, "verifying %s", puname.c_str());

    zu::txn::fork_lists lists;
    rc = zu::txn::check_forks(stage.new_dir, lists);
    if (rc != 0) {
        zlog(LOG_LVL_ERROR, "zum_install_zuk: Failure checking info files for %s in %s",
             stage.file.c_str(), stage.new_dir.c_str());
        journal.finish();
        return rc;
    }

    // From here on the package is described by what was signed, never by its header.
    const zu::unique_zui signed_zui =
        zu::txn::signed_record("zum_install_zuk", stage.file, stage.new_dir, zui);
    if (!signed_zui) {
        give_up(true);
        return -1;
    }
    zui = signed_zui.get();

    zlog(LOG_LVL_DEBUG, "zum_install_zuk: Looking for pre-install script");
    if (zu::txn::has_entry(lists.init.get(), "/00-add.sh")) {
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: Found pre-install script, will execute");
        if (!journal.enter(zu::journal::step::scripts)) {
            give_up(true);
            return -1;
        }
        rc = run_script(h, zui, stage, run_kind::install_pre, verbose);
        if (rc != 0) {
            zlog(LOG_LVL_ERROR, "zum_install_zuk: pre-install script got an error, aborting");
            give_up(true);
            return rc;
        }
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: pre-install script successfully executed");
    }

    char **raw_copy = nullptr;
    if (lists.data) {
        rc = zum_chk_local_insert(h, lists.data.get(), &raw_copy);
        if (rc != 0) {
            zlog(LOG_LVL_ERROR, "zum_install_zuk: Aborting");
            give_up(true);
            return rc;
        }
    }
    zu::unique_arr copy(raw_copy);
    if (verbose) zlog(LOG_LVL_INFO, "installing %s", zui->name);

    const zu::txn::beside_data besides = zu::txn::plan_beside_data(stage.new_dir, lists);
    std::vector<std::string> created = zu::txn::paths_to_create(copy.get(), nullptr);
    created.insert(created.end(), besides.created.begin(), besides.created.end());
    if (!journal.enter_copy(created, besides.relinked)) {
        give_up(true);
        return -1;
    }
    if (int placed = put_files(stage, lists, copy.get(), besides, verbose); placed != 0) {
        give_up(placed == -1);
        return -1;
    }
    apply_links_and_modes(stage, lists, copy.get());

    zlog(LOG_LVL_DEBUG, "zum_install_zuk: Looking for post-install script");
    if (zu::txn::has_entry(lists.init.get(), "/99-add.sh")) {
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: Found post-install script, will execute");
        rc = run_script(h, zui, stage, run_kind::install_post, verbose);
        if (rc != 0) {
            zlog(LOG_LVL_ERROR, "zum_install_zuk: post-install script got an error, aborting");
            give_up(undo(copy.get(), count_of(copy.get()), stage, besides));
            return rc;
        }
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: post-install script successfully executed");
    }

    if (!zu::install::register_package(h, zui, requester, stage, lists, copy.get()) ||
        !commit(h, journal, stage, zui->name)) {
        zu::txn::unplace_index(h, zui->name);
        zu::update::drop_new(h, zui->name);
        give_up(undo(copy.get(), count_of(copy.get()), stage, besides));
        return -1;
    }
    zu::txn::owner_update(zui->name, copy.get());

    zu::scripts::refresh_library_cache("zum_install_zuk");
    have_so = 0;
    schedule_configuration(item, zui, lists);
    drop_stage();
    journal.finish();
    return 0;
}

} // namespace

extern "C" int zum_install_zuk(zum_handle *h, zut *item, const zuk_info *zui, const char *requester,
                               void *conn, int verbose) {
    (void)conn; // the package file was staged before
    if (!h || !zui || !zui->name) return -1;
    // The name becomes a directory of the inventory; it must stay one entry of it.
    if (!zu::inventory::is_entry_name(zui->name)) {
        zlog(LOG_LVL_ERROR, "zum_install_zuk: invalid package name <%s>", zui->name);
        return -1;
    }
    try {
        return install_one(h, item, zui, requester ? requester : zui->name, verbose);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
