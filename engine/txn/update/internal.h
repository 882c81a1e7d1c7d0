// What only an update does: which files of the old version go, the removal of those
// obsolete files, the configuration-file decisions, and the new registration with the
// installation history carried over.
#ifndef ZUM_ENGINE_TXN_UPDATE_INTERNAL_H
#define ZUM_ENGINE_TXN_UPDATE_INTERNAL_H

#include <string>
#include <vector>

#include "engine/txn/forks.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace zu::update {

// The files of the old version to remove (del) and the data files to write (add), from the
// old version's file list and the new data list (zum_chk_local_update). 0, or its result
// after an ERROR.
int choose_files(zum_handle *h, char **old_files, char **data, zu::unique_arr &del,
                 zu::unique_arr &add);

// Backs up every existing path of del (may be NULL) under old_dir, records it in
// old_dir/index.txt and removes it. false when a backup could not be made or recorded; the
// caller rolls back.
bool remove_obsolete(char *const *del, const std::string &old_dir);

// Decides and places every configuration file of conf (may be NULL) against the pristine
// copies under old_pkgdir/conf. A file that stays gets the new version beside it
// (NAME.zum-new), whose system path goes into kept. false when a copy failed; the caller
// rolls back.
bool place_conf(char *const *conf, const std::string &new_dir, const std::string &old_pkgdir,
                const std::string &old_dir, int verbose, std::vector<std::string> &kept);
// The new versions beside the configuration files of conf that place_conf would create
// (where nothing, or a link, is yet), for the journal.
std::vector<std::string> conf_new_to_create(char *const *conf);

// Builds installed/.NAME.new and, when add is not NULL, fileindex/.NAME.new for new_zui,
// with the installation history of old_zui. false after logging the failure, with both
// removed again.
bool build_registration(zum_handle *h, const zuk_info *old_zui, const zuk_info *new_zui,
                        const std::string &new_dir, const zu::txn::fork_lists &lists,
                        char *const *add);

} // namespace zu::update

#endif
