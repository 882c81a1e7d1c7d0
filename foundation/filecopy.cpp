// Whole-file copies, plain and with a backup of the file being replaced.
#include "foundation/filecopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/io.h"
#include "foundation/unique_fd.h"

namespace {

constexpr size_t copy_block = 1024;
constexpr mode_t perm_mask = 07777;

zu::unique_fd open_read(const char *path) {
    return zu::unique_fd(::open(path, O_RDONLY | O_CLOEXEC));
}

zu::unique_fd open_write(const char *path, int extra_flags = 0) {
    return zu::unique_fd(
        ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, 0666));
}

enum class copy_error { none, read, write };

// Copies everything from in to out in blocks; the count of bytes, or -1 with *err set.
long copy_fd(int in, int out, copy_error *err) {
    char block[copy_block];
    long total = 0;
    for (;;) {
        const ssize_t r = zu::read_all(in, block, sizeof block);
        if (r == 0) return total;
        if (r < 0) {
            *err = copy_error::read;
            return -1;
        }
        if (!zu::write_all(out, block, static_cast<size_t>(r))) {
            *err = copy_error::write;
            return -1;
        }
        total += r;
    }
}

// The permission bits the mode asks for, or -1 to leave them as created.
int wanted_perms(int mode, const struct stat &src) {
    if (mode == 1) return static_cast<int>(src.st_mode & perm_mask);
    if (mode > 1) return mode;
    return -1;
}

// Reports an I/O failure of a copy; errno still holds the reason.
void report_copy_error(copy_error err, const char *src, const char *dst) {
    if (err == copy_error::read)
        std::fprintf(stderr, "Failed to read %s: %s\n", src, std::strerror(errno));
    else
        std::fprintf(stderr, "Failed to write %s: %s\n", dst, std::strerror(errno));
}

// Copies the regular file at from to path to, which gets perms; -1 with a message on failure.
long backup_copy(const char *from, const char *to, mode_t perms) {
    zu::unique_fd in = open_read(from);
    if (!in) {
        std::fprintf(stderr, "Failed to open %s for reading: %s\n", from, std::strerror(errno));
        return -1;
    }
    zu::unique_fd out = open_write(to);
    if (!out) {
        std::fprintf(stderr, "Failed to open %s for writing: %s\n", to, std::strerror(errno));
        return -1;
    }
    copy_error err = copy_error::none;
    const long n = copy_fd(in.get(), out.get(), &err);
    if (n < 0) {
        report_copy_error(err, from, to);
        return -1;
    }
    if (::fchmod(out.get(), perms) != 0)
        std::fprintf(stderr, "Failed to set permission on %s: %s\n", to, std::strerror(errno));
    if (!out.close()) {
        report_copy_error(copy_error::write, from, to);
        return -1;
    }
    return n;
}

} // namespace

extern "C" {

long file_copy(const char *dst, const char *src, int mode, int /*unused1*/, int /*unused2*/) {
    if (!dst || !src) return -1;
    struct stat st;
    if (::stat(src, &st) != 0) return -1;
    zu::unique_fd in = open_read(src);
    if (!in) return -1;
    zu::unique_fd out = open_write(dst);
    if (!out) return -1;
    copy_error err = copy_error::none;
    const long n = copy_fd(in.get(), out.get(), &err);
    if (n < 0) return -1;
    const int perms = wanted_perms(mode, st);
    if (perms >= 0) (void)::fchmod(out.get(), static_cast<mode_t>(perms));
    if (!out.close()) return -1;
    return n;
}

long file_copy_back(const char *dst, const char *src, const char *backup, int mode) {
    if (!dst || !src) return -1;
    struct stat st;
    if (::stat(src, &st) != 0) {
        std::fprintf(stderr, "Failed to stat %s: %s\n", src, std::strerror(errno));
        return -1;
    }
    // Opened before the destination goes, so an unreadable source does not cost it.
    zu::unique_fd in = open_read(src);
    const int in_errno = errno;

    struct stat dst_st;
    const bool dst_exists = ::lstat(dst, &dst_st) == 0;
    if (dst_exists && !S_ISLNK(dst_st.st_mode)) {
        if (!S_ISREG(dst_st.st_mode)) {
            std::fprintf(stderr, "%s is not a regular file, refusing to remove it\n", dst);
            return -1;
        }
        if (backup && backup_copy(dst, backup, dst_st.st_mode & perm_mask) < 0) return -1;
    }
    if (!in) {
        std::fprintf(stderr, "Failed to open %s for reading: %s\n", src, std::strerror(in_errno));
        return -1;
    }
    // A running program or a hard link keeps the old inode; the new copy gets its own.
    if (dst_exists) (void)::unlink(dst);

    // O_NOFOLLOW: should a link reappear (or fail to go), it is not written through.
    zu::unique_fd out = open_write(dst, O_NOFOLLOW);
    if (!out) {
        std::fprintf(stderr, "Failed to open %s for writing: %s\n", dst, std::strerror(errno));
        return -1;
    }
    copy_error err = copy_error::none;
    const long n = copy_fd(in.get(), out.get(), &err);
    if (n < 0) {
        report_copy_error(err, src, dst);
        return -1;
    }
    const int perms = wanted_perms(mode, st);
    if (perms >= 0 && ::fchmod(out.get(), static_cast<mode_t>(perms)) != 0)
        std::fprintf(stderr, "Failed to set permission on %s: %s\n", dst, std::strerror(errno));
    if (!out.close()) {
        report_copy_error(copy_error::write, src, dst);
        return -1;
    }
    return n;
}

} // extern "C"
