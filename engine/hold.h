/* Holds: an installed package that an upgrade leaves as it is and that a removal does not
 * take along as a dependency. A hold is the empty file "held" in the package's inventory
 * directory, so inventories without one read as before. */
#ifndef ZUM_ENGINE_HOLD_H
#define ZUM_ENGINE_HOLD_H

#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* 1 when the installed package name is held, else 0. */
ZUM_API int zum_is_held(zum_handle *h, const char *name);
/* Sets (held 1) or drops (held 0) the hold of the installed package name; 0, or -1 when it
 * is not installed or the inventory could not be written. Needs the inventory lock. */
ZUM_API int zum_set_held(zum_handle *h, const char *name, int held);

ZUM_END_DECLS

#endif
