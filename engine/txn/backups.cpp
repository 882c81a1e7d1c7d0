// Saving what a transaction replaces into its backup area, and putting it back.
#include "engine/txn/backups.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/fileops/backup_link.h"
#include "engine/fileops/internal.h"
#include "engine/fileops/place_written.h"
#include "engine/fileops/system_path.h"
#include "engine/install.h"
#include "engine/txn/durable.h"
#include "foundation/io.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace zu::txn {

int record_backup(const std::string &old_dir, std::string_view path) {
    const std::string index = old_dir + "/index.txt";
    // O_APPEND puts each line after those already there, so earlier records stay as they are.
    // O_NOFOLLOW makes the open fail if index.txt is a symbolic link.
    zu::unique_fd fd(
        ::open(index.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return errno;
    struct stat st {};
    // The size before the append is the length the file is cut back to if the write fails partway.
    if (::fstat(fd.get(), &st) != 0) return errno;
    std::string line(path);
    line += '\n';
    if (!zu::write_all(fd.get(), line)) {
        // Taken before ftruncate, which may overwrite errno, so the caller gets the reason the
        // write failed.
        const int err = errno;
        // Should the cut fail too, the partial line names no path the rollback uses.
        [[maybe_unused]] int cut = ::ftruncate(fd.get(), st.st_size);
        return err;
    }
    // Some file systems report a failed write only at close, so a failing close counts as a
    // failure to record.
    return fd.close() ? 0 : EIO;
}

int record_copied_backup(zum_handle *h, const std::string &old_dir, const char *path) {
    // The path starts with a slash, so joining is enough: /s/old and /etc/a.conf give
    // /s/old/etc/a.conf.
    const std::string backup = old_dir + path;
    zu::unique_fd fd(::open(backup.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // The copy is flushed before its line is added to the index. EIO stands in when errno is 0,
    // since returning 0 would tell the caller that the backup was recorded.
    if (!fd || !zu::durable::sync_fd(h, fd.get())) return errno ? errno : EIO;
    return record_backup(old_dir, path);
}

bool link_backup(const char *path, const std::string &old_dir) {
    zu::fops::anchor at;
    if (!path || !zu::fops::system_anchor(path, at)) return false;
    zu::fops::location loc;
    struct stat st {};
    if (zu::fops::locate(at, path, false, loc) != 0 ||
        ::fstatat(loc.dir.get(), loc.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Works on the same open directory and leaf name that were examined above, so the path is not
    // resolved a second time.
    return zu::fops::keep_in_backup(loc.dir.get(), loc.leaf, st, path, old_dir) ==
           zu::fops::kept::linked;
}

bool has_backup(const std::string &old_dir, const char *path) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link in the backup area counts as a backup
    // even if its target is gone.
    return path && path[0] == '/' && ::lstat((old_dir + path).c_str(), &st) == 0;
}

bool save_before_step(zum_handle *h, const char *fn, const std::string &old_dir,
                      std::initializer_list<char *const *> lists,
                      const std::vector<std::string> &more) {
    // Holds borrowed pointers into lists and more, which must stay unchanged until the loop below
    // is done.
    std::vector<const char *> paths;
    for (char *const *list : lists)
        for (char *const *p = list; p && *p; ++p) paths.push_back(*p);
    for (const std::string &p : more) paths.push_back(p.c_str());
    bool saved = false;
    for (const char *path : paths) {
        struct stat st {};
        // A path named twice is saved once: on its second turn has_backup finds the file saved on
        // the first. Missing files and those that are not regular are passed over.
        if (zu::fops::has_dotdot(path) || zu::sys::lstat_path(path, st) != 0 ||
            !S_ISREG(st.st_mode) || has_backup(old_dir, path))
            continue;
        // What cannot be saved here is left to the step, which saves it itself or fails
        // as it always did.
        if (!link_backup(path, old_dir)) {
            const std::string backup = old_dir + path;
            if (zum_zuf_copy_ex(backup.c_str(), path, nullptr, 1, ZUF_SRC_SYS) < 0) continue;
            if (record_copied_backup(h, old_dir, path) != 0) {
                // A copy without its index line must not stay: has_backup would find it, the step
                // would then make no backup of its own, and a rollback, which goes by the index,
                // would not restore the file.
                zu::fops::unlink_real(backup);
                continue;
            }
        }
        saved = true;
    }
    // One flush covers all the backups made above, and none is made when nothing new was saved.
    if (saved && !zu::durable::commit_point(h)) {
        zlog(LOG_LVL_ERROR, "%s: Failed to flush the backups in %s to disk: %s", fn,
             old_dir.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool copy_with_backup(const char *fn, const char *failed, const char *dst, const std::string &src,
                      const std::string &old_dir) {
    // Saved before the step began, and flushed: that first backup stands.
    const bool saved = has_backup(old_dir, dst);
    // A null backup directory tells the copy to save nothing, so the earlier backup is not
    // replaced by a later state of the file.
    const int bytes = zum_zuf_copy(dst, src.c_str(), saved ? nullptr : old_dir.c_str(), 1);
    if (bytes < 0) {
        // The parameter failed is itself the format string and must take exactly two strings, the
        // source and then the destination.
        zlog(LOG_LVL_ERROR, failed, src.c_str(), dst);
        return false;
    }
    zlog(LOG_LVL_DEBUG, "%s: Copied %d bytes from %s to %s", fn, bytes, src.c_str(), dst);
    return true;
}

bool place_with_backup(const char *fn, const char *failed, const char *dst, const std::string &src,
                       const std::string &temp, const std::string &old_dir) {
    // Saved before the step began, and flushed: that first backup stands.
    const bool saved = has_backup(old_dir, dst);
    const int64_t count =
        zu::fops::place_written(dst, temp, saved ? nullptr : old_dir.c_str(), src.c_str());
    if (count < 0) {
        zlog(LOG_LVL_ERROR, failed, src.c_str(), dst);
        return false;
    }
    // Only the logged number is capped, to fit the int that %d expects; the file has already been
    // placed whole.
    const int bytes = count > ZUF_COPY_COUNT_MAX ? ZUF_COPY_COUNT_MAX : static_cast<int>(count);
    zlog(LOG_LVL_DEBUG, "%s: Copied %d bytes from %s to %s", fn, bytes, src.c_str(), dst);
    return true;
}

bool roll_back(const stage_paths &stage, char *const *written, std::size_t count,
               const beside_data &besides) {
    // Only what was written is removed: the later paths may be files of the system that
    // have no backup yet.
    std::vector<char *> done(written, written + count);
    // The rollback takes no count and stops at the null entry: with count 2 of five paths, the
    // list is the first two and then null.
    done.push_back(nullptr);
    // Must come before drop_stage, because the backups it restores lie inside the stage directory.
    const bool restored = zum_install_rollback(done.data(), stage.old_dir.c_str()) == 0;
    undo_beside_data(besides);
    drop_stage(stage.stage);
    return restored;
}

void drop_stage(const std::string &stage) {
    zu::fops::unlink_real(stage + "/old/index.txt");
    zum_zuf_rmdir(stage.c_str());
}

} // namespace zu::txn
