/* Start-up of the front-end and the privileged command: the start-up sequence and the
 * synchronous runs of pzum. */
#ifndef GZUM_GUI_GZUM_SHELL_H
#define GZUM_GUI_GZUM_SHELL_H

#include <gtk/gtk.h>

#include "engine/session.h"
#include "engine/zum.h"
#include "foundation/ekva.h"

G_BEGIN_DECLS

/* Codes of pzum_exec. */
enum { PZUM_ALLOWED = 0, PZUM_INSTALL = 1, PZUM_UPGRADE = 2, PZUM_REFRESH = 3, PZUM_CLEANUP = 4 };

/* State set up at start-up, from the engine session (which owns it). */
extern ekva *zum_sys_conf;
extern const char *zuc_backend;
extern const char *zuc_filename;
extern const char *zuc_fullname;
extern void *zuc_backend_handle;

/* The privileged command: GZUM_PZUM when set, else the path configured at build time
 * (pzum in the install prefix's sbin by default). */
const char *gzum_pzum_path(void);

/* The start-up sequence: the engine session opened (it sets zum) and its log started;
 * exits the process (status 1, 2 for the backend) on failure. */
void shell_main(void);
/* Closes the session, which clears the engine's globals. */
void shell_cleanup(void);
/* The session of the window (owned by this module), or NULL outside shell_main..cleanup. */
zum_session *shell_session(void);
/* Runs pzum synchronously, its output copied to standard output; the status pclose gives,
 * or -1 when it cannot be started. options (version, variant) and names may be NULL. */
int pzum_exec(int code, ekva *options, char **names);
/* Refreshes the catalogue through pzum and reconnects; 0 or -1. */
int zumsh_refresh(void);

G_END_DECLS

#endif
