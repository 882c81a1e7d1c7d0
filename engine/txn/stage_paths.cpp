// The paths of a package's stage and registration.
#include "engine/txn/stage_paths.h"

namespace zu::txn {

namespace {

// Builds stage and registration paths by joining the handle's directories with package names;
// nothing is created or looked up on disk. A missing handle or role yields an empty string, never
// null, so the callers can join it directly.
const char *dir_of(zum_handle *h, const char *role) {
    const char *d = h && h->dirs ? ekva_getval(h->dirs, role) : nullptr;
    return d ? d : "";
}

} // namespace

stage_paths stage_of(zum_handle *h, const zuk_info *zui) {
    const std::string puname = zuk_puname(zui) ? zuk_puname(zui) : "";
    const std::string area = dir_of(h, "stagearea");
    stage_paths p;
    p.file = area + "/" + puname + ".zuk";
    p.stage = area + "/" + puname;
    p.new_dir = p.stage + "/new";
    p.old_dir = p.stage + "/old";
    return p;
}

std::string package_dir(zum_handle *h, std::string_view name) {
    const std::string_view dir(dir_of(h, "installed"));
    // Each part is cut to 1000 bytes, so the result has at most 2001.
    return std::string(dir.substr(0, 1000)) + "/" + std::string(name.substr(0, 1000));
}

std::string file_index(zum_handle *h, std::string_view name) {
    return std::string(dir_of(h, "fileindex")) + "/" + std::string(name);
}

std::string new_name(const char *name) {
    // For foo this gives .foo.new.
    return "." + std::string(name) + ".new";
}

std::string old_name(const char *name) {
    return "." + std::string(name) + ".old";
}

} // namespace zu::txn
