// Building a package's registration beside the inventory, at installed/.NAME.new and
// fileindex/.NAME.new, from its unpacked package.
#ifndef ZUM_ENGINE_TXN_REGISTRATION_H
#define ZUM_ENGINE_TXN_REGISTRATION_H

#include <string>

#include "engine/txn/forks.h"
#include "engine/zum.h"

namespace zu::txn {

// Which part of a registration failed.
enum class reg_fail {
    none,
    info,
    data_hash,
    init_files,
    init_hash,
    conf_files,
    conf_hash,
    dump_files,
    dump_hash
};
// Fills pkgdir (created with its hash folder, 0755) from the unpacked package new_dir: the
// info files at pkgdir level (0755), hash/data.txt when there is a data list, then init
// files (0755) and hash/init.txt, conf files (own modes) and hash/conf.txt, dump files
// (own modes) and hash/dump.txt, each only when the fork has files. Stops at the first
// failure and tells which it was.
reg_fail register_forks(const std::string &new_dir, const std::string &pkgdir,
                        const fork_lists &lists);

// Logs "<fn>: Failed to copy <part> for package <puname>" at ERROR for the part that failed.
void report_copy_failure(const char *fn, reg_fail what, const char *puname);

// Removes a registration being built (installed/.NAME.new and fileindex/.NAME.new).
void drop_new(zum_handle *h, const char *name);

} // namespace zu::txn

#endif
