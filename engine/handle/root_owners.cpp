// Whether other users than root and the caller can change the system under the root: the
// inventory and the configuration file, and every directory above them up to the system
// root, checked as sudo and ssh check their files.
#include "engine/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/c_boundary.h"

namespace {

// Why one path is someone else's to change; 0 when it is not.
int foreign(const struct stat &st) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return ZUM_FOREIGN_OWNER;
    if (st.st_mode & S_IWOTH) return ZUM_FOREIGN_WRITABLE;
    // The caller's own group (a private group) and root's are no other users.
    if ((st.st_mode & S_IWGRP) && st.st_gid != 0 && st.st_gid != ::getegid())
        return ZUM_FOREIGN_WRITABLE;
    return 0;
}

// The first path from the system root down to the system path sys_path (itself included)
// that another user can change, in bad; false when there is none. A path that does not
// exist ends the walk: nothing below it can be there yet.
bool first_foreign(std::string_view sys_path, std::string &bad, int &why) {
    std::string real = zu::real_path("/");
    while (real.size() > 1 && real.back() == '/') real.pop_back();
    struct stat st {};
    // The root itself is the caller's to name and may be a link; below it nothing may be.
    if (::stat(real.c_str(), &st) != 0) return false;
    if ((why = foreign(st))) {
        bad = real;
        return true;
    }
    if (real == "/") real.clear();
    while (!sys_path.empty()) {
        while (!sys_path.empty() && sys_path.front() == '/') sys_path.remove_prefix(1);
        const std::size_t slash = sys_path.find('/');
        const std::string_view part = sys_path.substr(0, slash);
        sys_path.remove_prefix(slash == std::string_view::npos ? sys_path.size() : slash);
        if (part.empty()) continue;
        real += "/";
        real += part;
        if (::lstat(real.c_str(), &st) != 0) return false;
        if ((why = foreign(st))) {
            bad = real;
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" char *zum_foreign_root_path(int *why) {
    return zu::c_boundary(static_cast<char *>(nullptr), [&]() -> char * {
        std::string bad;
        int reason = 0;
        for (const char *sys : {ZUM_INVENTORY_ROOT, ZUM_CONF_PATH}) {
            if (!first_foreign(sys, bad, reason)) continue;
            if (why) *why = reason;
            return strdup(bad.c_str());
        }
        return nullptr;
    });
}
