// Getting the package files of a request into the stage area before anything is installed.
#ifndef ZUM_ENGINE_TXN_STAGING_H
#define ZUM_ENGINE_TXN_STAGING_H

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"

namespace zu::txn {

// Messages of one request's staging: the function named in errors, and the verbose texts
// for the main package and for dependencies ("getting %s.zuk", "retrieving %s.zuk").
struct stage_texts {
    const char *fn;
    const char *get_main;
    const char *get_dep;
};

// Stages the package file of zui at its stage file: from the backend through conn (source
// 'R', kept when already staged with the right size and SHA-1) or copied from its absolute
// URI (source 'L'). 0 or -1, with the messages of the request.
int stage_package(zum_handle *h, const zuk_info *zui, char source, void *conn, int verbose,
                  const char *get_text, const char *fn);
// Stages the main package and then every dependency item with a record whose status is
// not 'I', in array order, each dependency traced at DEBUG. 0, or -1 at the first failure.
int stage_request(zum_handle *h, const zut *item, void *conn, int verbose,
                  const stage_texts &texts);

} // namespace zu::txn

#endif
