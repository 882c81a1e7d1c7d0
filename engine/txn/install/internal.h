// What the steps of one package's install share.
#ifndef ZUM_ENGINE_TXN_INSTALL_INTERNAL_H
#define ZUM_ENGINE_TXN_INSTALL_INTERNAL_H

#include <string>

#include "engine/txn/internal.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"

namespace zu::install {

// Builds the registration of the installed package zui (unpacked in stage.new_dir, its data
// files written from copy, which may be NULL) beside the inventory, at installed/.NAME.new
// and fileindex/.NAME.new: its package directory, installation record and file index.
// false after logging the step that failed; the caller removes what was built.
bool register_package(zum_handle *h, const zuk_info *zui, const char *requester,
                      const zu::txn::stage_paths &stage, const zu::txn::fork_lists &lists,
                      char **copy);

} // namespace zu::install

#endif
