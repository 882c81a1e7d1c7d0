// Opening and closing the engine handle, and the inventory lock.
#include "engine/zum.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "engine/handle/payload_limits.h"
#include "engine/handle/resolve.h"
#include "engine/handle/script_timeout.h"
#include "engine/handle/stage_area.h"
#include "engine/lockfile.h"
#include "engine/paths.h"
#include "foundation/c_boundary.h"
#include "foundation/conf_flag.h"
#include "foundation/handles.h"
#include "foundation/io.h"
#include "foundation/lconf.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace {

// The directory map's roles, in map order; each lives at root + "/" + role.
constexpr const char *kDirRoles[] = {"installed", "stagearea", "fileindex", "certstore",
                                     "scriptdir"};

// The lock file's name in the inventory directory.
constexpr const char *kLockName = "lock";

void free_handle(zum_handle *h) {
    std::free(h->root);
    std::free(h->conf);
    std::free(h->dist_name);
    std::free(h->dist_vers);
    if (h->dirs) ekva_free(h->dirs);
    std::free(h);
}
using unique_handle = zu::c_ptr<zum_handle, free_handle>;

// strdup whose failure unwinds the open; NULL stays NULL.
char *dup_or_throw(const char *s) {
    if (!s) return nullptr;
    char *copy = strdup(s);
    if (!copy) throw std::bad_alloc();
    return copy;
}

std::string lock_path(const char *root) {
    return std::string(root) + "/" + kLockName;
}

// The inventory directory, reached from the system root without following a link: the
// lock is taken in there by name, whatever the length of the path. -1 with errno.
zu::unique_fd inventory_dir(const zum_handle *h) {
    return zu::fops::open_real(h->root, O_PATH | O_DIRECTORY);
}

zu::lockfile::status acquire_lock(const zum_handle *h, int &fd) {
    const zu::unique_fd dir = inventory_dir(h);
    if (!dir) return zu::lockfile::status::open_failed;
    return zu::lockfile::acquire(dir.get(), kLockName, fd);
}

// What a room above left for the lock holder to finish (it clears the hook itself).
void finish_before_unlock(zum_handle *h) {
    if (h->before_unlock) zu::c_boundary_void([&] { h->before_unlock(h); });
    h->before_unlock = nullptr;
}

int release_lock(zum_handle *h) {
    const zu::unique_fd dir = inventory_dir(h);
    if (!dir) return -1;
    return zu::lockfile::release(dir.get(), kLockName, h->lock_fd);
}

// Replaces the file's content by text (a longer leftover is cut off); false with errno on
// failure.
bool write_whole(int fd, const std::string &text) {
    return zu::pwrite_all(fd, text.data(), text.size(), 0) &&
           ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

// Settings that turn a check off when no; the catalogue modules read the second. A value
// that is neither yes nor no is a mistake that must not pass for no.
constexpr const char *kSecurityFlags[] = {"require_sha256", "zuc_require_signed_index"};

bool security_flags_valid(ekva *cfg, const char *path) {
    for (const char *key : kSecurityFlags) {
        const char *value = ekva_getval(cfg, key);
        if (!value || zu::parse_flag(value)) continue;
        const std::optional<zu::setting_place> at = zu::lconf_setting_place(path, key);
        std::fprintf(stderr, "%s line %u: %s must be yes or no, not \"%s\"\n",
                     at ? at->file.c_str() : path, at ? at->line : 0, key, value);
        return false;
    }
    return true;
}

zum_handle *open_handle(const char *root, const char *conf) {
    unique_handle h(static_cast<zum_handle *>(std::calloc(1, sizeof(zum_handle))));
    if (!h) return nullptr;
    h->lock_fd = -1;
    h->root = dup_or_throw(root ? root : zu::real_path(ZUM_INVENTORY_ROOT).c_str());
    h->conf = dup_or_throw(conf ? conf : zu::real_path(ZUM_CONF_PATH).c_str());

    zu::unique_ekva cfg(lconf_read(nullptr, h->conf));
    if (!cfg) {
        std::fprintf(stderr, "Failed to read zum config %s\n", h->conf);
        return nullptr;
    }
    const char *arch = ekva_getval(cfg.get(), "arch_name");
    if (!arch) {
        std::fputs("Failed to get arch_name from config\n", stderr);
        return nullptr;
    }
    h->arch = zum_arch_getid(arch);
    if (h->arch == ZUM_ARCH_UNKNOWN) {
        std::fprintf(stderr, "Invalid architecture specified: %s\n", arch);
        return nullptr;
    }
    h->dist_name = dup_or_throw(ekva_getval(cfg.get(), "dist_name"));
    h->dist_vers = dup_or_throw(ekva_getval(cfg.get(), "dist_vers"));
    zu::zuf::read_limits(cfg.get(), h.get());
    zu::handle::read_script_timeout(cfg.get(), h.get());
    if (!security_flags_valid(cfg.get(), h->conf)) return nullptr;
    const char *sha256 = ekva_getval(cfg.get(), "require_sha256");
    h->require_sha256 = sha256 && zu::parse_flag(sha256).value_or(true);
    // Any other value than a yes keeps every flush.
    const char *unsafe = ekva_getval(cfg.get(), "unsafe_io");
    h->unsafe_io = unsafe && zu::parse_flag(unsafe).value_or(false);

    h->dirs = ekva_new(6, EKVA_REPLACE);
    if (!h->dirs) return nullptr;
    for (const char *role : kDirRoles) {
        std::string dir = std::string(h->root) + "/" + role;
        if (ekva_addval(&h->dirs, role, dir.c_str(), EKVA_APPEND) <= 0) return nullptr;
    }
    h->locked = 0;
    return h.release();
}

} // namespace

extern "C" {

zum_handle *zum_open(const char *root, const char *conf) {
    return zu::c_boundary(nullptr, [&] { return open_handle(root, conf); });
}

int zum_close(zum_handle *h) {
    if (!h) return 0;
    finish_before_unlock(h);
    if (h->locked == 1) {
        zu::c_boundary_void([&] { release_lock(h); });
        // Released or not, the lock goes with the handle; at worst the file stays behind.
        zu::lockfile::drop(h->lock_fd);
    }
    free_handle(h);
    return 0;
}

int zum_lock(zum_handle *h) {
    if (!h || !h->root) return -1;
    if (h->locked == 1 && h->lock_fd >= 0) return 0;
    return zu::c_boundary(-1, [&] {
        std::string name = lock_path(h->root);
        int fd = -1;
        // errno tells the caller why: EWOULDBLOCK only while another program holds it.
        switch (acquire_lock(h, fd)) {
        case zu::lockfile::status::open_failed: {
            const int err = errno == EWOULDBLOCK ? EIO : errno;
            std::fprintf(stderr, "Could not open lock file %s\n", name.c_str());
            errno = err;
            return -1;
        }
        case zu::lockfile::status::busy:
            std::fprintf(stderr, "Could not lock lock file %s\n", name.c_str());
            errno = EWOULDBLOCK;
            return -1;
        case zu::lockfile::status::held:
            break;
        }
        if (!write_whole(fd, std::to_string(::getpid()) + "\n")) {
            const int err = errno;
            // The lock is the record lock, not the number: on a full disk, where removing
            // packages is how space is won back, it is held without it.
            if (err == ENOSPC || err == EDQUOT) {
                // An empty file names nobody; the rest of a cut number could name another.
                while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
                }
                zlog(LOG_LVL_WARNING, "the lock file %s holds no process id: %s", name.c_str(),
                     std::strerror(err));
            } else {
                std::fprintf(stderr, "Could not write lock file %s: %s\n", name.c_str(),
                             std::strerror(err));
                zu::lockfile::drop(fd);
                errno = err == EWOULDBLOCK ? EIO : err;
                return -1;
            }
        }
        h->lock_fd = fd;
        h->locked = 1;
        // Every changing operation holds the lock; its stage area is nobody else's to read.
        // A failure here is reported by the transaction that needs the area.
        zu::txn::private_stage_area(h);
        zu::txn::reserve_space(h);
        return 0;
    });
}

int zum_unlock(zum_handle *h) {
    if (!h || h->locked != 1) return 0;
    finish_before_unlock(h);
    const int released = zu::c_boundary(-1, [&] { return release_lock(h); });
    if (released != 0) return -1;
    h->locked = 0;
    return 0;
}

} // extern "C"
