// What the file operations share: descriptor ownership, resolution of paths inside a tree
// without ever leaving it, the data copier and the bounded line reader of the lists.
#ifndef ZUM_ENGINE_FILEOPS_INTERNAL_H
#define ZUM_ENGINE_FILEOPS_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "foundation/handles.h"
#include "foundation/unique_fd.h"

namespace zu::fops {

using zu::unique_fd;

// How a walk treats an attempt to climb above its anchor directory: in_root stops there,
// as a chroot does ("/.." is "/", an absolute link starts again at the anchor); beneath
// fails with EXDEV.
enum class confine { in_root, beneath };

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
};

// A directory reached from an anchor with every directory between them, so that ".."
// climbs back the way the walk came and stops at (or fails above) the anchor, fds[0].
struct dir_chain {
    std::vector<unique_fd> fds;
    confine how = confine::beneath;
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

// Whether any component of path is "..".
bool has_dotdot(std::string_view path);
// Resolves all of path inside the anchor and opens it with flags (O_NOFOLLOW and O_CLOEXEC
// are added). -1 with errno on failure.
unique_fd open_in(const anchor &at, std::string_view path, int flags);
// open_in for reading a regular file: anything else is refused (EISDIR, EINVAL) before it
// is opened, so that no device is ever opened and no pipe waited on.
unique_fd open_file_in(const anchor &at, std::string_view path);

// Copies the whole regular file in to the empty file out, keeping holes. The count of
// bytes, or -1 with errno and read_failed telling which side failed.
int64_t copy_data(int in, int out, bool &read_failed);
// 40 lower-case hex digits of the SHA-1 of what is left to read from fd; false on a read
// error.
bool sha1_fd(int fd, std::string &hex);

// The next line of fp without its line feed. false at the end of input. When the line
// holds more than limit bytes, too_long is set, text keeps its first limit bytes and the
// rest of the line is consumed. text is cut at the first NUL byte, as C text readers see it.
bool read_line(std::FILE *fp, std::size_t limit, std::string &text, bool &too_long);

// Limits of the link and mode lists: bytes of a line (without its line feed) and of a field.
constexpr std::size_t list_line_limit = 4095;
constexpr std::size_t list_field_limit = 2063;

// Why a list line is malformed.
enum class line_fault { none, too_long, field_too_long, too_many_fields };

// Splits a list line at '|' into at most max_fields fields (missing ones stay "").
line_fault split_fields(std::string_view line, std::size_t max_fields,
                        std::vector<std::string> &fields);

// Words for a fault, to follow "Line no N in LIST".
const char *fault_text(line_fault f);

// Opens a list for reading without following a link to it; only a regular file is a list
// (a pipe or a device might never end). NULL with errno on failure.
zu::unique_file open_list(int dir, const char *path);

// zum_zuf_perms for the entries of the mode list at path whose file wanted accepts; wanted
// logs why it passes one over.
int apply_mode_list(const char *path, const std::function<bool(const std::string &)> &wanted);

// Takes the set-user-ID and set-group-ID bits off the regular file name in dir, never
// following a link, before the file is replaced or removed: a hard link that someone made
// to it elsewhere must not keep a privileged copy of an old program alive. shown names the
// file in the warning logged when the bits cannot be taken off. Other objects are left.
void drop_set_id(int dir, const char *name, const char *shown);

// The text of an errno value.
std::string err_text(int err);

} // namespace zu::fops

#endif
