/* The engine handle on one inventory of installed packages, the inventory lock, and the
 * architecture ids. */
#ifndef ZUM_ENGINE_ZUM_H
#define ZUM_ENGINE_ZUM_H

#include <stdint.h>

#include "foundation/api.h"
#include "foundation/ekva.h"

/* What a payload may unpack to unless the configuration says otherwise (keys
 * zuf_max_expanded_size and zuf_max_entries, read by zum_open into the handle): bytes of
 * the uncompressed archive, and archive entries. */
#define ZUF_MAX_EXPANDED_DEFAULT (4LL * 1024 * 1024 * 1024)
#define ZUF_MAX_ENTRIES_DEFAULT 1000000LL
/* Seconds a package script may run unless the configuration says otherwise (key
 * script_timeout). */
#define ZUM_SCRIPT_TIMEOUT_DEFAULT 300L

ZUM_BEGIN_DECLS

enum {
    ZUM_ARCH_ANY = 1,
    ZUM_ARCH_I686 = 2,
    ZUM_ARCH_X86_64 = 4,
    ZUM_ARCH_MIPS = 8,
    /* Stored records name the architecture; these ids live in memory only. */
    ZUM_ARCH_AARCH64 = 16,
    ZUM_ARCH_ARMV7 = 32,
    ZUM_ARCH_RISCV64 = 64,
    ZUM_ARCH_PPC64LE = 128,
    ZUM_ARCH_S390X = 256,
    ZUM_ARCH_LOONGARCH64 = 512,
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
    /* What a package's payload may unpack to: bytes of the uncompressed archive and
     * entries (configuration keys zuf_max_expanded_size, zuf_max_entries); 0 means the
     * default above. */
    int64_t zuf_max_expanded;
    int64_t zuf_max_entries;
    /* Configuration key require_sha256 ("yes"; default no): a package file without the
     * SHA-256 signature is not trusted. */
    int require_sha256;
    /* Configuration key unsafe_io ("yes"; default no): no fsync or syncfs at all, for
     * system roots that are thrown away. */
    int unsafe_io;
    /* What the inventory keeps for the lock holder until the lock goes (the summary of the
     * installed directory, written once then), and the call that finishes it: run by
     * zum_unlock and zum_close before the lock is released. NULL when nothing waits. */
    void *pending_summary;
    void (*before_unlock)(struct zum_handle *h);
    /* Configuration key script_timeout: seconds a package script may run before it and
     * every process it started are killed and its step fails. 0 means the default above,
     * -1 no limit (script_timeout = 0). */
    long script_timeout;
} zum_handle;

/* The process-wide engine handle; NULL until start-up opens it. */
ZUM_API extern zum_handle *zum;

/* New handle (caller: zum_close), or NULL with the reason on standard error. NULL arguments
 * mean the system's inventory root and configuration file. */
ZUM_API zum_handle *zum_open(const char *root, const char *conf);
/* Removes the lock file when this handle holds the lock and releases the handle; 0. */
ZUM_API int zum_close(zum_handle *h);
/* Takes the inventory lock; 0 or -1 with the reason on standard error. With the lock held
 * the stage area is made private to this user (created 0700 when missing); when that
 * fails the transactions refuse to stage and say why. */
ZUM_API int zum_lock(zum_handle *h);
ZUM_API int zum_unlock(zum_handle *h);
/* Id of an architecture name (exact comparison); ZUM_ARCH_UNKNOWN for any other name. */
ZUM_API int zum_arch_getid(const char *name);
/* Name of an id (static text), or NULL. */
ZUM_API const char *zum_arch_getname(int id);

ZUM_END_DECLS

#endif
