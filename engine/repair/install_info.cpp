// Rewriting the install information (inst.txt) of an installed package.
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "engine/fileops.h"
#include "engine/inventory/internal.h"
#include "engine/repair.h"
#include "engine/txn/registration_records.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

int fixinst(zum_handle *h, const zuk_info *zui, char type, const char *head) {
    if (!zui || !zui->name) return -1;
    zlog(LOG_LVL_DEBUG, "fixing installation info for %s ", zui->name);
    const char *dir = zu::inventory::role_dir(h, "installed");
    // The name becomes one entry of the installed area and nothing else.
    if (!dir || !zu::inventory::is_entry_name(zui->name)) {
        zlog(LOG_LVL_ERROR, "zum_fixinst_zuk: Failed to write new install info for package %s",
             zuk_puname(zui));
        return -1;
    }

    const std::string base = std::string(dir) + "/";
    const std::string pkgdir = base + zui->name;
    std::string new_dir = base + "." + zui->name + ".new";
    const std::string old_dir = base + "." + zui->name + ".old";
    const std::string new_inst = new_dir + "/inst.txt";

    zum_zuf_rmdir(new_dir.c_str()); // what an interrupted run left must not be reused
    zum_zuf_mkdir(new_dir.data(), 0755);
    const bool written = zu::txn::write_inst(new_inst, zui->install_time, type, head,
                                             zui->update_times, std::time(nullptr));
    if (written && type != zui->install_type)
        zlog(LOG_LVL_ERROR, "zum_fixinst_zuk: change install_type from %c to %c for package %s",
             zui->install_type, type, zuk_puname(zui));
    // The rename replaces the file in one step: a reader sees the old record or the new one.
    if (!written || std::rename(new_inst.c_str(), (pkgdir + "/inst.txt").c_str()) != 0) {
        zlog(LOG_LVL_ERROR, "zum_fixinst_zuk: Failed to write new install info for package %s",
             zuk_puname(zui));
        zum_zuf_rmdir(new_dir.c_str());
        return -1;
    }
    zum_zuf_rmdir(new_dir.c_str());
    zum_zuf_rmdir(old_dir.c_str());
    return 0;
}

} // namespace

extern "C" int zum_fixinst_zuk(zum_handle *h, const zuk_info *zui, char type, const char *head) {
    return zu::c_boundary(-1, [&] { return fixinst(h, zui, type, head); });
}
