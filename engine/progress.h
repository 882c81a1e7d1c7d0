/* Progress of a transaction, for a program watching it: the transactions report each
 * package step they start to a function that the caller installs (the privileged command
 * prints them as "pzum:" lines). Nothing is reported while none is installed. */
#ifndef ZUM_ENGINE_PROGRESS_H
#define ZUM_ENGINE_PROGRESS_H

#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* step is a verb ("fetching", "installing", "updating", "removing", "configuring"), name the
 * package's name, index counts from 1 up to total, the number of such steps the request
 * plans. */
typedef void (*zum_progress_fn)(const char *step, const char *name, int index, int total);

/* Installs fn (NULL: none). */
ZUM_API void zum_set_progress(zum_progress_fn fn);
/* Reports one step to the installed function, if any. */
ZUM_API void zum_progress(const char *step, const char *name, int index, int total);

/* An update kept the configuration file at path because the user had changed it, and wrote
 * the new version's copy beside it at beside; told once the update is committed. */
typedef void (*zum_conf_kept_fn)(const char *path, const char *beside);

/* Installs fn (NULL: none). */
ZUM_API void zum_set_conf_kept(zum_conf_kept_fn fn);
/* Tells the installed function, if any. */
ZUM_API void zum_conf_kept(const char *path, const char *beside);

ZUM_END_DECLS

#endif
