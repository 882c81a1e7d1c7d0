// One driver for install and update requests: every package file staged and checked
// against its signed description first, then the dependencies from the last planned to the
// first, then the requested package, each with its progress and its line in the action log;
// the configuration scripts of everything handled run at the end, also after a failure.
#ifndef ZUM_ENGINE_TXN_REQUEST_DRIVER_H
#define ZUM_ENGINE_TXN_REQUEST_DRIVER_H

#include <vector>

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"

namespace zu::txn {

// What an install and an update request say and do in their own way.
struct request_words {
    const char *fn;      // the public function, which begins its messages
    const char *get_dep; // the verbose staging text of a dependency
    // Whether each item's action ('I', 'U') says what is done; otherwise all is installed.
    bool follows_actions;
    const char *dep_install_failed;  // name, rc
    const char *main_installed;      // name
    const char *main_install_failed; // name, rc; NULL: only the result is traced
    int nothing_to_do;               // the result when the requested package needs nothing
};

// The name of a dependency item: its record's, or the one it was asked by.
const char *dep_name(const zud *d);
// The dependency items a request handles, in that order (last entry first).
std::vector<const zud *> deps_to_handle(const zut *item);
// The packages the request will install or update, in that order: the same decisions as the
// request makes, on the inventory as it will be when each comes.
std::vector<const zuk_info *> planned_packages(zum_handle *h, const zut *item,
                                               const std::vector<const zud *> &deps,
                                               bool follows_actions);

// Runs an install or update request (with the lock held) at the C boundary.
int run_request(zum_handle *h, zut *item, void *conn, int verbose, const request_words &words);

} // namespace zu::txn

#endif
