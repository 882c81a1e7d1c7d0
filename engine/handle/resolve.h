// Path resolution inside a directory tree, one component at a time on descriptors, so that
// a symbolic link planted in a package or in the system root can never carry a write, a
// mode change or a read out of that tree; and the inventory's paths, reached from the
// system root without following any link at all.
#ifndef ZUM_ENGINE_HANDLE_RESOLVE_H
#define ZUM_ENGINE_HANDLE_RESOLVE_H

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "foundation/unique_fd.h"

namespace zu::fops {

using zu::unique_fd;

// How a walk treats an attempt to climb above its anchor directory: in_root stops there,
// as a chroot does ("/.." is "/", an absolute link starts again at the anchor); beneath
// fails with EXDEV.
enum class confine { in_root, beneath };

// Which symbolic links a walk follows. trusted: those owned by root, by this process's user
// or by the owner of the anchor directory; a link that any other user made (in a directory
// others may write) fails the walk with EACCES, as the kernel's protected links do. none:
// no link at all (ELOOP).
enum class links { trusted, none };

// A directory and the name of one entry in it; the name is "." when the path named the
// directory itself.
struct location {
    unique_fd dir;
    std::string leaf;
};

// Where a path is resolved from, and how.
struct anchor {
    unique_fd dir;
    confine how = confine::beneath;
    links follow = links::trusted;
    bool system = false; // the system root, for an absolute system path (dir_cache.h)
};

// A directory reached from an anchor with every directory between them, so that ".."
// climbs back the way the walk came and stops at (or fails above) the anchor, fds[0].
struct dir_chain {
    std::vector<unique_fd> fds;
    confine how = confine::beneath;
    links follow = links::trusted;
    uid_t owner = 0; // of the anchor directory
    int top() const { return fds.back().get(); }
};

// What one walk from a chain reached: the first kept directories of the chain, then those
// added, and the last component when it was not resolved ("." when none is left).
struct walk_result {
    std::size_t kept = 0;
    std::vector<unique_fd> added;
    std::string leaf;
    int top(const dir_chain &from) const {
        return added.empty() ? from.fds[kept - 1].get() : added.back().get();
    }
};

// A chain holding the anchor alone. false with errno on failure.
bool chain_from(const anchor &at, dir_chain &out);
// Resolves path from the chain's last directory, following symbolic links without ever
// leaving the anchor. mkdirs: missing directories on the way are made with 0755.
// follow_last: the last component is resolved too (a directory goes into the result,
// another object stays as leaf); otherwise it is left unresolved as leaf. 0 or errno.
int walk(const dir_chain &from, std::string_view path, bool mkdirs, bool follow_last,
         walk_result &out);
// Makes chain the directory a walk reached.
void commit(dir_chain &chain, walk_result &&r);

// The anchor of a path given in a system-path position: the system root (in_root) for an
// absolute path, the current directory (beneath) for a relative one. errno on failure.
bool system_anchor(std::string_view path, anchor &out);
// Resolves every component of path but the last inside the anchor. 0 or errno.
int locate(const anchor &at, std::string_view path, bool mkdirs, location &out);

// Resolves all of path inside the anchor and opens it with flags (O_NOFOLLOW and O_CLOEXEC
// are added). -1 with errno on failure.
unique_fd open_in(const anchor &at, std::string_view path, int flags);
// open_in for reading a regular file: anything else is refused (EISDIR, EINVAL) before it
// is opened, so that no device is ever opened and no pipe waited on.
unique_fd open_file_in(const anchor &at, std::string_view path);

// Opens rel below the directory dir with flags (O_NOFOLLOW and O_CLOEXEC added; mode for
// O_CREAT) when no component of it is a link and none climbs above dir: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else the walk above.
// -1 with errno (ELOOP for a link, EXDEV for a climb).
unique_fd open_beneath(int dir, std::string_view rel, int flags, mode_t mode = 0);
// The walk open_beneath falls back on where the kernel has no openat2 (ENOSYS).
unique_fd open_beneath_by_walk(int dir, std::string_view rel, int flags, mode_t mode = 0);

// A real path split at the system root: the root directory (or "/" without a root, or
// the current directory for a relative path) and the part below it. Every inventory path
// is reached through this, so that a link planted anywhere under the root is never
// followed. false with errno when the root cannot be opened.
bool split_real(std::string_view path, unique_fd &base, std::string &rest);
// open_beneath for a real path, below its system root.
unique_fd open_real(std::string_view path, int flags, mode_t mode = 0);
// The directory holding a real path, reached without following a link below the system
// root, and the last name of the path. 0 or errno.
int locate_real(std::string_view path, location &out);
// Removes the real path (not a directory), reached as locate_real reaches it. 0 or errno.
int unlink_real(std::string_view path);

} // namespace zu::fops

#endif
