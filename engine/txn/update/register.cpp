// The registration of an updated package: built completely beside the installed one, with
// the installation history carried over, so that the inventory shows the old version until
// the new one is whole and swapped in (txn_commit).
#include <ctime>
#include <string>

#include "engine/hold.h"
#include "engine/txn/commit.h"
#include "engine/txn/registration.h"
#include "engine/txn/registration_records.h"
#include "engine/txn/stage_paths.h"
#include "engine/txn/update/internal.h"
#include "engine/zuk_info.h"
#include "foundation/log.h"

namespace {

using zu::txn::reg_fail;

// The failure message of each part of the registration; info and the data hash list share
// one for the whole registration.
void report(reg_fail what, const char *puname) {
    if (what != reg_fail::info) zu::txn::report_copy_failure("zum_update_zuk", what, puname);
    if (what == reg_fail::info || what == reg_fail::data_hash)
        zlog(LOG_LVL_ERROR, "Failed to register package %s in local inventory", puname);
}

// Writes fileindex/.NAME.new from add. false after an ERROR.
bool write_index(zum_handle *h, const char *name, const std::string &puname, char *const *add) {
    const std::string cur = zu::txn::file_index(h, name);
    const std::string prev = zu::txn::file_index(h, zu::txn::old_name(name));
    const std::string next = zu::txn::file_index(h, zu::txn::new_name(name));
    zlog(LOG_LVL_DEBUG, "Cur fileindex name: <%s>", cur.c_str());
    zlog(LOG_LVL_DEBUG, "Old fileindex name: <%s>", prev.c_str());
    zlog(LOG_LVL_DEBUG, "New fileindex name: <%s>", next.c_str());
    if (!add || zu::txn::write_file_index(next, add)) return true;
    zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to write fileindex for package %s", puname.c_str());
    return false;
}

} // namespace

namespace zu::update {

bool build_registration(zum_handle *h, const zuk_info *old_zui, const zuk_info *new_zui,
                        const std::string &new_dir, const zu::txn::fork_lists &lists,
                        char *const *add) {
    const char *name = new_zui->name;
    const std::string puname = zuk_puname(new_zui);
    zlog(LOG_LVL_DEBUG, "Registering %s ", name);
    // What an interrupted update left here would mix into this registration, or be taken
    // for the old file index kept during the swap.
    zu::txn::drop_new(h, name);
    zu::txn::drop_index("zum_update_zuk", zu::txn::file_index(h, zu::txn::old_name(name)));

    const std::string pkgdir = zu::txn::package_dir(h, zu::txn::new_name(name));
    if (reg_fail what = zu::txn::register_forks(new_dir, pkgdir, lists); what != reg_fail::none) {
        report(what, puname.c_str());
        zu::txn::drop_new(h, name);
        return false;
    }

    const char type = old_zui->install_type ? old_zui->install_type : 'X';
    if (!zu::txn::write_inst(pkgdir + "/inst.txt", old_zui->install_time, type,
                             old_zui->install_head, old_zui->update_times,
                             static_cast<std::int64_t>(std::time(nullptr)))) {
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to write install info for package %s",
             puname.c_str());
        zu::txn::drop_new(h, name);
        return false;
    }

    // A hold outlives the versions it holds (a reinstall, or an update by file).
    if (zum_is_held(h, name) && !zu::txn::mark_held(pkgdir)) {
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to keep the hold of package %s",
             puname.c_str());
        zu::txn::drop_new(h, name);
        return false;
    }

    if (!write_index(h, name, puname, add)) {
        zu::txn::drop_new(h, name);
        return false;
    }
    return true;
}

} // namespace zu::update
