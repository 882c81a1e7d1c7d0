/* Recovery after a crash: the transaction that an interrupted run left half done (its
 * intent journal in the stage area) is rolled back to the state before it, or, when it had
 * reached its commit point, completed; stage directories of earlier runs are removed. */
#ifndef ZUM_ENGINE_RECOVER_H
#define ZUM_ENGINE_RECOVER_H

#include "engine/zum.h"

ZUM_BEGIN_DECLS

/* Needs the inventory lock. Returns 1 when a transaction was recovered, 0 when there was
 * none, -1 when the recovery could not finish (logged; the journal stays, and the next
 * call goes on from where this one stopped). Running it again changes nothing. */
ZUM_API int zum_recover(zum_handle *h);

ZUM_END_DECLS

#endif
