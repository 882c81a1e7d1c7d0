// The stage area of the handle, kept private to the inventory's owner whenever the lock is
// taken and before a package is staged.
#ifndef ZUM_ENGINE_HANDLE_STAGE_AREA_H
#define ZUM_ENGINE_HANDLE_STAGE_AREA_H

#include <string>

#include "engine/zum.h"
#include "foundation/unique_fd.h"

namespace zu::txn {

// Makes the handle's stage area a directory that only this user can enter: created 0700
// when it is missing, its group and other bits taken away when it has any. Unpacked
// payloads and the backups of replaced files live there. 0, or errno (ENOTDIR when it is
// not a directory, ELOOP when it, or a directory above it below the system root, is a
// link, EPERM when another user owns it).
int private_stage_area(zum_handle *h);

// Space reserved while the disk has it, for the files a removal must write on a full disk:
// the next intent journal and the index of its backups. Each is an empty file in the
// inventory root (.intent.spare, .backups.spare) with blocks allocated beyond its end
// (appends fill them first), taken over by renaming it. Best effort: a file system that
// cannot reserve leaves none, and a stage area on another file system cannot take it.
enum class reserved { journal, backup_index };
void reserve_space(zum_handle *h);
// Renames the reserved file of kind to path (which must not exist) and opens it for
// appending; an empty descriptor when there is none.
unique_fd take_reserved(zum_handle *h, reserved kind, const std::string &path);

} // namespace zu::txn

#endif
