// Copies that put a file in place, saving what they replace into a backup area whose
// index.txt the rollback reads.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/fileops/backup_link.h"
#include "engine/fileops/internal.h"
#include "engine/fileops/place_written.h"
#include "engine/fileops/temp_names.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

using zu::fops::anchor;
using zu::fops::err_text;
using zu::fops::location;
using zu::fops::unique_fd;

constexpr mode_t perm_bits = 07777;
constexpr int write_flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// The directory that holds a destination and its name in there. A system path is resolved
// inside the system root; a real path (the stage area, the inventory) is reached without
// following any link below the system root.
struct place {
    unique_fd held;
    int dir = AT_FDCWD;
    std::string name;
};

void make_parent(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    std::string dir = path.substr(0, slash);
    zum_zuf_mkdir(dir.data(), 0755);
}

// 0 or errno.
int find_place(const char *path, bool sys, bool mkdirs, place &out) {
    if (!sys) {
        if (mkdirs) make_parent(path);
        location loc;
        if (int err = zu::fops::locate_real(path, loc)) return err;
        out.held = std::move(loc.dir);
        out.dir = out.held.get();
        out.name = std::move(loc.leaf);
        return 0;
    }
    anchor at;
    if (!zu::fops::system_anchor(path, at)) return errno;
    location loc;
    if (int err = zu::fops::locate(at, path, mkdirs, loc)) return err;
    out.held = std::move(loc.dir);
    out.dir = out.held.get();
    out.name = std::move(loc.leaf);
    return 0;
}

// A file being written for a destination: unnamed until it is complete (O_TMPFILE), so
// that nobody can open it, or put a name or a link in its way, before it is in place.
// Where the file system has no unnamed files it gets a name of its own, made with O_EXCL.
struct new_file {
    unique_fd fd;
    std::string temp; // "" while unnamed
};

// Attempts at putting the file in place while others keep putting names in its way.
constexpr int place_attempts = 16;

int create_new(int dir, new_file &out) {
    out.fd.reset(openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (out.fd) return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    for (int attempt = 0; attempt < place_attempts; ++attempt) {
        std::string name = zu::fops::temp_name(attempt);
        out.fd.reset(openat(dir, name.c_str(), write_flags | O_EXCL, 0666));
        if (out.fd) {
            out.temp = std::move(name);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Links the unnamed file f to name in dir; 0 or errno (EEXIST when the name is taken).
int link_unnamed(const new_file &f, int dir, const std::string &name) {
    const std::string self = "/proc/self/fd/" + std::to_string(f.fd.get());
    if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc, a privileged process may name the descriptor itself.
    if (errno == ENOENT && linkat(f.fd.get(), "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

// Gives the complete file its name in dir. A name that appeared there meanwhile (someone
// who can write the directory put it there) is never opened nor followed: the file gets a
// name of its own first, which then replaces it in one rename. 0 or errno.
int put_in_place(new_file &f, int dir, const std::string &name) {
    if (f.temp.empty()) {
        const int err = link_unnamed(f, dir, name);
        if (err != EEXIST) return err;
        for (int attempt = 0; attempt < place_attempts && f.temp.empty(); ++attempt) {
            std::string temp = zu::fops::temp_name(attempt);
            const int link_err = link_unnamed(f, dir, temp);
            if (link_err == 0)
                f.temp = std::move(temp);
            else if (link_err != EEXIST)
                return link_err;
        }
        if (f.temp.empty()) return EEXIST;
        // The file there may be a linked backup, whose mode must stay; it never has set-ID
        // bits (such files are copied), so this changes nothing in it.
        zu::fops::drop_set_id(dir, name.c_str(), name.c_str());
    }
    if (renameat(dir, f.temp.c_str(), dir, name.c_str()) != 0) return errno;
    f.temp.clear();
    return 0;
}

// Drops a file that did not get into place.
void discard_new(new_file &f, int dir) {
    if (!f.temp.empty()) unlinkat(dir, f.temp.c_str(), 0);
    f.temp.clear();
    f.fd.reset();
}

unique_fd open_source(const char *src, bool sys) {
    if (!sys) return unique_fd(open(src, read_flags));
    anchor at;
    if (!zu::fops::system_anchor(src, at)) return unique_fd();
    return zu::fops::open_file_in(at, src);
}

bool stat_source(const char *src, bool sys, struct stat &st) {
    if (!sys) return stat(src, &st) == 0;
    anchor at;
    if (!zu::fops::system_anchor(src, at)) return false;
    unique_fd fd = zu::fops::open_in(at, src, O_PATH);
    return fd && fstat(fd.get(), &st) == 0;
}

int not_regular_errno(const struct stat &st) {
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

// The copy of in into out, logged as the system logs it; false after the message.
bool copy_logged(int in, int out, const std::string &from, const std::string &to, int64_t &count) {
    bool read_failed = false;
    count = zu::fops::copy_data(in, out, read_failed);
    if (count >= 0) return true;
    int err = errno;
    if (read_failed)
        zlog(LOG_LVL_ERROR, "Failed to read %s: %s\n", from.c_str(), err_text(err).c_str());
    else
        zlog(LOG_LVL_ERROR, "Failed to write %s: %s\n", to.c_str(), err_text(err).c_str());
    return false;
}

bool append_index(const std::string &base, const char *dst) {
    std::string index = base + "/index.txt";
    unique_fd fd(open(index.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for writing: %s\n", index.c_str(),
             err_text(errno).c_str());
        return false;
    }
    std::string line = std::string(dst) + "\n";
    // One write per line: a short write would leave a path the rollback cannot use.
    ssize_t n = write(fd.get(), line.data(), line.size());
    if (n != static_cast<ssize_t>(line.size()) || !fd.close()) {
        zlog(LOG_LVL_ERROR, "Failed to write %s: %s\n", index.c_str(),
             err_text(n < 0 ? errno : EIO).c_str());
        return false;
    }
    return true;
}

// Saves the regular file dst (at p) to base + dst and records it in base/index.txt; linked
// tells whether the backup is dst itself, still in place.
bool back_up(const char *dst, const place &p, const struct stat &dst_st, const char *base,
             bool &linked) {
    std::string bpath = std::string(base) + (dst[0] == '/' ? "" : "/") + dst;
    zlog(LOG_LVL_DEBUG, "Backing up %s to %s\n", dst, bpath.c_str());
    // The rollback finds a backup again at base + dst, which must not climb out of base.
    if (zu::fops::has_dotdot(dst)) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for writing: %s\n", bpath.c_str(),
             err_text(EINVAL).c_str());
        return false;
    }
    // On the same file system the backup is the file itself, under a second name: it stays
    // in place until the new file replaces it in one rename.
    linked = zu::fops::keep_in_backup(p.dir, p.name, dst_st, dst, base) == zu::fops::kept::linked;
    if (linked) return true;
    unique_fd in(openat(p.dir, p.name.c_str(), read_flags | O_NOFOLLOW));
    if (!in) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for reading: %s\n", dst, err_text(errno).c_str());
        return false;
    }
    // The backup stays inside base whatever dst spells: its ".." stop at base.
    std::string base_dir = base;
    zum_zuf_mkdir(base_dir.data(), 0755);
    anchor at;
    at.how = zu::fops::confine::in_root;
    at.dir.reset(open(base, O_PATH | O_DIRECTORY | O_CLOEXEC));
    location loc;
    int err = at.dir ? zu::fops::locate(at, dst, true, loc) : errno;
    unique_fd out;
    if (!err) {
        // A fresh file: an older backup of the same path may be a link to a system file.
        unlinkat(loc.dir.get(), loc.leaf.c_str(), 0);
        out.reset(openat(loc.dir.get(), loc.leaf.c_str(), write_flags, 0666));
        if (!out) err = errno;
    }
    if (err) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for writing: %s\n", bpath.c_str(),
             err_text(err).c_str());
        return false;
    }
    int64_t count = 0;
    bool ok = copy_logged(in.get(), out.get(), dst, bpath, count);
    if (ok) {
        zlog(LOG_LVL_DEBUG, "Wrote %lld bytes to %s\n", static_cast<long long>(count),
             bpath.c_str());
        if (fchmod(out.get(), dst_st.st_mode & perm_bits) != 0)
            zlog(LOG_LVL_WARNING, "Failed to set permission on %s: %s\n", bpath.c_str(),
                 err_text(errno).c_str());
        if (!out.close()) {
            zlog(LOG_LVL_ERROR, "Failed to write %s: %s\n", bpath.c_str(), err_text(errno).c_str());
            ok = false;
        }
    }
    if (!ok) {
        unlinkat(loc.dir.get(), loc.leaf.c_str(), 0);
        return false;
    }
    return append_index(base, dst);
}

int64_t copy_file(const char *dst, const char *src, const char *base, int mode, int flags) {
    if (!dst || !src || !*dst) return -1;
    const bool dst_sys = flags & ZUF_DST_SYS;
    const bool src_sys = flags & ZUF_SRC_SYS;
    if (base)
        zlog(LOG_LVL_DEBUG, "zum_zuf_copy: backup base is %s, will backup target", base);
    else
        zlog(LOG_LVL_DEBUG, "zum_zuf_copy: backup base is NULL, will not backup target");

    struct stat src_st;
    if (!stat_source(src, src_sys, src_st)) {
        zlog(LOG_LVL_ERROR, "Failed to stat %s: %s\n", src, err_text(errno).c_str());
        return -1;
    }
    // Reading a pipe or a device would hang or never end; refuse before touching dst.
    if (!S_ISREG(src_st.st_mode)) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for reading: %s\n", src,
             err_text(not_regular_errno(src_st)).c_str());
        return -1;
    }

    zlog(LOG_LVL_DEBUG, "zum_zuf_copy: checking existence of %s", dst);
    place p;
    struct stat dst_st;
    const bool located = find_place(dst, dst_sys, false, p) == 0;
    bool exists = located && fstatat(p.dir, p.name.c_str(), &dst_st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists) {
        zlog(LOG_LVL_DEBUG, "zum_zuf_copy: %s does not exist, no backup necessary", dst);
    } else {
        zlog(LOG_LVL_DEBUG, "zum_zuf_copy: %s exists", dst);
        bool linked = false;
        if (S_ISLNK(dst_st.st_mode)) {
            zlog(LOG_LVL_INFO, "Removing existing symbolic link %s", dst);
        } else if (S_ISREG(dst_st.st_mode)) {
            if (base && !back_up(dst, p, dst_st, base, linked)) return -1;
        } else {
            zlog(LOG_LVL_ERROR, "%s is not a regular file, refusing to remove it", dst);
            return -1;
        }
        if (!linked) {
            zu::fops::drop_set_id(p.dir, p.name.c_str(), dst);
            unlinkat(p.dir, p.name.c_str(), 0);
        }
    }
    zlog(LOG_LVL_DEBUG, "Copying %s to %s\n", src, dst);

    unique_fd in = open_source(src, src_sys);
    struct stat in_st;
    if (in && fstat(in.get(), &in_st) == 0 && !S_ISREG(in_st.st_mode)) {
        in.reset();
        errno = not_regular_errno(in_st);
    }
    if (!in) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for reading: %s\n", src, err_text(errno).c_str());
        return -1;
    }
    // A directory found above is still the one to write in; only a missing one is made.
    place target;
    int err = 0;
    if (located)
        target = std::move(p);
    else
        err = find_place(dst, dst_sys, true, target);
    if (!err && dst_sys) zu::fops::warn_if_others_write(target.dir, dst);
    new_file out;
    if (!err) err = create_new(target.dir, out);
    if (err) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for writing: %s\n", dst, err_text(err).c_str());
        return -1;
    }
    int64_t count = 0;
    bool ok = copy_logged(in.get(), out.fd.get(), src, dst, count);
    if (ok) {
        zlog(LOG_LVL_DEBUG, "Wrote %lld bytes to %s\n", static_cast<long long>(count), dst);
        mode_t bits = mode == 1 ? (in_st.st_mode & perm_bits) : static_cast<mode_t>(mode);
        if (mode >= 1 && fchmod(out.fd.get(), bits & perm_bits) != 0)
            zlog(LOG_LVL_WARNING, "Failed to set permission on %s: %s\n", dst,
                 err_text(errno).c_str());
        if (int place_err = put_in_place(out, target.dir, target.name)) {
            zlog(LOG_LVL_ERROR, "Failed to open %s for writing: %s\n", dst,
                 err_text(place_err).c_str());
            ok = false;
        } else if (!out.fd.close()) {
            zlog(LOG_LVL_ERROR, "Failed to write %s: %s\n", dst, err_text(errno).c_str());
            // A half-written file must not pass for the package's one.
            unlinkat(target.dir, target.name.c_str(), 0);
            ok = false;
        }
    }
    if (!ok) {
        discard_new(out, target.dir);
        return -1;
    }
    return count;
}

int64_t place_file(const char *dst, const std::string &temp, const char *base, const char *shown) {
    if (!dst || !*dst) return -1;
    if (base) zlog(LOG_LVL_DEBUG, "zum_zuf_copy: backup base is %s, will backup target", base);
    place p;
    if (int err = find_place(dst, true, false, p)) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for writing: %s\n", dst, err_text(err).c_str());
        return -1;
    }
    struct stat new_st;
    int new_err = fstatat(p.dir, temp.c_str(), &new_st, AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
    if (!new_err && !S_ISREG(new_st.st_mode)) new_err = not_regular_errno(new_st);
    if (new_err) {
        zlog(LOG_LVL_ERROR, "Failed to stat %s: %s\n", shown, err_text(new_err).c_str());
        return -1;
    }
    zlog(LOG_LVL_DEBUG, "zum_zuf_copy: checking existence of %s", dst);
    struct stat dst_st;
    if (fstatat(p.dir, p.name.c_str(), &dst_st, AT_SYMLINK_NOFOLLOW) != 0) {
        zlog(LOG_LVL_DEBUG, "zum_zuf_copy: %s does not exist, no backup necessary", dst);
    } else {
        zlog(LOG_LVL_DEBUG, "zum_zuf_copy: %s exists", dst);
        bool linked = false;
        if (S_ISLNK(dst_st.st_mode)) {
            zlog(LOG_LVL_INFO, "Removing existing symbolic link %s", dst);
        } else if (S_ISREG(dst_st.st_mode)) {
            if (base && !back_up(dst, p, dst_st, base, linked)) return -1;
        } else {
            zlog(LOG_LVL_ERROR, "%s is not a regular file, refusing to remove it", dst);
            return -1;
        }
        // What stays in place until the rename must not keep set-ID bits for a link that
        // someone made to it; a linked backup never has them.
        if (!linked) zu::fops::drop_set_id(p.dir, p.name.c_str(), dst);
    }
    zlog(LOG_LVL_DEBUG, "Copying %s to %s\n", shown, dst);
    zu::fops::warn_if_others_write(p.dir, dst);
    if (renameat(p.dir, temp.c_str(), p.dir, p.name.c_str()) != 0) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for writing: %s\n", dst, err_text(errno).c_str());
        return -1;
    }
    zlog(LOG_LVL_DEBUG, "Wrote %lld bytes to %s\n", static_cast<long long>(new_st.st_size), dst);
    return new_st.st_size;
}

} // namespace

int64_t zu::fops::place_written(const char *dst, const std::string &temp, const char *base,
                                const char *shown) {
    return zu::c_boundary(int64_t{-1}, [&] { return place_file(dst, temp, base, shown); });
}

extern "C" {

int64_t zum_zuf_copy_ex(const char *dst, const char *src, const char *base, int mode, int flags) {
    return zu::c_boundary(-1, [&] { return copy_file(dst, src, base, mode, flags); });
}

int zum_zuf_copy(const char *dst, const char *src, const char *base, int mode) {
    int64_t count = zum_zuf_copy_ex(dst, src, base, mode, ZUF_DST_SYS);
    return count > ZUF_COPY_COUNT_MAX ? ZUF_COPY_COUNT_MAX : static_cast<int>(count);
}

} // extern "C"
