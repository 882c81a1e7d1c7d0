// Taking a package's data files off the system: each file its index lists is saved into the
// backup area of the removal, recorded there, and only then removed, so that a rollback can
// always put back everything that is gone. The backups of a step, their data and their lines
// in the backup index, are flushed at once before its first removal: a power cut must not
// leave a removed file whose backup or record was never written to disk.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "engine/fileops/system_path.h"
#include "engine/txn/backups.h"
#include "engine/txn/durable.h"
#include "engine/txn/remove/internal.h"
#include "foundation/log.h"

namespace {

using zu::fops::err_text;

// Longest line of a file index, without its line feed.
constexpr std::size_t index_line_limit = 4094;

using zu::remove::taken;

// Puts back what was removed so far and drops the stage.
taken undo(const zu::txn::stage_paths &stage) {
    return zu::txn::roll_back(stage, nullptr, 0, {}) ? taken::none_restored : taken::restore_failed;
}

// What became of a registered file's backup.
enum class saved { backed_up, skipped, stopped };

// Backs up one registered file; stopped (with t set) when the removal cannot go on.
saved save_one(zum_handle *h, const std::string &path, const zu::txn::stage_paths &stage,
               taken &t) {
    const std::string &old_dir = stage.old_dir;
    zlog(LOG_LVL_DEBUG, "zum_one_delete: Found %s to delete", path.c_str());
    // The backup lives at the backup area followed by the path, which must stay inside it.
    if (path.empty() || path.front() != '/' || zu::fops::has_dotdot(path)) {
        zlog(LOG_LVL_WARNING,
             "zum_one_delete: Registered path %s is not absolute or climbs "
             "with \"..\", skipping",
             path.c_str());
        return saved::skipped;
    }
    struct stat st {};
    if (int err = zu::sys::stat_path(path.c_str(), st)) {
        zlog(LOG_LVL_WARNING, "zum_one_delete: Failed to access registered file %s: %s, skipping",
             path.c_str(), err_text(err).c_str());
        return saved::skipped;
    }
    // Listed twice: saved once.
    if (zu::txn::has_backup(old_dir, path.c_str())) return saved::skipped;
    // Same file system: the backup is the file itself, no data copied.
    if (zu::txn::link_backup(path.c_str(), old_dir)) return saved::backed_up;
    const std::string backup = old_dir + path;
    if (zum_zuf_copy_ex(backup.c_str(), path.c_str(), nullptr, 1, ZUF_SRC_SYS) < 0) {
        zlog(LOG_LVL_ERROR,
             "zum_one_delete: Failed to backup %s, not good. We try a rollback and leave.",
             path.c_str());
        t = undo(stage);
        return saved::stopped;
    }
    // An unrecorded backup would not be restored: the file stays until it can be recorded.
    if (int err = zu::txn::record_copied_backup(h, old_dir, path.c_str())) {
        zlog(LOG_LVL_ERROR,
             "zum_one_delete: Failed to record the backup of %s in %s: %s, not good. We try "
             "a rollback and leave.",
             path.c_str(), (old_dir + "/index.txt").c_str(), err_text(err).c_str());
        t = undo(stage);
        return saved::stopped;
    }
    return saved::backed_up;
}

void remove_one(const std::string &path) {
    if (int err = zu::sys::remove(path.c_str()))
        zlog(LOG_LVL_WARNING,
             "zum_one_delete: Failed to remove registered file %s: %s, but we go on", path.c_str(),
             err_text(err).c_str());
    zlog(LOG_LVL_DEBUG, "zum_one_delete: processed fileindex %s\n", path.c_str());
}

} // namespace

namespace zu::remove {

taken take_paths(zum_handle *h, const std::vector<std::string> &paths,
                 const zu::txn::stage_paths &stage) {
    std::vector<const std::string *> saved_paths;
    for (const std::string &path : paths) {
        taken t = taken::all;
        const saved s = save_one(h, path, stage, t);
        if (s == saved::stopped) return t;
        if (s == saved::backed_up) saved_paths.push_back(&path);
    }
    if (saved_paths.empty()) return taken::all;
    if (!zu::durable::commit_point(h)) {
        zlog(LOG_LVL_ERROR,
             "zum_one_delete: Failed to flush the backups in %s to disk: %s, not good. We try a "
             "rollback and leave.",
             stage.old_dir.c_str(), err_text(errno).c_str());
        return undo(stage);
    }
    for (const std::string *path : saved_paths) remove_one(*path);
    return taken::all;
}

taken take_files(zum_handle *h, const char *name, const std::string &index_path,
                 const std::string &pkgdir, const zu::txn::stage_paths &stage) {
    zu::unique_file fp(std::fopen(index_path.c_str(), "re"));
    if (!fp) {
        if (errno == ENOENT) return take_hashed_files(h, name, pkgdir, stage);
        // Without its list the package's files could not be removed along with it.
        zlog(LOG_LVL_ERROR, "zum_one_delete: Failed to open fileindex %s: %s", index_path.c_str(),
             err_text(errno).c_str());
        zum_zuf_rmdir(stage.stage.c_str());
        return taken::none_restored;
    }
    struct stat st {};
    if (fstat(fileno(fp.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        zlog(LOG_LVL_ERROR, "zum_one_delete: Failed to open fileindex %s: %s", index_path.c_str(),
             err_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL).c_str());
        zum_zuf_rmdir(stage.stage.c_str());
        return taken::none_restored;
    }
    std::string line;
    bool too_long = false;
    std::vector<std::string> paths;
    while (zu::fops::read_line(fp.get(), index_line_limit, line, too_long)) {
        if (too_long) {
            zlog(LOG_LVL_WARNING, "zum_one_delete: Overlong line in fileindex %s, skipping",
                 index_path.c_str());
            continue;
        }
        if (!line.empty()) paths.push_back(line);
    }
    if (std::ferror(fp.get())) {
        zlog(LOG_LVL_ERROR, "zum_one_delete: Failed to read fileindex %s: %s", index_path.c_str(),
             err_text(errno).c_str());
        return undo(stage);
    }
    return take_paths(h, paths, stage);
}

} // namespace zu::remove
