// Content verification of an installed package: every file of its hash lists is hashed
// again and compared with what was recorded at installation.
#include "engine/chkhash.h"

#include <fcntl.h>
#include <strings.h>

#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "engine/handle/dir_cache.h"
#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "ui/zumui.h"

namespace {

using namespace zu::fops;

// Where the file of a hash list entry lives.
enum class source { inventory, system };

struct fork_recipe {
    const char *name;
    source where;
    bool found_always; // its "Found" line is shown without the verbose flag too
};

constexpr fork_recipe forks[] = {
    {"dump", source::inventory, false},
    {"init", source::inventory, true},
    {"data", source::system, true},
    {"conf", source::inventory, false},
};

// The fork directory of the package as an anchor that nothing read through it may climb
// out of; a missing fork, or one that is a link, leaves the anchor empty and every file
// unreadable.
anchor fork_anchor(const std::string &pkgdir, const char *fork) {
    anchor at;
    at.how = confine::beneath;
    unique_fd pkg(open(pkgdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (pkg) at.dir.reset(openat(pkg.get(), fork, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return at;
}

// The digest of the regular file at path inside the anchor, or false when it cannot be
// read. Inventory paths are taken relative to their fork directory.
bool digest_of(const anchor &at, source where, std::string_view path, std::string &hex) {
    if (!at.dir) return false;
    if (where == source::inventory)
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    unique_fd fd = open_file_in(at, path);
    return fd && sha1_fd(fd.get(), hex);
}

bool same_hash(const std::string &computed, const char *stored) {
    return strcasecmp(computed.c_str(), stored) == 0;
}

enum class outcome { same, missing, changed };

// The file at path inside the anchor against its stored hash; hex gets its digest.
outcome compare(const anchor &at, source where, std::string_view path, const char *stored,
                std::string &hex) {
    if (!digest_of(at, where, path, hex)) return outcome::missing;
    return same_hash(hex, stored) ? outcome::same : outcome::changed;
}

// Hashes the file shown as file; logs when it is missing or differs. true when it matches.
bool check_file(const anchor &at, source where, const char *path, const std::string &file,
                const char *stored, bool verbose) {
    std::string hex;
    switch (compare(at, where, path, stored, hex)) {
    case outcome::missing:
        zlog(LOG_LVL_ERROR, "zum_chkhash: %s not found", file.c_str());
        return false;
    case outcome::changed:
        zlog(LOG_LVL_ERROR, "zum_chkhash: mismatch on %s: expected: %s, found: %s", file.c_str(),
             stored, hex.c_str());
        return false;
    case outcome::same:
        break;
    }
    if (verbose) zumui_line_addf(zumui, "%s verfied ok.\n", file.c_str());
    return true;
}

// The installed configuration file against the hash its package recorded. An edited file
// is normal; a missing one counts as a problem.
int check_system_conf(const anchor &root, const char *path, const char *stored, bool verbose) {
    std::string hex;
    switch (compare(root, source::system, path, stored, hex)) {
    case outcome::missing:
        zlog(LOG_LVL_ERROR, "%s was not found on fs, this can happen.\n", path);
        return 1;
    case outcome::changed:
        zumui_line_addf(zumui, "%s is not the same on fs, this is normal.\n", path);
        break;
    case outcome::same:
        if (verbose) zumui_line_addf(zumui, "%s verfied ok.\n", path);
        break;
    }
    return 0;
}

// The hash list of one fork into list (NULL when it has none); false when it is malformed.
bool read_hashes(const std::string &pkgdir, const fork_recipe &fork, zu::unique_ekva &list) {
    ekva *raw = nullptr;
    const int rc = zum_zuf_zuk_hashes(pkgdir.c_str(), fork.name, &raw);
    list.reset(raw);
    return rc == 0;
}

// Calls fn(stored hash, path) on each entry of a hash list.
template <typename Fn> void for_each_hash(const zu::unique_ekva &list, Fn fn) {
    for (std::size_t i = zu::ekva_detail::first_pos(list.get()); list.get()[i]; ++i) {
        const ekva_entry *e = list.get()[i];
        fn(e->key, e->value ? e->value : "");
    }
}

bool is_conf_fork(const fork_recipe &fork) {
    return std::string_view(fork.name) == "conf";
}

// Checks one fork: its count of conf problems, or -1 when its hash list is malformed.
int check_fork(const std::string &pkgdir, const fork_recipe &fork, const anchor &root,
               bool verbose) {
    zu::unique_ekva list;
    if (!read_hashes(pkgdir, fork, list)) {
        zlog(LOG_LVL_ERROR, "zum_chkhash: internal error reading hases on fork: %s", fork.name);
        return -1;
    }
    if (!list) {
        if (verbose) zumui_line_addf(zumui, "No hashes stored for fork: %s\n", fork.name);
        return 0;
    }
    if (fork.found_always || verbose)
        zumui_line_addf(zumui, "Found %d hashes stored for fork: %s\n", ekva_nument(list.get()),
                        fork.name);

    const bool is_conf = is_conf_fork(fork);
    anchor own;
    if (fork.where == source::inventory) own = fork_anchor(pkgdir, fork.name);
    const anchor &at = fork.where == source::system ? root : own;
    const std::string prefix = pkgdir + "/" + fork.name;

    int problems = 0;
    for_each_hash(list, [&](const char *stored, const char *path) {
        zlog(LOG_LVL_DEBUG, "zum_chkhash: found %s: %s\n", stored, path);
        const std::string file = fork.where == source::system ? std::string(path) : prefix + path;
        const bool ok = check_file(at, fork.where, path, file, stored, verbose);
        if (!is_conf) return;
        if (!ok) ++problems;
        problems += check_system_conf(root, path, stored, verbose);
    });
    return is_conf ? problems : 0;
}

// The package's directory in the inventory, or empty when name is not installed.
std::string installed_dir(zum_handle *h, const char *name) {
    zu::unique_zui zui(zum_zul_info(h, name));
    if (!zui) return {};
    // An installed package has an installed directory and a plain entry name.
    return std::string(zu::inventory::role_dir(h, "installed")) + "/" + name;
}

int chkhash(zum_handle *h, const char *name, bool verbose) {
    const std::string pkgdir = installed_dir(h, name);
    if (pkgdir.empty()) {
        zlog(LOG_LVL_ERROR, "zum_chkhash: %s is not installed", name ? name : "(null)");
        return -1;
    }
    // Under the lock nothing but this process changes the tree meanwhile.
    std::optional<dir_cache_scope> held_dirs;
    if (h->locked) held_dirs.emplace();
    anchor root;
    system_anchor("/", root);

    int conf_problems = 0;
    for (const fork_recipe &fork : forks) {
        const int rc = check_fork(pkgdir, fork, root, verbose);
        if (rc < 0) return -1;
        conf_problems += rc;
    }
    return conf_problems;
}

// The kind of finding for a file of a fork: a stored copy, a data file, a configuration
// file on the system.
int finding_kind(outcome o, bool stored_copy, bool conf) {
    const bool missing = o == outcome::missing;
    if (stored_copy) return missing ? ZUM_VERIFY_COPY_MISSING : ZUM_VERIFY_COPY_CHANGED;
    if (conf) return missing ? ZUM_VERIFY_CONF_MISSING : ZUM_VERIFY_CONF_EDITED;
    return missing ? ZUM_VERIFY_MISSING : ZUM_VERIFY_CHANGED;
}

int verify(zum_handle *h, const char *name, zum_verify_fn fn, void *ctx) {
    const std::string pkgdir = installed_dir(h, name);
    if (pkgdir.empty() || !fn) return -1;
    // Under the lock nothing but this process changes the tree meanwhile.
    std::optional<dir_cache_scope> held_dirs;
    if (h->locked) held_dirs.emplace();
    anchor root;
    system_anchor("/", root);

    // Every list is read before the first finding, so a malformed one reports nothing.
    zu::unique_ekva lists[std::size(forks)];
    for (std::size_t i = 0; i < std::size(forks); ++i)
        if (!read_hashes(pkgdir, forks[i], lists[i])) return -1;

    for (std::size_t i = 0; i < std::size(forks); ++i) {
        const fork_recipe &fork = forks[i];
        if (!lists[i]) continue;
        const bool conf = is_conf_fork(fork);
        anchor own;
        if (fork.where == source::inventory) own = fork_anchor(pkgdir, fork.name);
        const anchor &at = fork.where == source::system ? root : own;
        for_each_hash(lists[i], [&](const char *stored, const char *path) {
            std::string hex;
            const outcome copy = compare(at, fork.where, path, stored, hex);
            const bool stored_copy = fork.where == source::inventory;
            if (copy != outcome::same) {
                const std::string shown =
                    stored_copy ? std::string(fork.name) + (*path == '/' ? "" : "/") + path
                                : std::string(path);
                fn(ctx, finding_kind(copy, stored_copy, false), shown.c_str());
            }
            if (!conf) return;
            const outcome sys = compare(root, source::system, path, stored, hex);
            if (sys != outcome::same) fn(ctx, finding_kind(sys, false, true), path);
        });
    }
    return 0;
}

} // namespace

extern "C" {

int zum_chkhash(zum_handle *h, const char *name, int verbose) {
    return zu::c_boundary(-1, [&] { return chkhash(h, name, verbose != 0); });
}

int zum_verify(zum_handle *h, const char *name, zum_verify_fn fn, void *ctx) {
    return zu::c_boundary(-1, [&] { return verify(h, name, fn, ctx); });
}

} // extern "C"
