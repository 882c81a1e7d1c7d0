// The commit steps of the transactions, each written so that running it again after a
// crash finishes it: an install's registration renamed into place, an update's
// registration swapped in, a removal's registration taken away. The transactions and the
// recovery share them.
#ifndef ZUM_ENGINE_TXN_COMMIT_H
#define ZUM_ENGINE_TXN_COMMIT_H

#include <string>

#include "engine/journal.h"
#include "engine/zum.h"

namespace zu::txn {

// How far a commit step got.
enum class commit_result {
    failed,    // it stopped before the package's registration changed
    done,      // committed and cleaned up
    leftovers, // committed; what is left of the old registration could not all be removed
};

// Removes a file index (a plain file; a missing one is fine). false after a WARNING
// beginning with fn.
bool drop_index(const char *fn, const std::string &path);

// Moves fileindex/.NAME.new (when there is one) to fileindex/NAME, then installed/.NAME.new
// to installed/NAME, unless the registration reg is there already. false with an ERROR
// (beginning with fn) when a rename failed: the package is then not installed, and
// unplace_index takes away a file index already moved.
bool place_registration(zum_handle *h, const char *fn, const char *name,
                        const zu::journal::identity &reg);
void unplace_index(zum_handle *h, const char *name);
// Makes the registration reg, built at installed/.NAME.new, the one at installed/NAME. The
// new file index replaces the old one (has_index) or the old one goes, the old one kept at
// fileindex/.NAME.old; then the directories are exchanged where the file system can, or
// renamed one after the other where not; then what is left of the old version is removed.
// Running it again goes on from where it stopped. When the directories were not swapped,
// unswap_index puts the old file index back (had_index: there was one before).
commit_result complete_swap(zum_handle *h, const char *fn, const char *name,
                            const zu::journal::identity &reg, bool has_index);
bool unswap_index(zum_handle *h, const char *fn, const char *name, bool had_index);
// Takes the package's registration out of the inventory in one rename (to .NAME.old), then
// removes the links its link.txt names, its file index and the registration's tree.
commit_result complete_unregister(zum_handle *h, const char *fn, const char *name);

} // namespace zu::txn

#endif
