// An install request: the request driver with every item installed.
#include "engine/install.h"
#include "engine/txn/request/driver.h"

extern "C" int zum_exe_install(zum_handle *h, zut *item, void *conn, int verbose) {
    static const zu::txn::request_words words = {
        "zum_exe_install",
        "getting %s.zuk",
        false,
        "Installation of %s failed with rc=%d\n",
        "installation of %s succeeded\n",
        "installation of %s failed with rc=%d\n",
        0,
    };
    return zu::txn::run_request(h, item, conn, verbose, words);
}
