// Running a package script and applying a package's link list: the steps install, update and
// removal take alike, each traced under the name of the transaction's function.
#ifndef ZUM_ENGINE_TXN_PACKAGE_SCRIPT_H
#define ZUM_ENGINE_TXN_PACKAGE_SCRIPT_H

#include <string>

#include "engine/scripts_internal.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"

namespace zu::txn {

// Runs the script of kind for paths, its command line traced at DEBUG ("<fn>: cmdline: ..."),
// with the environment of old_zui and new_zui (either may be NULL); announce (may be NULL)
// goes to INFO. The script's status.
int run_script(zum_handle *h, zu::scripts::run_kind kind, const zu::scripts::run_paths &paths,
               const char *fn, const zuk_info *old_zui, const zuk_info *new_zui,
               const char *announce);

// zum_zuf_links on the link list at path (create: make its links, else take them away),
// traced at DEBUG under fn.
void apply_link_list(const char *fn, const std::string &path, bool create);

} // namespace zu::txn

#endif
