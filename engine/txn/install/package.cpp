// Installing one staged package: the package transaction without an old version.
#include "engine/install.h"
#include "engine/inventory/internal.h"
#include "engine/txn/package/transaction.h"
#include "foundation/log.h"

extern "C" int zum_install_zuk(zum_handle *h, zut *item, const zuk_info *zui, const char *requester,
                               void *conn, int verbose) {
    (void)conn; // the package file was staged before
    if (!h || !zui || !zui->name) return -1;
    // The name becomes a directory of the inventory; it must stay one entry of it.
    if (!zu::inventory::is_entry_name(zui->name)) {
        zlog(LOG_LVL_ERROR, "zum_install_zuk: invalid package name <%s>", zui->name);
        return -1;
    }
    return zu::txn::run_package(h, item, nullptr, zui, requester ? requester : zui->name, verbose);
}
