// How the transactions run package scripts: the command line of each kind of run, and the
// run itself with the package environment set up and torn down around it.
#ifndef ZUM_ENGINE_SCRIPTS_INTERNAL_H
#define ZUM_ENGINE_SCRIPTS_INTERNAL_H

#include <sys/types.h>

#include <optional>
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

// How one run is watched: the words that name it in messages, its time limit, and the file
// that names its process group while it runs.
struct run_control {
    std::string label = "the command"; // "00-add.sh of editor"
    long timeout = 0;                  // seconds; 0: no limit
    std::string record;                // the group record's path; empty: none is written
};

// The script file a kind runs ("00-add.sh"), and "<file> of <package>" for messages.
ZUM_API std::string script_label(run_kind kind, const char *package);
// The control of a package script run under h: its time limit (script_timeout) and the
// group record in h's stage area.
ZUM_API run_control control_for(zum_handle *h, std::string label);

// The signal (SIGTERM, SIGINT or SIGHUP) that arrived while a run was watched and was
// passed on to it, or 0. Once set, shell() starts nothing more.
ZUM_API int stop_signal();

// The processes (not zombies) of the process group pgid.
ZUM_API std::vector<pid_t> group_members(pid_t pgid);
// The group record of h's stage area ("" without a stage area).
ZUM_API std::string group_record_path(zum_handle *h);
// Writes the record naming the running group pgid and its label; clears it again.
ZUM_API void write_group_record(const std::string &path, pid_t pgid, const std::string &label);
ZUM_API void clear_group_record(const std::string &path);
// A group named by the record at path that still has processes in this boot.
struct live_group {
    pid_t pgid = 0;
    std::string label;
    std::vector<pid_t> members;
};
ZUM_API std::optional<live_group> recorded_group(const std::string &path);

// One word for the shell, whatever text holds.
ZUM_API std::string shell_quote(std::string_view text);

// The command line of a run of kind: change into the script directory, then run its ash
// on the script with the kind's variables assigned for that one command.
ZUM_API std::string command_line(zum_handle *h, run_kind kind, const run_paths &paths);

// Puts the package environment of the records in place, logs announce at INFO when it is
// not NULL, runs cmd through shell() with that environment, takes it down again. The status
// the shell reports (0 for success, -1 when no shell could be started).
ZUM_API int run(const std::string &cmd, const zuk_info *old_zui, const zuk_info *new_zui,
                const char *announce = nullptr, const run_control &control = {});

// Runs cmd through /bin/sh as system() does, in a child set up from scratch: its environment
// is child_environment(package_env), its umask 022, its signals at their defaults, its own
// process group, and no descriptor open in it but 0 and the write ends of two pipes as 1
// and 2, whose output is passed on to ours until the child ends. Past control.timeout the
// group is killed; SIGTERM, SIGINT and SIGHUP are passed on to the group, which is killed
// 10 s later if it has not ended. The wait status; -1 when no shell started, when it was
// stopped at its time limit or by a signal, or when a signal came before.
ZUM_API int shell(const std::string &cmd, char *const *package_env,
                  const run_control &control = {});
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
