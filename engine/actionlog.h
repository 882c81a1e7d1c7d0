/* The action log: one line per package installed, updated or removed, and why. */
#ifndef ZUM_ENGINE_ACTIONLOG_H
#define ZUM_ENGINE_ACTIONLOG_H

#include "foundation/api.h"

ZUM_BEGIN_DECLS

enum { ZUM_ACTION_INSTALLED = 1, ZUM_ACTION_UPDATED = 2, ZUM_ACTION_DELETED = 3 };

/* Appends one line for action to the action log. zuk_puname_new names the package acted on
 * (required); zuk_puname_old the one it replaced (updates only, else NULL); dependent the
 * package for whose sake it was done, NULL when the user asked for it. Failures go to the
 * diagnostic log only. */
ZUM_API void zum_log_action(int action, const char *zuk_puname_old, const char *zuk_puname_new,
                            const char *dependent);

ZUM_END_DECLS

#endif
