// Directories of the installed area that are not valid installed packages.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "engine/fileops.h"
#include "engine/inventory.h"
#include "engine/repair.h"
#include "engine/repair_internal.h"
#include "foundation/log.h"

namespace {

using zu::inventory::entry_kind;
using zu::repair::verdict;

// Walks the installed area, tests each visible directory by trying to load its package record, and
// offers to remove the ones that fail. One decider, built from this table, answers for the whole
// walk, with keep as its fallback verdict. The result is the number of invalid directories,
// whether they were kept or removed, or -1 when changes are not allowed, the user aborts or memory
// runs short.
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
    const char *dir = zu::inventory::role_dir(h, "installed");
    auto walk = zu::repair::read_listing(dir, true);
    if (!walk) {
        // Copied at once, before the logging call can overwrite errno.
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure opening <%s> for reading: %s", dir ? dir : "",
             std::strerror(err));
        // A listing that cannot be opened counts as nothing found, so 0 does not prove that the
        // area was examined.
        return 0;
    }

    zu::repair::decider decide(kChoices, verdict::keep);
    int examined = 0;
    int found = 0;
    for (const zu::repair::dir_entry &e : walk->entries) {
        if (e.kind != entry_kind::directory) {
            zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", e.name.c_str());
            continue;
        }
        // Drops "." and ".." together with hidden directories, before they are counted.
        if (e.name[0] == '.') continue;
        ++examined;
        // The record is loaded only as a test; the temporary owner releases it at the end of the
        // condition.
        if (zu::unique_zui(zum_zul_info(h, e.name.c_str()))) continue;

        ++found;
        zu::repair::show(zu::repair::format("%s is not a valid package dir\n", e.name.c_str()));
        // A dry run has already counted and shown the entry; it stops before the question and the
        // removal.
        if (dry_run) continue;
        const std::string path = std::string(dir) + "/" + e.name;
        switch (decide.decide(zu::repair::format("remove directory %.1000s", path.c_str()))) {
        case verdict::keep:
            zlog(LOG_LVL_INFO, "keeping %s", e.name.c_str());
            break;
        case verdict::act:
            zlog(LOG_LVL_INFO, "removing %s", e.name.c_str());
            // A failed removal is only logged: the walk goes on and the entry stays in the count.
            if (zum_zuf_rmdir(path.c_str()) != 0)
                zlog(LOG_LVL_ERROR, "failed to remove %.1000s", path.c_str());
            break;
        case verdict::abort:
            zlog(LOG_LVL_ERROR, "aborting chkinst");
            return -1;
        }
    }

    // Counts valid and invalid directories alike: five directories with two invalid log 5 here and
    // return 2.
    zlog(LOG_LVL_DEBUG, "Found %d packages", examined);
    if (!zu::repair::close_listing(*walk)) {
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure closing <%s>: %s", dir, std::strerror(err));
    }
    return found;
}

} // namespace

extern "C" int zum_chkinst(zum_handle *h) {
    try {
        return chkinst(h);
    } catch (const std::bad_alloc &) {
        zlog(LOG_LVL_ERROR, "aborting chkinst");
        return -1;
    }
}
