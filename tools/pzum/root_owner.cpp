// The refusal of a system root that another user can change: its links and files could
// turn what pzum does as root against the system, unless the caller says the root is an
// image of their own.
#include <cstdio>
#include <cstdlib>

#include "engine/paths.h"
#include "foundation/handles.h"
#include "tools/pzum/pzum.h"

namespace pz {

int refuse_foreign_root(const global_options &opts) {
    // A root the asking user can change would let them choose the signers and scripts that
    // root then trusts and runs.
    if (opts.image && working_for_another_user()) {
        std::fputs("pzum: --image is refused when pzum runs with privileges for another user "
                   "(sudo, pkexec)\n",
                   stderr);
        return kDenied;
    }
    if (opts.image) return kOk;
    int why = 0;
    zu::unique_str bad(zum_foreign_root_path(&why));
    if (!bad) return kOk;
    std::fprintf(stderr,
                 "pzum: %s %s; refusing to work on a system root that another user can "
                 "change (--image: it is an image of your own)\n",
                 bad.get(),
                 why == ZUM_FOREIGN_OWNER ? "is owned by another user"
                                          : "can be written by other users");
    return kDenied;
}

} // namespace pz
