// The stage area of the handle, kept private to the inventory's owner whenever the lock is
// taken and before a package is staged.
#ifndef ZUM_ENGINE_HANDLE_STAGE_AREA_H
#define ZUM_ENGINE_HANDLE_STAGE_AREA_H

#include "engine/zum.h"

namespace zu::txn {

// Makes the handle's stage area a directory that only this user can enter: created 0700
// when it is missing, its group and other bits taken away when it has any. Unpacked
// payloads and the backups of replaced files live there. 0, or errno (ENOTDIR when it is
// not a directory, ELOOP when it, or a directory above it below the system root, is a
// link, EPERM when another user owns it).
int private_stage_area(zum_handle *h);

} // namespace zu::txn

#endif
