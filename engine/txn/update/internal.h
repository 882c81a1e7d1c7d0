// The steps of one package update that live in their own files: removal of obsolete files, the
// configuration-file decisions, and the new registration with its swap.
#ifndef ZUM_ENGINE_TXN_UPDATE_INTERNAL_H
#define ZUM_ENGINE_TXN_UPDATE_INTERNAL_H

#include <string>

#include "engine/txn/internal.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"

namespace zu::update {

// Backs up every existing path of del (may be NULL) under old_dir, records it in
// old_dir/index.txt and removes it. false when a backup could not be made or recorded; the
// caller rolls back.
bool remove_obsolete(char *const *del, const std::string &old_dir);

// Decides and places every configuration file of conf (may be NULL) against the pristine
// copies under old_pkgdir/conf. false when a copy failed; the caller rolls back.
bool place_conf(char *const *conf, const std::string &new_dir, const std::string &old_pkgdir,
                const std::string &old_dir, int verbose);

// The names beside a package's registration and file index.
std::string new_name(const char *name); // .NAME.new
std::string old_name(const char *name); // .NAME.old

// Builds installed/.NAME.new and, when add is not NULL, fileindex/.NAME.new for new_zui,
// with the installation history of old_zui. false after logging the failure, with both
// removed again.
bool build_registration(zum_handle *h, const zuk_info *old_zui, const zuk_info *new_zui,
                        const std::string &new_dir, const zu::txn::fork_lists &lists,
                        char *const *add);
// Removes what build_registration made (installed/.NAME.new and fileindex/.NAME.new).
void drop_new(zum_handle *h, const char *name);

} // namespace zu::update

#endif
