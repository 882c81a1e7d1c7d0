// How the transactions run package scripts: the command line of each kind of run, and the
// run itself with the package environment set up and torn down around it.
#ifndef ZUM_ENGINE_SCRIPTS_INTERNAL_H
#define ZUM_ENGINE_SCRIPTS_INTERNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

// Exported only so that the tests can reach them; no public header declares them.
namespace zu::scripts {

enum class run_kind {
    install_pre,  // NEW/init/00-add.sh: PATH, ZUM_MODE=INSTALL, ZUK_STAGE_NEW
    install_post, // NEW/init/99-add.sh: PATH, ZUM_MODE=INSTALL, ZUK_STAGE_NEW
    update_pre,   // NEW/init/00-add.sh: PATH, ZUM_MODE=UPDATE, ZUK_STAGE_NEW
    update_post,  // NEW/init/99-add.sh: PATH, ZUM_MODE=UPDATE, ZUM_ZUKDIR=NEW, ZUK_STAGE_NEW
    delete_pre,   // PKGDIR/init/00-del.sh: PATH
    delete_post,  // PKGDIR/init/99-del.sh: PATH, ZUK_STAGE_OLD=OLD, ZUM_ZUKDIR=PKGDIR
    configure     // PKGDIR/init/99-cfg.sh: PATH, ZUM_ZUKDIR=PKGDIR
};

// The directories a run refers to (real paths); those a kind does not use may stay empty.
struct run_paths {
    std::string stage_new; // NEW
    std::string stage_old; // OLD
    std::string pkgdir;    // PKGDIR
};

// One word for the shell, whatever text holds.
ZUM_API std::string shell_quote(std::string_view text);

// The command line of a run of kind: change into the script directory, then run its ash
// on the script with the kind's variables assigned for that one command.
ZUM_API std::string command_line(zum_handle *h, run_kind kind, const run_paths &paths);

// Puts the package environment of the records in place, logs announce at INFO when it is
// not NULL, runs cmd through shell() with that environment, takes it down again. The status
// the shell reports (0 for success, -1 when no shell could be started).
ZUM_API int run(const std::string &cmd, const zuk_info *old_zui, const zuk_info *new_zui,
                const char *announce = nullptr);

// Runs cmd through /bin/sh as system() does, in a child set up from scratch: its environment
// is child_environment(package_env), its umask 022, its signals at their defaults, and no
// descriptor is open in it but 0, 1 and 2. The wait status, or -1 when no shell started.
ZUM_API int shell(const std::string &cmd, char *const *package_env);
// The whole environment of such a child: the NAME=value strings of package_env (may be NULL),
// then the LANG and LC_* variables of the process whose values are sane_locale. Nothing else
// of the process environment, whoever set it, reaches a script.
ZUM_API std::vector<std::string> child_environment(char *const *package_env);
// Whether a locale value is short (at most 64 bytes) and made only of letters, digits and
// "_.@-": anything else, a path above all, would let the caller choose a file to be read.
ZUM_API bool sane_locale(std::string_view value);

// Sets have_so when path, a checked file of a package, is a shared library ("*.so.*").
ZUM_API void note_library_path(const char *path);

// When have_so is set: logs "<fn>: calling ldconfig" at DEBUG, refreshes the shared-library
// cache (of the system root, when one is set) and clears the flag.
ZUM_API void refresh_library_cache(const char *fn);

} // namespace zu::scripts

#endif
