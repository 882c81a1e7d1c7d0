// Shared by the file-operation tests: a log that records every level into a file, a system
// root and a working directory that are put back whatever the test does.
#ifndef ZUM_TESTS_ENGINE_FILEOPS_SUPPORT_H
#define ZUM_TESTS_ENGINE_FILEOPS_SUPPORT_H

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paths.h"
#include "foundation/log.h"
#include "support/tmpdir.h"

// Its own namespace: other suites of the same executable have helpers of the same names.
namespace fopstest {

using zumtest::read_file;
using zumtest::TmpDir;

// The process log for one test, written to a file at every level and nowhere else.
class captured_log {
  public:
    captured_log() : path_(dir_.file("test.log")) {
        llog = log_init(path_.c_str(), 15, 0, 0, nullptr);
        llog->syslog_mask = 0;
        llog->stderr_mask = 0;
        llog->file_mask = 15;
    }
    ~captured_log() { log_free(llog); }
    captured_log(const captured_log &) = delete;
    captured_log &operator=(const captured_log &) = delete;

    // "[LEVEL] message" for every message logged so far, without time stamps; empty lines
    // (from messages that end in a newline) are left out.
    std::vector<std::string> lines() const {
        std::istringstream in(read_file(path_));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line.find("[INIT]") != std::string::npos) continue;
            std::size_t bracket = line.find(" [");
            out.push_back(bracket == std::string::npos ? "?" + line : line.substr(bracket + 1));
        }
        return out;
    }
    bool has(const std::string &level, const std::string &text) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), "[" + level + "] " + text) != all.end();
    }
    int count(const std::string &level) const {
        auto all = lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string &l) {
            return l.rfind("[" + level + "] ", 0) == 0;
        }));
    }
    std::string dump() const {
        std::string out;
        for (const auto &l : lines()) out += l + "\n";
        return out;
    }

  private:
    TmpDir dir_;
    std::string path_;
};

class sysroot_guard {
  public:
    explicit sysroot_guard(const std::string &root) { zum_set_sysroot(root.c_str()); }
    ~sysroot_guard() { zum_set_sysroot(nullptr); }
    sysroot_guard(const sysroot_guard &) = delete;
    sysroot_guard &operator=(const sysroot_guard &) = delete;
};

class cwd_guard {
  public:
    explicit cwd_guard(const std::filesystem::path &to) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~cwd_guard() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    cwd_guard(const cwd_guard &) = delete;
    cwd_guard &operator=(const cwd_guard &) = delete;

  private:
    std::filesystem::path old_;
};

class umask_guard {
  public:
    explicit umask_guard(mode_t m) : old_(umask(m)) {}
    ~umask_guard() { umask(old_); }
    umask_guard(const umask_guard &) = delete;
    umask_guard &operator=(const umask_guard &) = delete;

  private:
    mode_t old_;
};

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
