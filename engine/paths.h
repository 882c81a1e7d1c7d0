/* The system's fixed paths, and the mapping of every system path onto the system root.
 *
 * With no root set the mapping is the identity. ZUM_SYSROOT (read once, with secure_getenv,
 * so a privileged process started by an unprivileged user ignores it) makes every system
 * path live under that directory: "/usr/bin/tool" becomes "$ZUM_SYSROOT/usr/bin/tool".
 * Records, hash lists and logs keep the system path; only file access uses the mapped one. */
#ifndef ZUM_ENGINE_PATHS_H
#define ZUM_ENGINE_PATHS_H

#include "foundation/api.h"

ZUM_BEGIN_DECLS

#define ZUM_CONF_PATH "/etc/zum.conf"
#define ZUM_INVENTORY_ROOT "/var/lib/zum"
#define ZUM_ACTION_LOG_PATH "/var/lib/zum/install.log"
#define ZUM_BACKEND_DIR "/usr/lib/zum"
#define ZUM_LDCONFIG_PATH "/sbin/ldconfig"

/* The system root in force ("" for none). Points into the module's own storage. */
ZUM_API const char *zum_sysroot(void);
/* Replaces the root for this process (NULL or "" for none), for tools and tests that are
 * told the root by other means than the environment. */
ZUM_API void zum_set_sysroot(const char *root);
/* New string (caller: free): the real path of a system path; NULL for a NULL path. */
ZUM_API char *zum_path(const char *sys_path);

/* A descriptor (caller: close) of the directory at the real path, reached without following
 * any link below the system root and created with mode when missing and mode is not 0;
 * -1 with errno (ELOOP when a link is in the way). For the inventory's own directories,
 * such as a catalogue cache. */
ZUM_API int zum_open_real_dir(const char *real_path, int mode);

/* Why another user than root and the caller can change a path. */
#define ZUM_FOREIGN_OWNER 1    /* owned by another user */
#define ZUM_FOREIGN_WRITABLE 2 /* writable for all, or for a group not the caller's nor root's */
/* New string (caller: free): the real path of the first of the system root, the directories
 * from it down to the inventory, the inventory, the directories down to the configuration
 * file and that file, which another user than root and the caller can change (why says
 * how); NULL when there is none. A path that does not exist ends its walk. */
ZUM_API char *zum_foreign_root_path(int *why);

ZUM_END_DECLS

#ifdef __cplusplus
#include <string>
#include <string_view>

namespace zu {
// The real path of a system path, for C++ callers inside the library.
std::string real_path(std::string_view sys_path);
} // namespace zu
#endif

#endif
