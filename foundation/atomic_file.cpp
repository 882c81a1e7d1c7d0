// Replacing a file whole through a temporary file and a rename.
#include "foundation/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/io.h"

namespace zu {

namespace {

// Content is written to a hidden sibling file that open creates and commit renames over the
// target. A non-empty temp_ marks a file still to be removed: discard, which the destructor and
// each open run, unlinks it. The order is open, write to fd, commit, as write_file_atomic does in
// one call.
std::string dir_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// For /etc/a.conf, process 42 and salt 0x10001 this gives /etc/.a.conf.42.10001; sharing the
// target's directory lets rename replace it in one step.
std::string temp_name(const std::string &path, unsigned long salt) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char tail[32];
    std::snprintf(tail, sizeof tail, ".%d.%lx", static_cast<int>(::getpid()), salt);
    return dir + "." + base + tail;
}

} // namespace

atomic_file::~atomic_file() {
    discard();
}

int atomic_file::open(const std::string &path, mode_t mode) {
    discard();
    path_ = path;
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The shift leaves the low 16 bits to attempt, so names differ between tries even if the
        // random value repeats.
        std::string temp = temp_name(path, (static_cast<unsigned long>(rd()) << 16) ^ attempt);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              mode & 07777);
        if (fd >= 0) {
            fd_.reset(fd);
            temp_ = std::move(temp);
            // The creation mode went through the umask; the caller asked for this one.
            if (::fchmod(fd, mode & 07777) != 0) {
                const int err = errno;
                discard();
                return err;
            }
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int atomic_file::commit(bool durable) {
    if (!fd_ || temp_.empty()) return EBADF;
    int err = 0;
    if (durable && ::fsync(fd_.get()) != 0) err = errno;
    // The first error is kept, and a failed flush or close prevents the rename.
    if (!fd_.close() && !err) err = errno;
    if (!err && std::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
    if (err) {
        discard();
        return err;
    }
    // Cleared so that the destructor does not unlink the old name. An error from the directory
    // flush below arrives with the target already replaced.
    temp_.clear();
    return durable ? sync_parent_dir(path_) : 0;
}

void atomic_file::discard() {
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

int write_file_atomic(const std::string &path, std::string_view content, mode_t mode,
                      bool durable) {
    atomic_file f;
    if (int err = f.open(path, mode)) return err;
    if (!write_all(f.fd(), content)) return errno ? errno : EIO;
    return f.commit(durable);
}

int sync_parent_dir(const std::string &path) {
    unique_fd dir(::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errno;
    return ::fsync(dir.get()) == 0 ? 0 : errno;
}

} // namespace zu
