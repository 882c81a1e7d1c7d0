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

#include "engine/handle/resolve.h"
#include "foundation/handles.h"
#include "foundation/sha1.h"
#include "foundation/unique_fd.h"

namespace zu::fops {

using zu::unique_fd;

// Whether any component of path is "..".
bool has_dotdot(std::string_view path);

// Copies the whole regular file in to the empty file out, keeping holes. The count of
// bytes, or -1 with errno and read_failed telling which side failed.
int64_t copy_data(int in, int out, bool &read_failed);
// 40 lower-case hex digits of a SHA-1 digest.
std::string digest_hex(const unsigned char (&digest)[SHA1_DIGEST_LENGTH]);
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

// One link of a link list: its system path and its target.
struct listed_link {
    std::string path;
    std::string target;
};
// The links of the link list at list (a real path), followed through its directory lines as
// strings. A name taken from the process's own directory (before any absolute directory
// line) or after a line that was not understood cannot be told and is left out.
std::vector<listed_link> links_in_list(const char *list);

// zum_zuf_perms for the entries of the mode list at path whose file wanted accepts; wanted
// logs why it passes one over.
int apply_mode_list(const char *path, const std::function<bool(const std::string &)> &wanted);

// Takes the set-user-ID and set-group-ID bits off the regular file name in dir, never
// following a link, before the file is replaced or removed: a hard link that someone made
// to it elsewhere must not keep a privileged copy of an old program alive. shown names the
// file in the warning logged when the bits cannot be taken off. Other objects are left.
void drop_set_id(int dir, const char *name, const char *shown);

// Logs a warning naming the directory of the system path shown when the directory dir
// can be written by other users than root and this process's user (group or world
// writable, sticky or not, or owned by another user): they may put names in it, remove or
// replace what is installed there. Once per directory and process.
void warn_if_others_write(int dir, std::string_view shown);

// The text of an errno value.
std::string err_text(int err);

} // namespace zu::fops

#endif
