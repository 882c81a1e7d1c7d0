// Questions and changes the transactions make on one installed path, resolved inside the
// system root as the file operations resolve it: an absolute link in the installed tree
// (/lib -> /usr/lib) never leads to the host's files, and the last component is never
// followed when it is removed.
#ifndef ZUM_ENGINE_FILEOPS_SYSTEM_PATH_H
#define ZUM_ENGINE_FILEOPS_SYSTEM_PATH_H

#include <string>

#include <sys/stat.h>

namespace zu::sys {

// Status of the system path, following links inside the root as stat() would. 0 or errno.
int stat_path(const char *path, struct stat &st);
// Status of the system path itself (a link is not followed). 0 or errno.
int lstat_path(const char *path, struct stat &st);
// Whether the system path names something (following links inside the root).
bool exists(const char *path);
// 40 lower-case hex digits of the SHA-1 of the regular file at the system path; false when
// it cannot be read.
bool sha1(const char *path, std::string &hex);
// The target of the symbolic link at the system path (not followed). 0 or errno.
int read_link(const char *path, std::string &target);
// Makes a symbolic link to target at the system path, which must not exist. 0 or errno.
int make_link(const char *target, const char *path);
// Removes the system path itself (a link is removed, not followed; not a directory); a
// regular file loses its set-ID bits first. 0 or errno.
int remove(const char *path);
// Makes the directory at the system path, whose parent must be there, with mode (less the
// umask). 0 or errno (EEXIST when something is there already).
int make_dir(const char *path, mode_t mode);
// Sets the mode of the directory at the system path itself (a link is not followed). 0 or
// errno.
int set_dir_mode(const char *path, mode_t mode);
// Removes the directory at the system path itself when it is empty (a link is not
// followed). 0 or errno (ENOTEMPTY while anything is in it).
int remove_dir(const char *path);

} // namespace zu::sys

#endif
