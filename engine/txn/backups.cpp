// Saving what a transaction replaces into its backup area, and putting it back.
#include "engine/txn/backups.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/fileops/backup_link.h"
#include "engine/fileops/internal.h"
#include "engine/fileops/place_written.h"
#include "engine/install.h"
#include "foundation/io.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace zu::txn {

int record_backup(const std::string &old_dir, std::string_view path) {
    const std::string index = old_dir + "/index.txt";
    zu::unique_fd fd(
        ::open(index.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    std::string line(path);
    line += '\n';
    if (!zu::write_all(fd.get(), line)) {
        const int err = errno;
        // Should the cut fail too, the partial line names no path the rollback uses.
        [[maybe_unused]] int cut = ::ftruncate(fd.get(), st.st_size);
        return err;
    }
    return fd.close() ? 0 : EIO;
}

bool link_backup(const char *path, const std::string &old_dir) {
    zu::fops::anchor at;
    if (!path || !zu::fops::system_anchor(path, at)) return false;
    zu::fops::location loc;
    struct stat st {};
    if (zu::fops::locate(at, path, false, loc) != 0 ||
        ::fstatat(loc.dir.get(), loc.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return zu::fops::keep_in_backup(loc.dir.get(), loc.leaf, st, path, old_dir) ==
           zu::fops::kept::linked;
}

bool copy_with_backup(const char *fn, const char *failed, const char *dst, const std::string &src,
                      const std::string &old_dir) {
    const int bytes = zum_zuf_copy(dst, src.c_str(), old_dir.c_str(), 1);
    if (bytes < 0) {
        zlog(LOG_LVL_ERROR, failed, src.c_str(), dst);
        return false;
    }
    zlog(LOG_LVL_DEBUG, "%s: Copied %d bytes from %s to %s", fn, bytes, src.c_str(), dst);
    return true;
}

bool place_with_backup(const char *fn, const char *failed, const char *dst, const std::string &src,
                       const std::string &temp, const std::string &old_dir) {
    const int64_t count = zu::fops::place_written(dst, temp, old_dir.c_str(), src.c_str());
    if (count < 0) {
        zlog(LOG_LVL_ERROR, failed, src.c_str(), dst);
        return false;
    }
    const int bytes = count > ZUF_COPY_COUNT_MAX ? ZUF_COPY_COUNT_MAX : static_cast<int>(count);
    zlog(LOG_LVL_DEBUG, "%s: Copied %d bytes from %s to %s", fn, bytes, src.c_str(), dst);
    return true;
}

bool roll_back(const stage_paths &stage, char *const *written, std::size_t count,
               const beside_data &besides) {
    // Only what was written is removed: the later paths may be files of the system that
    // have no backup yet.
    std::vector<char *> done(written, written + count);
    done.push_back(nullptr);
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
