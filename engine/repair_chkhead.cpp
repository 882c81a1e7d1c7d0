// Packages installed as a dependency whose install head is gone or no longer needs them.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/inventory.h"
#include "engine/repair.h"
#include "engine/repair_internal.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

using zu::inventory::entry_kind;
using zu::repair::verdict;

// Each verdict except abort has a one-time key and a standing one. Abort needs no standing form,
// because the walk ends at once.
const zu::repair::choice_table kChoices = {{{
                                               {"l", "leave entry", verdict::keep, false},
                                               {"L", "Leave all entries", verdict::keep, true},
                                               {"f", "fix entry", verdict::act, false},
                                               {"F", "fix all entries", verdict::act, true},
                                               {"a", "abort chkhead", verdict::abort, false},
                                           }},
                                           "l"};

// Who depends on whom, as zum_dependson answers it (names in name order), from one reading
// of the inventory made on the first question: asking zum_dependson per finding would read
// the whole inventory again for each one. Nothing changes the inventory during the walk.
class dependents {
  public:
    explicit dependents(zum_handle *h) : h_(h) {}

    // The first call reads the inventory, so a run without findings never pays for it. The result
    // is a reference into the map, which stays unchanged after that, or the shared empty vector.
    const std::vector<std::string> &of(const char *name) {
        if (!read_) load();
        static const std::vector<std::string> none;
        auto it = by_dep_.find(name);
        return it == by_dep_.end() ? none : it->second;
    }

  private:
    void load() {
        // Marked as read before the attempt, so a listing that yields nothing is not repeated for
        // each finding.
        read_ = true;
        zuk_info **raw = nullptr;
        zum_list_zui(h_, nullptr, 1, &raw);
        zu::c_ptr<zuk_info *, zum_zui_list_free> list(raw);
        // Tolerates a null list as well as an empty one; the list ends with a null pointer, and
        // c_ptr frees it when load() returns.
        for (zuk_info **p = list.get(); p && *p; ++p) {
            const zuk_info *rec = *p;
            // A record naming a dependency twice is still one dependant.
            std::unordered_set<std::string_view> seen;
            // Entries are compared and stored as whole strings. The set holds views into the
            // record's own strings, which outlive it because the list is freed only after the
            // loop.
            for (char **d = rec->depends; d && *d; ++d)
                if (seen.insert(*d).second) by_dep_[*d].emplace_back(rec->name);
        }
    }

    zum_handle *h_;
    bool read_ = false;
    std::unordered_map<std::string, std::vector<std::string>> by_dep_;
};

// Reads the names of the installed area once, then checks each dependency package against the head
// recorded for it. A finding is shown, counted and, outside a dry run, put to the decider.
int chkhead(zum_handle *h) {
    if (!zu::repair::may_change(h, "zum_chkhead")) return -1;
    const char *dir = zu::inventory::role_dir(h, "installed");
    auto walk = zu::repair::read_listing(dir, true);
    if (!walk) {
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure opening <%s> for reading: %s", dir ? dir : "",
             std::strerror(err));
        // An unreadable area returns 0, the same as an area without findings; only the warning
        // tells them apart.
        return 0;
    }

    // One decider serves the whole walk, so a standing answer given for one package holds for the
    // rest.
    zu::repair::decider decide(kChoices, verdict::keep);
    dependents needs(h);
    int examined = 0;
    int found = 0;
    for (const zu::repair::dir_entry &e : walk->entries) {
        if (e.kind != entry_kind::directory) {
            zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", e.name.c_str());
            continue;
        }
        // Hidden names include saved copies such as ".NAME.old", which would otherwise be checked
        // as if they were installed.
        if (e.name[0] == '.') continue;
        // Counts every visible directory, valid package or not, and feeds only the closing debug
        // message, not the return value.
        ++examined;
        zu::unique_zui pkg(zum_zul_info(h, e.name.c_str()));
        if (!pkg) {
            zlog(LOG_LVL_DEBUG, "%s is not a valid package, skipping", e.name.c_str());
            continue;
        }
        if (pkg->install_type != 'D') continue;

        const char *name = pkg->name;
        // Null would be invalid for "%s" in the messages, so a missing head is replaced by an
        // empty string.
        const char *head = pkg->install_head ? pkg->install_head : "";
        zu::unique_zui head_pkg(zum_zul_info(h, head));
        // The head must both be installed and list the package; failing either makes a finding,
        // and head_pkg then selects which of the two messages is shown.
        if (head_pkg && in_array(head_pkg->depends, name)) {
            zlog(LOG_LVL_DEBUG, "zum_chkhead: %s is still needed by %s", name, head);
            continue;
        }
        if (head_pkg)
            zu::repair::show(zu::repair::format(
                "%s was installed as a dependency of %s, but %s no longer needs it\n", name, head,
                head));
        else
            zu::repair::show(zu::repair::format(
                "%s was installed as a dependency of %s, but %s is no longer installed\n", name,
                head, head));
        // These lines are advice only: with the head gone and two other packages depending on this
        // one, two lines are shown and found rises by 1.
        for (const std::string &user : needs.of(name))
            zu::repair::show(
                zu::repair::format("zum_chkhead: %s is still needed by %s\n", name, user.c_str()));

        ++found;
        // Skips the question but not the count, so a dry run returns the number of findings
        // without needing an answer.
        if (dry_run) continue;
        switch (decide.decide("fix install info")) {
        case verdict::keep:
            zlog(LOG_LVL_INFO, "leaving %s", e.name.c_str());
            break;
        case verdict::act:
            zlog(LOG_LVL_INFO, "fixing %s not yet implemented", e.name.c_str());
            break;
        case verdict::abort:
            zlog(LOG_LVL_ERROR, "aborting chkhead");
            // Gives up the count so far. The package records and the open directory are released
            // by their destructors.
            return -1;
        }
    }

    zlog(LOG_LVL_DEBUG, "Found %d packages", examined);
    // A failed close is only worth a warning, since all entries were read beforehand. dir cannot
    // be null here, because read_listing refuses null.
    if (!zu::repair::close_listing(*walk)) {
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure closing <%s>: %s", dir, std::strerror(err));
    }
    return found;
}

} // namespace

extern "C" int zum_chkhead(zum_handle *h) {
    // Running out of memory is turned into the same log line and -1 as an abort by the user, so
    // this exception does not reach a C caller.
    try {
        return chkhead(h);
    } catch (const std::bad_alloc &) {
        zlog(LOG_LVL_ERROR, "aborting chkhead");
        return -1;
    }
}
