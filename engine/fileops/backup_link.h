// Backups that move no data: the file itself goes into the backup area under a second name
// (a hard link), and comes back the same way.
#ifndef ZUM_ENGINE_FILEOPS_BACKUP_LINK_H
#define ZUM_ENGINE_FILEOPS_BACKUP_LINK_H

#include <string>

#include <sys/stat.h>

namespace zu::fops {

// How keep_in_backup went.
enum class kept {
    linked, // the backup is the file itself, listed in base/index.txt
    copy,   // not possible here: the caller copies as before (nothing was changed)
};

// Gives the regular file name in the directory dir (st its status, path its system path)
// a second name in the backup area base, base + path, and then lists it in base/index.txt,
// as a copy would be listed: no data is copied and the file stays where it is until the
// caller replaces or removes it. kept::copy across file systems, for a file with set-ID
// bits (whose inode must lose them before it leaves the system), where the backup's name
// is taken or the link or the listing fails (nothing is left of the attempt).
kept keep_in_backup(int dir, const std::string &name, const struct stat &st,
                    const std::string &path, const std::string &base);

// Puts the backup base + path back at the system path path by a hard link renamed over
// whatever is there, so that the backup stays until the backup area goes and a rollback cut
// off midway can run again. true when it is back; false when it cannot be linked here
// (missing, another file system, not a regular file): the caller copies it as before.
bool restore_linked(const std::string &base, const std::string &path);

} // namespace zu::fops

#endif
