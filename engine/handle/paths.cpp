/*
 * Turns system paths into the paths really opened by putting the system root before them. The root
 * is read from ZUM_SYSROOT at first use, unless zum_set_sysroot stored one before, and then kept
 * for the process.
 */
#include "engine/paths.h"
#include "foundation/c_boundary.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<std::string> &root_storage() {
    static std::optional<std::string> root;
    return root;
}

std::string normalised(const char *root) {
    std::string r = root ? root : "";
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    // "/" is kept as an empty string, so real_path returns system paths unchanged.
    if (r == "/") r.clear();
    return r;
}

const std::string &root() {
    auto &stored = root_storage();
    if (!stored) stored = normalised(secure_getenv("ZUM_SYSROOT"));
    return *stored;
}

} // namespace

namespace zu {

std::string real_path(std::string_view sys_path) {
    const std::string &r = root();
    if (r.empty()) return std::string(sys_path);
    std::string out = r;
    if (sys_path.empty() || sys_path.front() != '/') out += '/';
    out += sys_path;
    return out;
}

} // namespace zu

extern "C" {

// The pointer holds only until the next zum_set_sysroot.
const char *zum_sysroot(void) {
    return root().c_str();
}

void zum_set_sysroot(const char *r) {
    root_storage() = normalised(r);
}

// The caller frees the copy.
char *zum_path(const char *sys_path) {
    if (!sys_path) return nullptr;
    return zu::c_boundary(nullptr, [&] { return strdup(zu::real_path(sys_path).c_str()); });
}

} // extern "C"
