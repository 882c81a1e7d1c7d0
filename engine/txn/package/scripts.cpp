// The pre- and post-install scripts of a package transaction.
#include <string>

#include "engine/txn/package/transaction.h"
#include "engine/txn/package_script.h"
#include "foundation/log.h"

namespace zu::txn {

// Runs the package's own pre- or post-install script if the init list filled by the fork check
// names it; a package without one counts as success. run() calls it on either side of the copy
// step, so a nonzero result ends in give_up() before any file is written and in roll_back()
// afterwards.
int package_txn::add_script(bool pre) {
    using zu::scripts::run_kind;
    const char *which = pre ? "pre-install" : "post-install";
    zlog(LOG_LVL_DEBUG, "%s: Looking for %s script", fn(), which);
    if (!has_entry(lists_.init.get(), pre ? "/00-add.sh" : "/99-add.sh")) return 0;
    zlog(LOG_LVL_DEBUG, "%s: Found %s script, will execute", fn(), which);
    // A pre-install script may change the system before any backup is made.
    if (pre && !journal_.enter(zu::journal::step::scripts)) return -1;
    const run_kind kind = updating() ? (pre ? run_kind::update_pre : run_kind::update_post)
                                     : (pre ? run_kind::install_pre : run_kind::install_post);
    const std::string announce = std::string("executing ") + which + " script for " + name_;
    // old_ is null for an install, and new_ is by now the signed record that unpack() put in place
    // of the caller's.
    const int rc = run_script(h_, kind, {stage_.new_dir, "", ""}, fn(), old_, new_,
                              verbose_ ? announce.c_str() : nullptr);
    if (rc != 0) {
        zlog(LOG_LVL_ERROR, "%s", pre ? words_.pre_failed : words_.post_failed);
        return rc;
    }
    zlog(LOG_LVL_DEBUG, "%s: %s script successfully executed", fn(), which);
    return 0;
}

} // namespace zu::txn
