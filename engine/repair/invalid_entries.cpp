// Directories of the installed area that are not valid installed packages.
#include <new>
#include <string>

#include "engine/fileops.h"
#include "engine/inventory.h"
#include "engine/repair.h"
#include "engine/repair/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

using zu::repair::verdict;

// The default is "k", so a directory is deleted only after a deliberate "d" or "R". Without
// asking, the fixed verdict given to the decider is keep as well.
const zu::repair::choice_table kChoices = {{{
                                               {"k", "keep entry", verdict::keep, false},
                                               {"L", "Leave all entries", verdict::keep, true},
                                               {"d", "delete entry", verdict::act, false},
                                               {"R", "Remove all entries", verdict::act, true},
                                               {"a", "abort chkinst", verdict::abort, false},
                                           }},
                                           "k"};

int chkinst(zum_handle *h) {
    if (!zu::repair::may_change(h, "zum_chkinst")) return -1;
    // Needed here to build the paths to delete. A null dir makes for_each_package end before its
    // first callback, so the string built from dir below never sees null.
    const char *dir = zu::inventory::role_dir(h, "installed");
    zu::repair::decider decide(kChoices, verdict::keep);
    int found = 0;
    int rc = zu::repair::for_each_package(h, [&](const std::string &name) {
        // Only whether the record can be read matters; the temporary frees it at once.
        if (zu::unique_zui(zum_zul_info(h, name.c_str()))) return true;
        // Counted before the decision, so kept directories and failed removals are included: three
        // findings with one removed still return 3.
        ++found;
        zu::repair::show(zu::repair::format("%s is not a valid package dir\n", name.c_str()));
        if (dry_run) return true;
        const std::string path = std::string(dir) + "/" + name;
        // The precision shortens only the text shown; the removal below uses the full path.
        switch (decide.decide(zu::repair::format("remove directory %.1000s", path.c_str()))) {
        case verdict::keep:
            zlog(LOG_LVL_INFO, "keeping %s", name.c_str());
            break;
        case verdict::act:
            zlog(LOG_LVL_INFO, "removing %s", name.c_str());
            // The names were all read before the first callback, so deleting here does not disturb
            // the walk. A failure is logged and the walk goes on.
            if (zum_zuf_rmdir(path.c_str()) != 0)
                zlog(LOG_LVL_ERROR, "failed to remove %.1000s", path.c_str());
            break;
        case verdict::abort:
            zlog(LOG_LVL_ERROR, "aborting chkinst");
            return false;
        }
        return true;
    });
    return rc < 0 ? -1 : found;
}

} // namespace

extern "C" int zum_chkinst(zum_handle *h) {
    return zu::c_boundary(
        -1, [&] { return chkinst(h); }, [&] { zlog(LOG_LVL_ERROR, "aborting chkinst"); });
}
