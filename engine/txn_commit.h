// The commit steps of the transactions, each written so that running it again after a
// crash finishes it: an install's registration renamed into place, an update's
// registration swapped in, a removal's registration taken away. The transactions and the
// recovery share them.
#ifndef ZUM_ENGINE_TXN_COMMIT_H
#define ZUM_ENGINE_TXN_COMMIT_H

#include "engine/journal.h"
#include "engine/zum.h"

namespace zu::txn {

// Moves installed/.NAME.new to installed/NAME, unless the registration reg is there
// already, then fileindex/.NAME.new (when there is one) to fileindex/NAME. false with an
// ERROR (beginning with fn) when a rename failed.
bool place_registration(zum_handle *h, const char *fn, const char *name,
                        const zu::journal::identity &reg);
// Makes the registration reg, built at installed/.NAME.new, the one at installed/NAME: an
// exchange of the two directories where the file system has it, two renames where not, so
// that the name never stands empty once the swap is done. Then the new file index replaces
// the old one (has_index) or the old one goes, and what is left of the old version is
// removed. false with an ERROR when a step failed; running it again goes on from there.
bool complete_swap(zum_handle *h, const char *fn, const char *name,
                   const zu::journal::identity &reg, bool has_index);
// Removes the package's links (its link.txt), its file index and its registration, which
// goes in one rename before its tree is removed. false with an ERROR when the registration
// could not be taken away.
bool complete_unregister(zum_handle *h, const char *fn, const char *name);

} // namespace zu::txn

#endif
