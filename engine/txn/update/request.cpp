// The update request: the request driver with each item installed or updated as its action
// says.
#include "engine/txn/request/driver.h"
#include "engine/update.h"

extern "C" int zum_exe_update(zum_handle *h, zut *item, void *conn, int verbose) {
    static const zu::txn::request_words words = {
        "zum_exe_update",
        "retrieving %s.zuk",
        true,
        "installation of %s failed with rc=%d\n",
        "installation of %s succeeded",
        nullptr,
        99,
    };
    return zu::txn::run_request(h, item, conn, verbose, words);
}
