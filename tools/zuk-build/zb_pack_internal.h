// The pieces of the package builder: the payload archive and the walk of a fork.
#ifndef ZUKBUILD_ZB_PACK_INTERNAL_H
#define ZUKBUILD_ZB_PACK_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <archive.h>
#include <sys/stat.h>

#include "foundation/archive_handles.h"
#include "foundation/unique_fd.h"

namespace zb::detail {

using fd_owner = zu::unique_fd;

// The gzip'd cpio (newc) payload being written to a file descriptor. Entries carry no
// owner and each its own inode number, so no two are ever taken for hard links.
class payload {
  public:
    explicit payload(int fd);
    void directory(const std::string &path, const struct stat &st);
    // A regular file whose content is read from fd (opened on it, status st).
    void file(const std::string &path, const struct stat &st, int fd);
    // A regular file of the given content, written now.
    void text(const std::string &path, std::string_view content, mode_t perm);
    void symlink(const std::string &path, const struct stat &st, const std::string &target);
    // Ends the archive; the payload is complete only after this.
    void close();
    std::size_t entries() const { return entries_; }

  private:
    void header(struct archive_entry *entry, const std::string &path);
    [[noreturn]] void fail(const std::string &what);

    zu::archive_writer a_;
    std::size_t entries_ = 0;
    std::int64_t next_ino_ = 1;
};

// Adds the fork directory (open as fork_fd, archive name fork) and everything under it to
// p, sorted by name; skip_top names an entry at the fork's top level that is left out
// (nullptr for none). Returns the bytes of the regular files added.
std::uint64_t add_tree(payload &p, int fork_fd, const std::string &fork, const char *skip_top);

} // namespace zb::detail

#endif
