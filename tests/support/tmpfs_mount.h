// A tmpfs mounted on a directory for the life of the object, so that the files below it lie
// on a file system of their own: their backups cannot be links into the stage area and are
// copied. Mounting needs the privilege to mount; a test without it is skipped.
#ifndef ZUM_TESTS_SUPPORT_TMPFS_MOUNT_H
#define ZUM_TESTS_SUPPORT_TMPFS_MOUNT_H

#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace zumtest {

class tmpfs_mount {
  public:
    explicit tmpfs_mount(const std::string &dir, const char *options = "size=16m,mode=0755") {
        std::filesystem::create_directories(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0)
            dir_ = dir;
        else
            error_ = errno;
    }
    ~tmpfs_mount() {
        if (!dir_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    tmpfs_mount(const tmpfs_mount &) = delete;
    tmpfs_mount &operator=(const tmpfs_mount &) = delete;

    bool mounted() const { return !dir_.empty(); }
    // errno of the refused mount.
    int error() const { return error_; }

  private:
    std::string dir_;
    int error_ = 0;
};

} // namespace zumtest

#endif
