// Updating one installed package to its staged new version: the package transaction with
// an old version.
#include <cstring>

#include "engine/inventory/internal.h"
#include "engine/txn/package/transaction.h"
#include "engine/update.h"

extern "C" int zum_update_zuk(zum_handle *h, zut *item, const zuk_info *old_zui,
                              const zuk_info *new_zui, void *conn, int verbose) {
    (void)conn; // the package file was staged by the request
    if (!h || !old_zui || !new_zui || !old_zui->name ||
        !zu::inventory::is_entry_name(new_zui->name) ||
        std::strcmp(old_zui->name, new_zui->name) != 0)
        return -1;
    return zu::txn::run_package(h, item, old_zui, new_zui, nullptr, verbose);
}
