// Whether a request has room on every file system it writes to, before its first package
// changes anything. What is counted, each in whole blocks of its file system:
// - every data file, at the size its archive entry declares (the unpacking holds a payload to
//   what its signed description declares), on the file system of the nearest existing
//   directory of its path; a file it replaces is not subtracted, since the old one is kept
//   as a backup until the package is committed;
// - on the stage area's file system, the largest of the packages' stage: its unpacked copy
//   and the backups of every file it replaces, since each package's stage goes at its commit;
// - a reserve on each: 64 KiB for the directories, lists and registration written beside
//   the files, and 1 MiB more on the stage area's for the unpacked forks outside data/.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "engine/fileops.h"
#include "engine/fileops/system_path.h"
#include "engine/handle/resolve.h"
#include "engine/txn/request/preflight.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace zu::txn {

namespace {

constexpr std::int64_t kReserve = 64 * 1024;
constexpr std::int64_t kStageReserve = 1024 * 1024;

struct file_system {
    std::string shown;       // its mount point as the system sees it, or a directory
    std::int64_t block = 1;  // f_frsize
    std::int64_t free = 0;   // bytes available to the caller (f_bavail)
    std::int64_t needed = 0; // bytes the request writes there
};

std::int64_t blocks_of(std::int64_t size, std::int64_t block) {
    return (std::max<std::int64_t>(size, 0) + block - 1) / block * block;
}

bool fill(int fd, file_system &fs) {
    struct statvfs sv {};
    if (::fstatvfs(fd, &sv) != 0) return false;
    fs.block = sv.f_frsize > 0 ? static_cast<std::int64_t>(sv.f_frsize) : 1;
    fs.free = static_cast<std::int64_t>(sv.f_bavail) * static_cast<std::int64_t>(sv.f_frsize);
    return true;
}

std::string parent_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

class space_table {
  public:
    // The file system a system path will be written on; nullptr when none can be found.
    file_system *of_system_path(const std::string &path) {
        std::string dir = parent_of(path);
        struct stat st {};
        while (zu::sys::stat_path(dir.c_str(), st) != 0 || !S_ISDIR(st.st_mode)) {
            if (dir == "/") return nullptr;
            dir = parent_of(dir);
        }
        auto it = by_dev_.find(st.st_dev);
        if (it != by_dev_.end()) return &it->second;
        zu::fops::anchor at;
        if (!zu::fops::system_anchor(dir, at)) return nullptr;
        const zu::unique_fd fd = zu::fops::open_in(at, dir, O_RDONLY | O_DIRECTORY);
        file_system fs;
        if (!fd || !fill(fd.get(), fs)) return nullptr;
        fs.shown = mount_point(dir, st.st_dev);
        fs.needed = kReserve;
        return &by_dev_.emplace(st.st_dev, fs).first->second;
    }

    // The file system of a real directory (the stage area).
    file_system *of_real_dir(const std::string &dir) {
        struct stat st {};
        const zu::unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd || ::fstat(fd.get(), &st) != 0) return nullptr;
        auto it = by_dev_.find(st.st_dev);
        if (it != by_dev_.end()) return &it->second;
        file_system fs;
        if (!fill(fd.get(), fs)) return nullptr;
        fs.shown = dir;
        fs.needed = kReserve;
        return &by_dev_.emplace(st.st_dev, fs).first->second;
    }

    // The first one without room, or nullptr.
    const file_system *short_one() const {
        for (const auto &[dev, fs] : by_dev_)
            if (fs.needed > fs.free) return &fs;
        return nullptr;
    }

  private:
    // The highest directory above dir on the same device, as the system's paths name it.
    static std::string mount_point(std::string dir, dev_t dev) {
        while (dir != "/") {
            const std::string up = parent_of(dir);
            struct stat st {};
            if (zu::sys::stat_path(up.c_str(), st) != 0 || st.st_dev != dev) break;
            dir = up;
        }
        return dir;
    }

    std::map<dev_t, file_system> by_dev_;
};

std::string pretty(std::int64_t bytes) {
    char buf[ZUF_PRETTY_SIZE_LEN];
    return zum_zuf_pretty_size(buf, static_cast<double>(bytes));
}

} // namespace

bool request_has_room(zum_handle *h, const char *fn, const std::vector<preflight_package> &pkgs) {
    (void)h;
    space_table table;
    file_system *stage = nullptr;
    std::int64_t largest_stage = 0;
    for (const preflight_package &p : pkgs) {
        if (!stage) stage = table.of_real_dir(parent_of(p.stage_file));
        const std::int64_t block = stage ? stage->block : 1;
        std::int64_t in_stage = 0;
        for (const auto &f : p.files) {
            if (file_system *fs = table.of_system_path(f.path))
                fs->needed += blocks_of(f.size, fs->block);
            in_stage += blocks_of(f.size, block);
        }
        for (const auto &f : p.replaced) in_stage += blocks_of(f.size, block);
        largest_stage = std::max(largest_stage, in_stage);
    }
    if (stage) stage->needed += largest_stage + kStageReserve;
    const file_system *fs = table.short_one();
    if (!fs) return true;
    zlog(LOG_LVL_ERROR,
         "%s: Refusing the request: it needs %s on the file system of %s, where %s are free; "
         "nothing of it was changed",
         fn, pretty(fs->needed).c_str(), fs->shown.c_str(), pretty(fs->free).c_str());
    return false;
}

} // namespace zu::txn
