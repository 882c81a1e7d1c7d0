/* The engine handle on one inventory of installed packages, the inventory lock, and the
 * architecture ids. */
#ifndef ZUM_ENGINE_ZUM_H
#define ZUM_ENGINE_ZUM_H

#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

enum {
    ZUM_ARCH_ANY = 1,
    ZUM_ARCH_I686 = 2,
    ZUM_ARCH_X86_64 = 4,
    ZUM_ARCH_MIPS = 8,
    ZUM_ARCH_UNKNOWN = 99
};

typedef struct zum_handle {
    int arch;
    int locked;
    char *root;
    char *conf;
    char *dist_name; /* NULL when the configuration has none */
    char *dist_vers; /* NULL when the configuration has none */
    ekva *dirs;      /* role -> directory: installed, stagearea, fileindex, certstore, scriptdir */
    int lock_fd;     /* descriptor holding the lock while locked, else -1 */
} zum_handle;

/* The process-wide engine handle; NULL until start-up opens it. */
ZUM_API extern zum_handle *zum;

/* New handle (caller: zum_close), or NULL with the reason on standard error. NULL arguments
 * mean the system's inventory root and configuration file. */
ZUM_API zum_handle *zum_open(const char *root, const char *conf);
/* Removes the lock file when this handle holds the lock and releases the handle; 0. */
ZUM_API int zum_close(zum_handle *h);
ZUM_API int zum_lock(zum_handle *h);
ZUM_API int zum_unlock(zum_handle *h);
/* Id of an architecture name (exact comparison); ZUM_ARCH_UNKNOWN for any other name. */
ZUM_API int zum_arch_getid(const char *name);
/* Name of an id (static text), or NULL. */
ZUM_API const char *zum_arch_getname(int id);

ZUM_END_DECLS

#endif
