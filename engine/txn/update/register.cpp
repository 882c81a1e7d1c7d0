// The registration of an updated package: built completely beside the installed one, with
// the installation history carried over, so that the inventory shows the old version until
// the new one is whole and swapped in (txn_commit).
#include <ctime>
#include <string>

#include "engine/fileops.h"
#include "engine/txn/commit.h"
#include "engine/txn/internal.h"
#include "engine/txn/update/internal.h"
#include "engine/zuk_info.h"
#include "foundation/log.h"

namespace {

using zu::txn::reg_fail;

// The failure message of each part of the registration; info and the data hash list share
// one for the whole registration.
void report(reg_fail what, const char *puname) {
    switch (what) {
    case reg_fail::none:
        return;
    case reg_fail::data_hash:
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to copy data hash file for package %s", puname);
        [[fallthrough]];
    case reg_fail::info:
        zlog(LOG_LVL_ERROR, "Failed to register package %s in local inventory", puname);
        return;
    case reg_fail::init_files:
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to copy init files for package %s", puname);
        return;
    case reg_fail::init_hash:
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to copy init hash file for package %s", puname);
        return;
    case reg_fail::conf_files:
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to copy conf files for package %s", puname);
        return;
    case reg_fail::conf_hash:
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to copy conf hash file for package %s", puname);
        return;
    case reg_fail::dump_files:
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to copy dump files for package %s", puname);
        return;
    case reg_fail::dump_hash:
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to copy dump hash file for package %s", puname);
        return;
    }
}

} // namespace

namespace zu::update {

std::string new_name(const char *name) {
    return "." + std::string(name) + ".new";
}
std::string old_name(const char *name) {
    return "." + std::string(name) + ".old";
}

void drop_new(zum_handle *h, const char *name) {
    zum_zuf_rmdir(zu::txn::package_dir(h, new_name(name)).c_str());
    zu::txn::drop_index("zum_update_zuk", zu::txn::file_index(h, new_name(name)));
}

bool build_registration(zum_handle *h, const zuk_info *old_zui, const zuk_info *new_zui,
                        const std::string &new_dir, const zu::txn::fork_lists &lists,
                        char *const *add) {
    const char *name = new_zui->name;
    const std::string puname = zuk_puname(new_zui);
    zlog(LOG_LVL_DEBUG, "Registering %s ", name);
    // What an interrupted update left here would mix into this registration, or be taken
    // for the old file index kept during the swap.
    drop_new(h, name);
    zu::txn::drop_index("zum_update_zuk", zu::txn::file_index(h, old_name(name)));

    const std::string pkgdir = zu::txn::package_dir(h, new_name(name));
    if (reg_fail what = zu::txn::register_forks(new_dir, pkgdir, lists); what != reg_fail::none) {
        report(what, puname.c_str());
        drop_new(h, name);
        return false;
    }

    const char type = old_zui->install_type ? old_zui->install_type : 'X';
    if (!zu::txn::write_inst(pkgdir + "/inst.txt", old_zui->install_time, type,
                             old_zui->install_head, old_zui->update_times,
                             static_cast<std::int64_t>(std::time(nullptr)))) {
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to write install info for package %s",
             puname.c_str());
        drop_new(h, name);
        return false;
    }

    const std::string cur = zu::txn::file_index(h, name);
    const std::string prev = zu::txn::file_index(h, old_name(name));
    const std::string next = zu::txn::file_index(h, new_name(name));
    zlog(LOG_LVL_DEBUG, "Cur fileindex name: <%s>", cur.c_str());
    zlog(LOG_LVL_DEBUG, "Old fileindex name: <%s>", prev.c_str());
    zlog(LOG_LVL_DEBUG, "New fileindex name: <%s>", next.c_str());
    if (add && !zu::txn::write_file_index(next, add)) {
        zlog(LOG_LVL_ERROR, "zum_update_zuk: Failed to write fileindex for package %s",
             puname.c_str());
        drop_new(h, name);
        return false;
    }
    return true;
}

} // namespace zu::update
