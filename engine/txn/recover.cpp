// Recovery of an interrupted transaction from its intent journal.
#include "engine/recover.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "engine/fileops/temp_names.h"
#include "engine/install.h"
#include "engine/inventory/internal.h"
#include "engine/journal.h"
#include "engine/scripts_internal.h"
#include "engine/txn/backups.h"
#include "engine/txn/c_api.h"
#include "engine/txn/commit.h"
#include "engine/txn/journal/text.h"
#include "engine/txn/package_dirs.h"
#include "engine/txn/registration.h"
#include "engine/txn/stage_paths.h"
#include "engine/txn/undo_plan.h"
#include "foundation/io.h"
#include "foundation/log.h"

namespace {

using zu::journal::record;
using zu::journal::step;
using zu::journal::txn_kind;

constexpr const char *kFn = "zum_recover";
// A journal lists each path it creates once; a million long paths stay below this.
constexpr off_t kJournalLimit = off_t{1} << 30;

enum class journal_state { none, read, failed };

journal_state read_journal(const std::string &path, std::string &text) {
    zu::unique_fd fd = zu::fops::open_real(path, O_RDONLY);
    if (!fd) {
        if (errno == ENOENT) return journal_state::none;
        zlog(LOG_LVL_ERROR, "%s: Failed to open %s: %s", kFn, path.c_str(), std::strerror(errno));
        return journal_state::failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kJournalLimit) {
        zlog(LOG_LVL_ERROR, "%s: %s is not an intent journal", kFn, path.c_str());
        return journal_state::failed;
    }
    text.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t n = zu::read_all(fd.get(), text.data(), text.size());
    if (n < 0) {
        zlog(LOG_LVL_ERROR, "%s: Failed to read %s: %s", kFn, path.c_str(), std::strerror(errno));
        return journal_state::failed;
    }
    text.resize(static_cast<std::size_t>(n));
    return journal_state::read;
}

// Everything in the stage area but the package files and the journal is a leftover of a
// run that ended: no transaction is running while we hold the lock.
void sweep_stage(zum_handle *h) {
    const char *stage = zu::inventory::role_dir(h, "stagearea");
    if (!stage) return;
    // Never through a link: one planted for the stage area must not get its target emptied.
    zu::unique_fd fd = zu::fops::open_real(stage, O_RDONLY | O_DIRECTORY);
    zu::unique_dir d(fd ? ::fdopendir(fd.get()) : nullptr);
    if (!d) return;
    fd.release();
    std::vector<std::string> dirs;
    while (const dirent *e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = std::string(stage) + "/" + name;
        struct stat st {};
        if (::fstatat(::dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            dirs.push_back(path);
    }
    d.reset();
    for (const std::string &dir : dirs) zum_zuf_rmdir(dir.c_str());
}

// Removes the data files an unpack step left under temporary names.
void drop_unpacked(const std::vector<std::string> &dirs) {
    for (const std::string &dir : dirs) {
        zu::fops::anchor at;
        if (!zu::fops::system_anchor(dir, at)) continue;
        if (zu::unique_fd fd = zu::fops::open_in(at, dir, O_RDONLY | O_DIRECTORY))
            zu::fops::drop_temp_names(fd.get());
    }
}

// Removes what the transaction created, puts back every backup and every link it replaced.
// false when a backup could not be restored.
bool roll_back_files(const record &r, const std::string &old_dir) {
    drop_unpacked(r.unpack_dirs);
    std::vector<char *> created;
    for (const std::string &p : r.created) created.push_back(const_cast<char *>(p.c_str()));
    created.push_back(nullptr);
    const bool restored = zum_install_rollback(created.data(), old_dir.c_str()) == 0;
    zu::txn::restore_links(r.relinked);
    zu::txn::remove_empty_dirs(r.made_dirs);
    return restored;
}

bool committed(zum_handle *h, const record &r) {
    switch (r.kind) {
    case txn_kind::install:
        return r.last == step::registration &&
               zu::journal::identity_of(zu::txn::package_dir(h, r.name)) == r.reg;
    case txn_kind::update:
        return r.last == step::swap;
    case txn_kind::remove:
        return r.last == step::unregister;
    }
    return false;
}

bool complete(zum_handle *h, const record &r) {
    const char *name = r.name.c_str();
    zu::txn::commit_result done = zu::txn::commit_result::failed;
    switch (r.kind) {
    case txn_kind::install:
        return zu::txn::place_registration(h, kFn, name, r.reg);
    case txn_kind::update:
        done = zu::txn::complete_swap(h, kFn, name, r.reg, r.has_index);
        break;
    case txn_kind::remove:
        done = zu::txn::complete_unregister(h, kFn, name);
        break;
    }
    // Leftovers of the old registration are the clean-up's to remove.
    if (done == zu::txn::commit_result::leftovers)
        zlog(LOG_LVL_WARNING, "%s: leftovers of %s stay for pzum cleanup", kFn, name);
    if (done == zu::txn::commit_result::failed) return false;
    zu::txn::remove_empty_dirs(r.prune);
    return true;
}

bool roll_back(zum_handle *h, const record &r, const std::string &old_dir) {
    const bool files = roll_back_files(r, old_dir);
    // An install or update builds its registration beside the inventory; a removal never
    // touched the registration before its commit.
    if (r.kind == txn_kind::update && r.last == step::rollback)
        zu::txn::unswap_index(h, kFn, r.name.c_str(), r.had_index);
    if (r.kind != txn_kind::remove) zu::txn::drop_new(h, r.name.c_str());
    // An install's file index is moved into place just before its registration.
    if (r.kind == txn_kind::install && r.last == step::registration)
        zu::txn::unplace_index(h, r.name.c_str());
    return files;
}

// Completes the transaction of r past its commit point, or rolls it back from the backups
// in stage. false when neither could be done whole.
bool settle(zum_handle *h, const record &r, const std::string &stage) {
    const char *what = zu::journal::text::kind_word(r.kind);
    if (committed(h, r)) {
        if (!complete(h, r)) return false;
        zlog(LOG_LVL_WARNING, "%s: completed the interrupted %s of %s", kFn, what, r.name.c_str());
        return true;
    }
    if (!roll_back(h, r, stage + "/old")) {
        zlog(LOG_LVL_ERROR, "%s: the interrupted %s of %s could not be rolled back whole", kFn,
             what, r.name.c_str());
        return false;
    }
    zlog(LOG_LVL_WARNING, "%s: rolled back the interrupted %s of %s", kFn, what, r.name.c_str());
    return true;
}

int recover(zum_handle *h) {
    if (!h || h->locked != 1) {
        zlog(LOG_LVL_ERROR, "%s: no lock on local repository", kFn);
        return -1;
    }
    // Rolling back under a script that still runs would have it undo or redo half of it.
    const std::string group_file = zu::scripts::group_record_path(h);
    if (const auto live = zu::scripts::recorded_group(group_file)) {
        std::string pids;
        for (pid_t p : live->members) pids += (pids.empty() ? "" : " ") + std::to_string(p);
        zlog(LOG_LVL_ERROR,
             "%s: %s of the interrupted transaction is still running (process group %d: %s); "
             "not recovering until it has ended",
             kFn, live->label.c_str(), static_cast<int>(live->pgid), pids.c_str());
        return -1;
    }
    zu::scripts::clear_group_record(group_file);
    const std::string path = zu::journal::path_of(h);
    std::string text;
    switch (read_journal(path, text)) {
    case journal_state::none:
        sweep_stage(h);
        return 0;
    case journal_state::failed:
        return -1;
    case journal_state::read:
        break;
    }
    const std::optional<record> r = zu::journal::parse(text);
    if (!r) {
        // The first records never reached the disk, so nothing had been changed.
        zu::fops::unlink_real(path);
        sweep_stage(h);
        return 1;
    }
    if (!zu::inventory::is_entry_name(r->name.c_str()) ||
        !zu::inventory::is_entry_name(r->puname.c_str())) {
        zlog(LOG_LVL_ERROR, "%s: the intent journal %s names no valid package", kFn, path.c_str());
        return -1;
    }
    const std::string stage =
        std::string(zu::inventory::role_dir(h, "stagearea")) + "/" + r->puname;
    if (!settle(h, *r, stage)) return -1;
    zu::txn::drop_stage(stage);
    zu::fops::unlink_real(path);
    sweep_stage(h);
    return 1;
}

} // namespace

extern "C" int zum_recover(zum_handle *h) {
    return zu::txn::c_api(kFn, [&] { return recover(h); });
}
