// The checks a request makes on all of its packages at once, after every package file is
// staged and agrees with what was signed and before the first package changes the system:
// no file claimed twice, and room for everything on every file system it writes to.
#ifndef ZUM_ENGINE_TXN_REQUEST_PREFLIGHT_H
#define ZUM_ENGINE_TXN_REQUEST_PREFLIGHT_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/zuk_info.h"
#include "engine/zum.h"

namespace zu::txn {

// One package of a request as the checks see it.
struct preflight_package {
    const zuk_info *zui;
    std::string stage_file;
    struct file {
        std::string path; // system path
        std::int64_t size;
    };
    std::vector<file> files;    // what its data fork writes
    std::vector<file> replaced; // files of the system it backs up (existing, regular)
};

// Whether packages (the request's, in its order) can all be handled: false after the ERRORs
// (beginning with fn) that name the conflict or the file system without room.
bool request_fits(zum_handle *h, const char *fn, const std::vector<const zuk_info *> &packages);

// The free-space half of the above, on packages already read.
bool request_has_room(zum_handle *h, const char *fn, const std::vector<preflight_package> &pkgs);

} // namespace zu::txn

#endif
