// The one pass over the installed directory that every listing makes. When the stored
// summary (installed.summary beside the directory) still describes the directory entry for
// entry, and every package's desc.txt and inst.txt are the files it saw, the records come
// from it; otherwise the directory is walked, and a process holding the lock writes the
// summary again. The commit steps of the transactions tell it which package changed; it is
// written once, when the lock goes.
#ifndef ZUM_ENGINE_INVENTORY_SUMMARY_H
#define ZUM_ENGINE_INVENTORY_SUMMARY_H

#include <functional>
#include <string>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace zu::inventory {

struct installed_visitor {
    // A non-directory entry, after its DEBUG line "Omitting non-directory %s".
    std::function<void(const char *name)> not_directory;
    // A package directory whose records cannot be read or parsed.
    std::function<void(const char *name)> unreadable;
    // A package's record; false stops the pass.
    std::function<bool(zu::unique_zui rec)> take;
};

struct pass_result {
    bool opened = false; // false after the WARNING that the directory does not open
    int close_error = 0; // errno of a failed closedir, for the caller's message
};

// Visits the installed packages in directory order, with the messages a walk gives.
pass_result each_installed(zum_handle *h, const installed_visitor &v);

// The installed record of the directory name (NULL when it cannot be read), as zum_zul_info
// reads it; with texts, the two files' text is kept there.
zuk_info *read_installed(zum_handle *h, const char *name, std::string *desc, std::string *inst);

// After a commit step changed the registration of name (only while the handle holds the
// lock): that package's entry is read again at the next pass or when the lock goes, the
// others taken from the summary as it was, the lock holder being the only writer.
void summary_after_commit(zum_handle *h, const char *name);

} // namespace zu::inventory

#endif
