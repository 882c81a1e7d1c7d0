// The inventory entry of a newly installed package.
#include <ctime>
#include <string>

#include "engine/txn/install/internal.h"
#include "engine/txn/registration.h"
#include "engine/txn/registration_records.h"
#include "foundation/log.h"

namespace zu::install {

// Builds the inventory entry of a package under its temporary name: the forks, then the
// installation record, then the file index, stopping at the first step that fails. Nothing is
// renamed into place or cleaned up here, so after false the pieces already made are still there.
bool register_package(zum_handle *h, const zuk_info *zui, const char *requester,
                      const zu::txn::stage_paths &stage, const zu::txn::fork_lists &lists,
                      char **copy) {
    const std::string name = zui->name;
    const std::string puname = zuk_puname(zui);
    zlog(LOG_LVL_DEBUG, "registering %s for candidate %s", name.c_str(), requester);
    // Built beside the inventory and renamed into place whole, so that nobody ever sees a
    // half-made entry; what an interrupted run left there goes first.
    const std::string building = zu::txn::new_name(name.c_str());
    zu::txn::drop_new(h, name.c_str());
    const std::string pkgdir = zu::txn::package_dir(h, building);
    // This also creates pkgdir, so it must come before inst.txt is written there.
    const zu::txn::reg_fail failed = zu::txn::register_forks(stage.new_dir, pkgdir, lists);
    if (failed != zu::txn::reg_fail::none) {
        zu::txn::report_copy_failure("zum_install_zuk", failed, puname.c_str());
        return false;
    }

    // This compares characters, not pointers, and requester must not be NULL. zum_install_zuk puts
    // the package's own name in place of a missing requester. Package foo requested by foo gets
    // 'X' and no head; libfoo requested by foo gets 'D' with head foo.
    const bool requested = name == requester;
    // The closing NULL and 0 leave out update times, as a first installation has none.
    if (!zu::txn::write_inst(pkgdir + "/inst.txt", static_cast<std::int64_t>(std::time(nullptr)),
                             requested ? 'X' : 'D', requested ? nullptr : requester, nullptr, 0)) {
        zlog(LOG_LVL_ERROR, "zum_install_zuk: Failed to write install info for package %s",
             puname.c_str());
        return false;
    }

    // The index lists copy, not the whole data fork, so a file the user chose to leave is not
    // recorded as this package's. A NULL copy writes no index and still counts as success.
    if (copy) {
        // Needed for the trace message only; the path written to comes from file_index.
        const char *dir = h->dirs ? ekva_getval(h->dirs, "fileindex") : nullptr;
        zlog(LOG_LVL_DEBUG, "zum_install_zuk: Writing fileindex for <%s> to <%s/%s>", name.c_str(),
             dir ? dir : "", name.c_str());
        if (!zu::txn::write_file_index(zu::txn::file_index(h, building), copy)) {
            zlog(LOG_LVL_ERROR, "zum_install_zuk: Failed to write fileindex for package %s",
                 puname.c_str());
            return false;
        }
    }
    return true;
}

} // namespace zu::install
