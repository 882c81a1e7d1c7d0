// The payload of a package: forks walked without following any symbolic link, written as
// a gzip'd cpio archive in the newc variant.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/archive_handles.h"
#include "foundation/io.h"
#include "tools/zuk-build/zb_keys.h"
#include "tools/zuk-build/zb_pack_internal.h"

namespace zb::detail {

namespace {

// Packs a directory tree into one gzip'd cpio stream and stops with an exception at the first
// thing it cannot store faithfully. The walk goes from already open directory descriptors,
// examines each name without following links, and hands directories, file contents and link
// targets to the archive writer. Each writer method builds an entry, sends its header, then its
// data if it has some, so a header's size must match the bytes that follow. The inode counter and
// the entry count run through the whole archive, and closing it comes last.
constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void fail_errno(const std::string &what) {
    throw error(what + ": " + std::strerror(errno));
}

// Masking with 07777 lets callers pass a whole st_mode: 0100644 becomes 0644, with the set-id and
// sticky bits kept. Owner and group are forced to 0, and a regular file's link count is 1 even if
// the file has several names on disk.
zu::archive_entry_ptr new_entry(const std::string &path, mode_t type, mode_t perm) {
    zu::archive_entry_ptr e(archive_entry_new());
    if (!e) throw error("out of memory");
    archive_entry_copy_pathname(e.get(), path.c_str());
    archive_entry_set_filetype(e.get(), type);
    archive_entry_set_perm(e.get(), perm & 07777);
    archive_entry_set_uid(e.get(), 0);
    archive_entry_set_gid(e.get(), 0);
    archive_entry_set_nlink(e.get(), type == AE_IFDIR ? 2 : 1);
    return e;
}

void set_time(archive_entry *e, const struct stat &st) {
    archive_entry_set_mtime(e, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Names of a directory's entries, sorted, so that the same tree gives the same payload.
std::vector<std::string> sorted_names(int dir_fd, const std::string &shown) {
    // Opening "." gives a descriptor with its own read position, and the directory stream can own
    // and close it while dir_fd stays with the caller.
    const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail_errno("cannot open " + shown);
    zu::unique_dir d(fdopendir(fd));
    if (!d) {
        ::close(fd);
        fail_errno("cannot read " + shown);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before every call because storing a name may change it.
    errno = 0;
    while (const dirent *e = readdir(d.get())) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    if (errno != 0) fail_errno("cannot read " + shown);
    std::sort(names.begin(), names.end());
    return names;
}

std::string link_target(int dir_fd, const std::string &name, const std::string &shown,
                        const struct stat &st) {
    // One byte more than the reported length makes a longer target visible. For st_size 5 the
    // buffer is 6: a result of 5 is complete, while 6 fills the buffer, may be cut short, and is
    // refused. readlinkat writes no terminator, so the string is resized to the count returned.
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = readlinkat(dir_fd, name.c_str(), target.data(), target.size());
    if (n < 0) fail_errno("cannot read the symbolic link " + shown);
    if (static_cast<std::size_t>(n) >= target.size())
        throw error(shown + " changed while it was being packed");
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// Walks the directory open as dir_fd whose archive name is path.
std::uint64_t walk(payload &p, int dir_fd, const std::string &path, const char *skip_top) {
    std::uint64_t bytes = 0;
    for (const std::string &name : sorted_names(dir_fd, path)) {
        if (skip_top && name == skip_top) continue;
        const std::string child = path + "/" + name;
        // A name with a line feed could not be written in a hash list.
        if (name.find('\n') != std::string::npos)
            throw error("the name of " + child + " holds a line feed");
        struct stat st;
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            fail_errno("cannot examine " + child);
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the directory has been replaced by a symbolic link
            // since it was examined. The descriptor stays open during the recursion, so a deep
            // tree holds one per level.
            fd_owner sub(
                openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) fail_errno("cannot open " + child);
            // The directory's entry precedes its contents, so an extractor can create it before
            // what lies inside.
            p.directory(child, st);
            // Passing nullptr limits skip_top to the first level: a deeper entry of the same name
            // is packed.
            bytes += walk(p, sub.get(), child, nullptr);
        } else if (S_ISREG(st.st_mode)) {
            // O_NONBLOCK keeps the open from hanging should a FIFO have taken the file's place;
            // the type check on the opened descriptor then rejects it.
            fd_owner in(
                openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat now;
            if (!in || fstat(in.get(), &now) != 0) fail_errno("cannot open " + child);
            if (!S_ISREG(now.st_mode) || now.st_ino != st.st_ino)
                throw error(child + " changed while it was being packed");
            // The status taken from the open descriptor is used, not the earlier one, so that
            // size, mode and time describe the file actually being read.
            p.file(child, now, in.get());
            bytes += static_cast<std::uint64_t>(now.st_size);
        } else if (S_ISLNK(st.st_mode)) {
            p.symlink(child, st, link_target(dir_fd, name, child, st));
        } else {
            throw error(child + " is a device node, FIFO or socket, which a package cannot hold");
        }
    }
    return bytes;
}

} // namespace

// Filter and format must be set before the archive is opened on fd, since opening starts the
// output.
payload::payload(int fd) : a_(archive_write_new()) {
    if (!a_) throw error("out of memory");
    if (archive_write_add_filter_gzip(a_.get()) != ARCHIVE_OK ||
        archive_write_set_format_cpio_newc(a_.get()) != ARCHIVE_OK ||
        // No padding after the compressed stream: the payload ends with the archive.
        archive_write_set_bytes_in_last_block(a_.get(), 1) != ARCHIVE_OK ||
        archive_write_open_fd(a_.get(), fd) != ARCHIVE_OK)
        fail("cannot start the payload");
}

void payload::fail(const std::string &what) {
    const char *why = archive_error_string(a_.get());
    throw error(what + ": " + (why ? why : "unknown error"));
}

void payload::header(archive_entry *entry, const std::string &path) {
    archive_entry_set_ino64(entry, next_ino_++);
    // Warnings are accepted here; only results worse than ARCHIVE_WARN stop the build. The entry
    // is counted after its header has been written.
    if (archive_write_header(a_.get(), entry) < ARCHIVE_WARN) fail("cannot add " + path);
    ++entries_;
}

void payload::directory(const std::string &path, const struct stat &st) {
    zu::archive_entry_ptr e = new_entry(path, AE_IFDIR, st.st_mode);
    set_time(e.get(), st);
    archive_entry_set_size(e.get(), 0);
    header(e.get(), path);
}

void payload::file(const std::string &path, const struct stat &st, int fd) {
    zu::archive_entry_ptr e = new_entry(path, AE_IFREG, st.st_mode);
    set_time(e.get(), st);
    archive_entry_set_size(e.get(), st.st_size);
    header(e.get(), path);
    std::vector<char> buf(kChunk);
    std::int64_t left = st.st_size;
    while (left > 0) {
        // Asking for a full buffer even near the end helps to notice growth: with 10 bytes left, a
        // read of 11 is an error, as is an early end of file. Writing either would break the size
        // already promised in the header.
        const ssize_t n = zu::read_all(fd, buf.data(), buf.size());
        if (n < 0) fail_errno("cannot read " + path);
        if (n == 0 || n > left) throw error(path + " changed while it was being packed");
        if (archive_write_data(a_.get(), buf.data(), static_cast<std::size_t>(n)) != n)
            fail("cannot add " + path);
        left -= n;
    }
}

void payload::text(const std::string &path, std::string_view content, mode_t perm) {
    zu::archive_entry_ptr e = new_entry(path, AE_IFREG, perm);
    // The time is that of the build, unlike tree entries, which keep the time found on disk.
    archive_entry_set_mtime(e.get(), std::time(nullptr), 0);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(content.size()));
    header(e.get(), path);
    if (!content.empty() && archive_write_data(a_.get(), content.data(), content.size()) !=
                                static_cast<la_ssize_t>(content.size()))
        fail("cannot add " + path);
}

void payload::symlink(const std::string &path, const struct stat &st, const std::string &target) {
    zu::archive_entry_ptr e = new_entry(path, AE_IFLNK, 0777);
    set_time(e.get(), st);
    archive_entry_copy_symlink(e.get(), target.c_str());
    // The target is not counted as file data here; libarchive writes it as the body of the link's
    // entry.
    archive_entry_set_size(e.get(), 0);
    header(e.get(), path);
}

void payload::close() {
    // Closing writes the cpio trailer and flushes the compressor, so errors held back until now
    // surface here, and even a warning counts as failure.
    if (archive_write_close(a_.get()) != ARCHIVE_OK) fail("cannot finish the payload");
}

std::uint64_t add_tree(payload &p, int fork_fd, const std::string &fork, const char *skip_top) {
    struct stat st;
    if (fstat(fork_fd, &st) != 0) fail_errno("cannot examine " + fork);
    // The walk covers only what is inside a directory, so the fork's own entry is added first.
    p.directory(fork, st);
    return walk(p, fork_fd, fork, skip_top);
}

} // namespace zb::detail
