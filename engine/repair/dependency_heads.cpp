// Packages installed as a dependency whose install head is gone or no longer needs them.
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/inventory.h"
#include "engine/repair.h"
#include "engine/repair/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

using zu::repair::verdict;

// The key offered is "l", so accepting the default changes nothing. The upper-case keys give the
// same verdicts as the lower-case ones but make them standing.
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

    // The reference stays valid for the life of the object, since the map is not changed after
    // load(); the shared empty vector serves names nobody depends on.
    const std::vector<std::string> &of(const char *name) {
        if (!read_) load();
        static const std::vector<std::string> none;
        auto it = by_dep_.find(name);
        return it == by_dep_.end() ? none : it->second;
    }

  private:
    void load() {
        // Set before reading, so the inventory is listed at most once, even when the listing
        // yields nothing; each question then gets an empty answer.
        read_ = true;
        zuk_info **raw = nullptr;
        zum_list_zui(h_, nullptr, 1, &raw);
        zu::c_ptr<zuk_info *, zum_zui_list_free> list(raw);
        for (zuk_info **p = list.get(); p && *p; ++p) {
            const zuk_info *rec = *p;
            // A record naming a dependency twice is still one dependant.
            std::unordered_set<std::string_view> seen;
            // The map is keyed by what zu::dep_name makes of an entry, so of() must be asked with
            // a name in that form. The set is new for each record: two records naming the same
            // dependency both become dependants, one record naming it twice is added once.
            for (char **d = rec->depends; d && *d; ++d)
                if (seen.insert(zu::dep_name(*d)).second)
                    by_dep_[std::string(zu::dep_name(*d))].emplace_back(rec->name);
        }
    }

    zum_handle *h_;
    bool read_ = false;
    std::unordered_map<std::string, std::vector<std::string>> by_dep_;
};

// Looks up the recorded install head of each dependency package and reports the package when that
// head is missing or does not list it. The return value counts findings, whatever was decided
// about them.
int chkhead(zum_handle *h) {
    if (!zu::repair::may_change(h, "zum_chkhead")) return -1;
    zu::repair::decider decide(kChoices, verdict::keep);
    dependents needs(h);
    int found = 0;
    int rc = zu::repair::for_each_package(h, [&](const std::string &name) {
        zu::unique_zui pkg(zum_zul_info(h, name.c_str()));
        // Directories without a readable package are not findings here; zum_chkinst counts those.
        if (!pkg) {
            zlog(LOG_LVL_DEBUG, "%s is not a valid package, skipping", name.c_str());
            return true;
        }
        if (pkg->install_type != 'D') return true;

        const char *pname = pkg->name;
        // A package without a recorded head gets an empty string, so the lookup and the "%s"
        // messages below never receive null.
        const char *head = pkg->install_head ? pkg->install_head : "";
        zu::unique_zui head_pkg(zum_zul_info(h, head));
        if (head_pkg && zuk_dep_list_has(head_pkg->depends, pname)) {
            zlog(LOG_LVL_DEBUG, "zum_chkhead: %s is still needed by %s", pname, head);
            return true;
        }
        if (head_pkg)
            zu::repair::show(zu::repair::format(
                "%s was installed as a dependency of %s, but %s no longer needs it\n", pname, head,
                head));
        else
            zu::repair::show(zu::repair::format(
                "%s was installed as a dependency of %s, but %s is no longer installed\n", pname,
                head, head));
        // Other dependants are shown to help the user decide; they do not cancel the finding. If P
        // was installed for A, A is gone and B depends on P, both messages appear and found still
        // rises by 1.
        for (const std::string &user : needs.of(pname))
            zu::repair::show(
                zu::repair::format("zum_chkhead: %s is still needed by %s\n", pname, user.c_str()));

        ++found;
        // This comes after the messages and the count but before decide(), so a dry run reports
        // the same findings without asking.
        if (dry_run) return true;
        switch (decide.decide("fix install info")) {
        case verdict::keep:
            zlog(LOG_LVL_INFO, "leaving %s", name.c_str());
            break;
        case verdict::act:
            zlog(LOG_LVL_INFO, "fixing %s not yet implemented", name.c_str());
            break;
        case verdict::abort:
            zlog(LOG_LVL_ERROR, "aborting chkhead");
            return false;
        }
        return true;
    });
    // An unreadable area gives rc 1, and since the callback never ran, found is still 0. Only an
    // abort becomes -1, which drops the count gathered so far.
    return rc < 0 ? -1 : found;
}

} // namespace

extern "C" int zum_chkhead(zum_handle *h) {
    return zu::c_boundary(
        -1, [&] { return chkhead(h); }, [&] { zlog(LOG_LVL_ERROR, "aborting chkhead"); });
}
