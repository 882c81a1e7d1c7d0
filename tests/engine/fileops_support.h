// Shared by the file-operation tests: immutable files, modes, and listings of trees.
#ifndef ZUM_TESTS_ENGINE_FILEOPS_SUPPORT_H
#define ZUM_TESTS_ENGINE_FILEOPS_SUPPORT_H

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: other suites of the same executable have helpers of the same names.
namespace fopstest {

// Makes a file immutable for as long as the object lives, where the file system and the
// process's rights allow it.
class immutable_flag {
  public:
    explicit immutable_flag(std::string path) : path_(std::move(path)) {}
    ~immutable_flag() {
        if (set_) change(false);
    }
    immutable_flag(const immutable_flag &) = delete;
    immutable_flag &operator=(const immutable_flag &) = delete;
    bool set() { return set_ = change(true); }

  private:
    bool change(bool on) {
        int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
    std::string path_;
    bool set_ = false;
};

inline mode_t perm_of(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
    return st.st_mode & 07777;
}

inline bool is_symlink(const std::string &path) {
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path));
}

inline bool exists_nofollow(const std::string &path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Every path under dir, relative to it, sorted: a tree's fingerprint for "nothing changed".
inline std::vector<std::string> tree_listing(const std::filesystem::path &dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.push_back(std::filesystem::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace fopstest

#endif
