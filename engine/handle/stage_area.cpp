// The stage area made private to the inventory's owner.
#include "engine/handle/stage_area.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/unique_fd.h"

namespace zu::txn {

int private_stage_area(zum_handle *h) {
    const char *area = h && h->dirs ? ekva_getval(h->dirs, "stagearea") : nullptr;
    if (!area || !*area) return ENOENT;
    if (::mkdir(area, 0700) != 0 && errno != EEXIST) return errno;
    zu::unique_fd fd(::open(area, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (st.st_uid != ::geteuid()) return EPERM;
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return errno;
    return 0;
}

} // namespace zu::txn
