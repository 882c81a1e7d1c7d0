/* The engine's file toolkit: copies with a backup area, the link and mode lists of a
 * package, hash lists of a directory tree, tree removal and measurement, directory creation
 * and size text. Messages go to the process log (llog) when it is open.
 *
 * Two kinds of path arguments appear below.
 *
 *  - A system path is a path as the installed system sees it (/usr/bin/tool). An absolute
 *    one is mapped onto the system root (engine/paths.h) and resolved inside that root: a
 *    symbolic link met on the way, absolute or climbing with "..", never leads out of it,
 *    as in a chroot. A relative one is taken from the current directory and must stay
 *    beneath it (a ".." or a link that climbs out fails with EXDEV). The final component
 *    is never followed when it is written, removed or given a mode. Logs, backups and
 *    index.txt keep the system path as given.
 *  - A real path (stage area, inventory, a package file the user named) is used as it is.
 *
 * Hash lists are ekva records (mode EKVA_DUPS): key = 40 hex digits, value = the path
 * relative to the fork directory with one leading "/". They belong to the caller, who
 * releases them with ekva_free. */
#ifndef ZUM_ENGINE_FILEOPS_H
#define ZUM_ENGINE_FILEOPS_H

#include <stdint.h>

#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

/* Capacity and mode of the hash lists made here. */
#define ZUF_HASHLIST_CAP 100
#define ZUF_HASHLIST_MODE EKVA_DUPS
/* The relative sub-path buffer that zum_zuf_hash_files hands back at the top call. */
#define ZUF_REL_SIZE 4097
/* Room the caller must give zum_zuf_pretty_size. */
#define ZUF_PRETTY_SIZE_LEN 32
/* What zum_zuf_copy returns for a copy of INT32_MAX bytes or more (all of it is copied). */
#define ZUF_COPY_COUNT_MAX INT32_MAX

/* Flags of zum_zuf_copy_ex: which of its paths are system paths (the others are real). */
enum { ZUF_DST_SYS = 1, ZUF_SRC_SYS = 2 };

/* Copies src over dst, first saving an existing regular dst under base (when not NULL) at
 * base followed by dst, and appending dst to base/index.txt. dst is a system path; src and
 * base are real paths. mode: 1 gives the copy src's permission bits, above 1 is the bits
 * to set, 0 or less leaves them as created. src must be a regular file (a pipe or device
 * would never end), checked before anything changes. Only a regular file or a symbolic
 * link is replaced: a link is removed, never followed and never backed up; a replaced
 * file loses its set-ID bits before it goes (its backup keeps them). A backup whose
 * path cannot be recorded in index.txt, or whose dst climbs with "..", fails the copy
 * before dst is touched; a copy that fails half-way is removed. Holes of a sparse src stay
 * holes. Returns the bytes copied, ZUF_COPY_COUNT_MAX for files of that size or more (all
 * of them copied; zum_zuf_copy_ex gives the count), or -1. */
ZUM_API int zum_zuf_copy(const char *dst, const char *src, const char *base, int mode);
/* zum_zuf_copy with the path kinds chosen by flags (ZUF_DST_SYS, ZUF_SRC_SYS) and the full
 * byte count: flags 0 copies between real paths (staging a package file, filling the
 * inventory), ZUF_SRC_SYS saves an installed file into the stage area, ZUF_DST_SYS is
 * zum_zuf_copy. */
ZUM_API int64_t zum_zuf_copy_ex(const char *dst, const char *src, const char *base, int mode,
                                int flags);

/* Applies the link list at path (a real path; not followed when it is a link, and only a
 * regular file is read): remove drops the symbolic links it names, create makes them
 * (both: replaces them). Directories and link names in the list are system paths; a
 * relative one is taken from the list's current directory, which starts as the process's
 * and must stay beneath it until an absolute directory line moves into the system root.
 * Only symbolic links are ever removed. A malformed line (over 4095 bytes, a field over
 * 2063 bytes, a fourth field) is logged and skipped; when it may have been a directory
 * line, the link lines up to the next good directory line are skipped too. Changes the
 * process's current directory while it runs and restores it on every path. Returns the
 * result of the last link operation (0 when none), or -1 when the list cannot be opened
 * or the starting directory cannot be read or restored. */
ZUM_API int zum_zuf_links(const char *path, int remove, int create);
/* Applies the mode list at path (a real path, read as for zum_zuf_links); its file paths
 * are system paths, a relative one taken from the current directory and kept beneath it.
 * A symbolic link is never followed to its target (its mode cannot be set: the change
 * fails). Modes are octal, 0 to 7777; malformed lines (as for zum_zuf_links, a third
 * field) are logged and skipped. Returns the result of the last mode change (0 when none),
 * or -1 when the list cannot be opened. */
ZUM_API int zum_zuf_perms(const char *path);

/* Hashes every file under root (a real path) into *list, creating the list (caller:
 * ekva_free) when *list is NULL. *rel is the sub-path walked; at the top call it is NULL
 * and a new buffer of ZUF_REL_SIZE bytes holding "" is handed back (caller: free). Symbolic
 * links are hashed by the file they lead to only when that stays inside root; a link that
 * leads out, to a directory or nowhere, and a pipe, device or socket (never opened) fail
 * the walk. Returns 0 (also when root + *rel does not exist: the list is then left as it
 * was), or -1. */
ZUM_API int zum_zuf_hash_files(const char *root, char **rel, ekva **list);
/* Reads pkgdir/hash/fork.txt (pkgdir a real path; neither the hash directory nor the file
 * may be a symbolic link) into *list, which is created (caller: ekva_free) when NULL and
 * appended to otherwise. No readable file: 0 with *list untouched. A malformed line
 * (shorter than 42 bytes, no ":" at byte 40, longer than 4192 bytes): -1, with the entries
 * read so far in *list. */
ZUM_API int zum_zuf_zuk_hashes(const char *pkgdir, const char *fork, ekva **list);

/* Removes path (a real path) and everything under it, never following a symbolic link
 * (not even for a trailing "/"); a missing path is success, "/" itself is refused. 0 or
 * -1. */
ZUM_API int zum_zuf_rmdir(const char *path);
/* Adds the size of every non-directory under path (a real path; links count with their
 * own size) to *total. 0, or -1 when part of the tree could not be measured. */
ZUM_API int zum_zuf_dudir(const char *path, uint64_t *total);
/* Creates the directory path (a real path) with mode and any missing ancestor with 0755;
 * one trailing "/" is removed from path in place. Failures are not reported. */
ZUM_API void zum_zuf_mkdir(char *path, int mode);

/* Writes size as text ("512 bytes", "1.5 kB", "5.000 GB") into buf, which holds at least
 * ZUF_PRETTY_SIZE_LEN bytes; returns buf. Past 1024 YB the value grows in YB; a text too
 * wide for the buffer is written in exponent form. */
ZUM_API char *zum_zuf_pretty_size(char *buf, double size);
/* The last character of s when it is c; NULL for a NULL or empty s or another character. */
ZUM_API char *last_char_is(const char *s, int c);

ZUM_END_DECLS

#endif
