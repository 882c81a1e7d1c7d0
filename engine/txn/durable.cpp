// The flushes at a transaction's commit points.
#include "engine/txn/durable.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops/internal.h"
#include "engine/inventory/internal.h"
#include "engine/paths.h"
#include "foundation/unique_fd.h"

namespace zu::durable {

bool wanted(zum_handle *h) {
    return h && !h->unsafe_io;
}

bool sync_fd(zum_handle *h, int fd) {
    if (!wanted(h)) return true;
    return ::fsync(fd) == 0;
}

bool sync_dir(zum_handle *h, const std::string &dir) {
    if (!wanted(h)) return true;
    zu::unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

bool commit_point(zum_handle *h, const std::vector<int> &more) {
    if (!wanted(h)) return true;
    // The system root is where the files go; the inventory and the stage area may be
    // mounted elsewhere. One syncfs per file system.
    std::vector<std::string> dirs = {zu::real_path("/")};
    for (const char *role : {"installed", "fileindex", "stagearea"})
        if (const char *d = zu::inventory::role_dir(h, role)) dirs.push_back(d);
    std::vector<dev_t> done;
    for (const std::string &dir : dirs) {
        zu::unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0) continue; // not there: nothing of ours on it
        bool seen = false;
        for (dev_t d : done) seen = seen || d == st.st_dev;
        if (seen) continue;
        if (::syncfs(fd.get()) != 0) return false;
        done.push_back(st.st_dev);
    }
    // The data files written straight into their directories, on whatever holds them.
    for (int fd : more) {
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) continue;
        bool seen = false;
        for (dev_t d : done) seen = seen || d == st.st_dev;
        if (seen) continue;
        if (::syncfs(fd) != 0) return false;
        done.push_back(st.st_dev);
    }
    return true;
}

} // namespace zu::durable
