// The hold marker beside a package's inventory entry.
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/hold.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace {

// Keeps a package's hold as the mere presence of a regular file in its inventory directory; the
// content is not looked at. Setting or dropping a hold needs an installed package, judged by its
// inst.txt, while the query looks at the marker alone and answers 0 for an unusable name.
constexpr const char *kMarker = "held";

// The package's inventory directory, or "" when the name cannot be one.
std::string package_dir(zum_handle *h, const char *name) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    if (!dir || !zu::inventory::is_entry_name(name)) return {};
    return std::string(dir) + "/" + name;
}

bool installed(const std::string &pkgdir) {
    struct stat st {};
    // The empty string has to be refused first, or the path tested would be /inst.txt at the root.
    return !pkgdir.empty() && ::stat((pkgdir + "/inst.txt").c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

int set_held(zum_handle *h, const char *name, int held) {
    const std::string pkgdir = package_dir(h, name);
    if (!installed(pkgdir)) return -1;
    const std::string marker = pkgdir + "/" + kMarker;
    if (!held) {
        // A marker that is already gone counts as dropped, so the call can be repeated.
        if (::unlink(marker.c_str()) == 0 || errno == ENOENT) return 0;
        zlog(LOG_LVL_ERROR, "zum_set_held: Failed to drop the hold of %s", name);
        return -1;
    }
    // Never through a link: the marker is a plain file of the inventory's own.
    zu::unique_fd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        zlog(LOG_LVL_ERROR, "zum_set_held: Failed to hold %s", name);
        return -1;
    }
    // Nothing is written, and without O_EXCL an existing marker opens as well, so holding a held
    // package succeeds too.
    return 0;
}

} // namespace

extern "C" {

int zum_is_held(zum_handle *h, const char *name) {
    return zu::c_boundary(0, [&] {
        const std::string pkgdir = package_dir(h, name);
        struct stat st {};
        // lstat does not follow a link, so one bearing the marker's name does not count as a hold,
        // in step with O_NOFOLLOW in set_held.
        return !pkgdir.empty() && ::lstat((pkgdir + "/" + kMarker).c_str(), &st) == 0 &&
                       S_ISREG(st.st_mode)
                   ? 1
                   : 0;
    });
}

int zum_set_held(zum_handle *h, const char *name, int held) {
    return zu::c_boundary(-1, [&] { return set_held(h, name, held); });
}

} // extern "C"
