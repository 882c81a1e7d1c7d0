// The steps of one package removal that work on its files: backing up and removing what its
// file index lists.
#ifndef ZUM_ENGINE_TXN_REMOVE_INTERNAL_H
#define ZUM_ENGINE_TXN_REMOVE_INTERNAL_H

#include <string>
#include <vector>

#include "engine/txn/stage_paths.h"
#include "engine/zum.h"

namespace zu::remove {

// Backs up every file that the file index at index_path lists into stage.old_dir (old_dir +
// the file's system path, recorded in old_dir/index.txt) and removes it from the system. A
// missing file index is not an error: the package's data hash list (installed/NAME/hash/
// data.txt, under pkgdir) names the files then, as take_hashed_files takes them. When a backup
// cannot be made or recorded, what was removed so far is restored and the stage directory is
// removed.
enum class taken {
    all,            // every listed file is backed up and gone
    none_restored,  // stopped; everything removed is back
    restore_failed, // stopped; a backup could not be put back
};
taken take_files(zum_handle *h, const char *name, const std::string &index_path,
                 const std::string &pkgdir, const zu::txn::stage_paths &stage);
// For a package without a file index: takes each data file its hash list names that is still
// what it installed and that no other package registers; a hash list that cannot be read
// stops the removal (none_restored).
taken take_hashed_files(zum_handle *h, const char *name, const std::string &pkgdir,
                        const zu::txn::stage_paths &stage);
// Backs up and removes system paths as take_files does the listed files: all backed up and
// flushed to disk (one flush for all) before the first is removed.
taken take_paths(zum_handle *h, const std::vector<std::string> &paths,
                 const zu::txn::stage_paths &stage);
// Backs up and removes the configuration files of the installed package name and the new
// versions beside them, as take_files does; those that are not there are passed over.
taken take_conf_files(zum_handle *h, const char *name, const zu::txn::stage_paths &stage);

} // namespace zu::remove

#endif
