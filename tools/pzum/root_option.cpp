// The system root given on the command line. It has the meaning of ZUM_SYSROOT and goes
// through the same checks afterwards, since everything asks the engine's root mapping. A
// privileged run for another user drops the variable with the rest of the caller's
// environment, and says so.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "engine/paths.h"
#include "tools/pzum/pzum.h"

namespace pz {

int apply_root_option(const global_options &opts) {
    if (opts.root.empty()) {
        if (!sysroot_dropped()) return kOk;
        complain("ZUM_SYSROOT is ignored when pzum runs with privileges for another user "
                 "(sudo, pkexec); give --root DIR to work on that system root");
        // This system's own configuration is used then; without one, that line is the
        // whole story.
        zu::unique_str conf(zum_path(ZUM_CONF_PATH));
        return conf && ::access(conf.get(), R_OK) == 0 ? kOk : kFailed;
    }
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(opts.root, ec);
    zum_set_sysroot(ec ? opts.root.c_str() : dir.c_str());
    return kOk;
}

} // namespace pz
