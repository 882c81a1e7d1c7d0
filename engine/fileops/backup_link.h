// Backups that move no data: the file itself goes into the backup area under a second name
// (a hard link, or a rename when it leaves the system anyway), and comes back the same way.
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

// Puts the regular file name in the directory dir (st its status, path its system path)
// into the backup area base at base + path without copying it, listed in base/index.txt
// first: stay = true adds a hard link, so the file stays in place until it is replaced;
// stay = false renames it there, so it is gone from the system. kept::copy across file
// systems, for a file with set-ID bits (whose inode must lose them before it leaves the
// system), where the backup's name is taken or the link or rename is refused.
kept keep_in_backup(int dir, const std::string &name, const struct stat &st,
                    const std::string &path, const std::string &base, bool stay);

// Puts the backup base + path back at the system path path by a hard link renamed over
// whatever is there, so that the backup stays until the backup area goes and a rollback cut
// off midway can run again. true when it is back, or when base holds no backup of path (a
// backup listed but never made: the file never left); false when it cannot be linked here
// (another file system, not a regular file): the caller copies it.
bool restore_linked(const std::string &base, const std::string &path);

} // namespace zu::fops

#endif
