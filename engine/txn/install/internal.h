// What only an install does: which data files it may write over the system's, its
// configuration files (only the missing ones), and the first registration of a package.
#ifndef ZUM_ENGINE_TXN_INSTALL_INTERNAL_H
#define ZUM_ENGINE_TXN_INSTALL_INTERNAL_H

#include <string>

#include "engine/txn/forks.h"
#include "engine/txn/stage_paths.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace zu::install {

// The data files of data (may be NULL) that the install writes, into copy (zum_chk_local_insert).
// 0, or its result after an ERROR.
int choose_files(zum_handle *h, char **data, zu::unique_arr &copy);

// Installs each configuration file of conf (may be NULL) that is missing from the system,
// with a backup under old_dir; one already there is kept. false when a copy failed.
bool place_new_conf(char *const *conf, const std::string &new_dir, const std::string &old_dir,
                    int verbose);

// Builds the registration of the installed package zui (unpacked in stage.new_dir, its data
// files written from copy, which may be NULL) beside the inventory, at installed/.NAME.new
// and fileindex/.NAME.new: its package directory, installation record and file index.
// false after logging the step that failed; the caller removes what was built.
bool register_package(zum_handle *h, const zuk_info *zui, const char *requester,
                      const zu::txn::stage_paths &stage, const zu::txn::fork_lists &lists,
                      char **copy);

} // namespace zu::install

#endif
