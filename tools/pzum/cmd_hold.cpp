// hold and unhold: packages an upgrade leaves as they are and a removal does not take along
// as a dependency.
#include <string>

#include "engine/hold.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Carries out both hold and unhold, with the flag choosing the wanted state and the wording. Each
// name is handled by itself: a failure sets the exit code and the loop goes on, so later names are
// still processed. A package already in the wanted state is reported and does not count as a
// failure.
int change_holds(session &s, const command_line &cl, bool hold) {
    cl.only_options({});
    text_only(s.opts(), hold ? "hold" : "unhold");
    if (cl.operands.empty())
        throw usage_error{std::string(hold ? "hold" : "unhold") + " needs package names"};
    int rc = s.start(false);
    // The lock is taken before the hold states are read, so the test and the change below happen
    // under the same lock. A dry run only reads and goes without it.
    if (rc == kOk && !s.opts().dry_run) rc = s.lock();
    if (rc != kOk) return rc;
    rc = kOk;
    for (const std::string &name : cl.operands) {
        if (!is_installed(s, name)) {
            complain("%s is not installed", name.c_str());
            rc = kFailed;
            continue;
        }
        if ((zum_is_held(s.handle(), name.c_str()) != 0) == hold) {
            status(hold ? "%s is already held" : "%s is not held", name.c_str());
            continue;
        }
        if (s.opts().dry_run) {
            status(hold ? "%s would be held" : "%s would no longer be held", name.c_str());
            continue;
        }
        if (zum_set_held(s.handle(), name.c_str(), hold ? 1 : 0) != 0) {
            complain(hold ? "cannot hold %s" : "cannot drop the hold of %s", name.c_str());
            rc = kFailed;
            continue;
        }
        status(hold ? "%s is held: upgrades leave it as it is" : "%s is no longer held",
               name.c_str());
    }
    return rc;
}

} // namespace

int cmd_hold(session &s, const command_line &cl) {
    return change_holds(s, cl, true);
}

int cmd_unhold(session &s, const command_line &cl) {
    return change_holds(s, cl, false);
}

} // namespace pz
