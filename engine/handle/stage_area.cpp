// The stage area made private to the inventory's owner.
#include "engine/handle/stage_area.h"

#include <cerrno>
#include <string>

#include <linux/fs.h>
#include <stdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/handle/resolve.h"
#include "foundation/unique_fd.h"

namespace zu::txn {

int private_stage_area(zum_handle *h) {
    const char *area = h && h->dirs ? ekva_getval(h->dirs, "stagearea") : nullptr;
    if (!area || !*area) return ENOENT;
    // Reached without a link anywhere below the system root: a stage area planted as a link
    // would have its target made private and its directories cleared.
    zu::fops::location at;
    if (int err = zu::fops::locate_real(area, at)) return err;
    if (::mkdirat(at.dir.get(), at.leaf.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    zu::unique_fd fd = zu::fops::open_beneath(at.dir.get(), at.leaf, O_RDONLY | O_DIRECTORY);
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (st.st_uid != ::geteuid()) return EPERM;
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return errno;
    return 0;
}

namespace {

struct spare {
    const char *name;
    off_t size;
};

// A removal's journal needs a few hundred bytes; the backup index a line for each file of
// the package. Longer ones take new blocks like any other file.
spare spare_of(reserved kind) {
    return kind == reserved::journal ? spare{".intent.spare", 64 * 1024}
                                     : spare{".backups.spare", 256 * 1024};
}

// Beside the stage area, on its file system as a rule, and out of the way of what reads
// or clears the area.
std::string spare_path(zum_handle *h, const spare &s) {
    return h && h->root && *h->root ? std::string(h->root) + "/" + s.name : std::string();
}

void reserve(zum_handle *h, const spare &s) {
    const std::string path = spare_path(h, s);
    if (path.empty()) return;
    zu::unique_fd fd = zu::fops::open_real(path, O_WRONLY | O_CREAT, 0600);
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
        st.st_blocks * 512 >= s.size)
        return;
    if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, s.size) != 0 &&
        (errno == EOPNOTSUPP || errno == ENOSYS))
        zu::fops::unlink_real(path);
}

} // namespace

void reserve_space(zum_handle *h) {
    for (reserved kind : {reserved::journal, reserved::backup_index}) reserve(h, spare_of(kind));
}

unique_fd take_reserved(zum_handle *h, reserved kind, const std::string &path) {
    const std::string from_path = spare_path(h, spare_of(kind));
    if (from_path.empty()) return {};
    zu::fops::location from, to;
    if (zu::fops::locate_real(from_path, from) != 0 || zu::fops::locate_real(path, to) != 0)
        return {};
    if (::renameat2(from.dir.get(), from.leaf.c_str(), to.dir.get(), to.leaf.c_str(),
                    RENAME_NOREPLACE) != 0)
        return {};
    zu::unique_fd fd = zu::fops::open_beneath(to.dir.get(), to.leaf, O_WRONLY | O_APPEND);
    struct stat st {};
    // Only an empty regular file is a fresh start.
    if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return fd;
    ::unlinkat(to.dir.get(), to.leaf.c_str(), 0);
    return {};
}

} // namespace zu::txn
