// The stage area made private to the inventory's owner.
#include "engine/handle/stage_area.h"

#include <cerrno>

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

} // namespace zu::txn
