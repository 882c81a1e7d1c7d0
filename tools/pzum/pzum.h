// The privileged command's internals: the parsed command line, the session that brings the
// engine up (configuration, catalogue backend, engine handle, log, lock, UI), and one entry
// point per command.
#ifndef PZUM_PZUM_H
#define PZUM_PZUM_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/plan.h"
#include "engine/session.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"

namespace pz {

// Exit statuses: what the front-end and scripts rely on.
enum exit_status { kOk = 0, kFailed = 1, kUsage = 2, kDenied = 3 };

enum class report_format { text, csv, ldif, json };

struct global_options {
    report_format format = report_format::text;
    bool format_given = false;
    bool yes = false;
    bool dry_run = false;
    int verbose = 0;
    bool image = false; // --image: the system root is the caller's own, others may write it
    std::string root;   // --root DIR: the system root, before ZUM_SYSROOT
    int wait = 0;       // --wait SECONDS: how long to wait for the inventory lock
};

// A wrong command line; main prints the text and the usage and exits with kUsage.
struct usage_error {
    std::string text;
};

// One command's own options (name, value; "" for flags) and operands, in the given order.
struct command_line {
    std::string command;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;

    bool has(const std::string &name) const;
    // Throws usage_error for an option not in allowed.
    void only_options(std::initializer_list<const char *> allowed) const;
};

// -o version=V,variant=X
struct selection {
    std::optional<std::string> version;
    std::optional<std::string> variant;
};
selection parse_selection(const command_line &cl);

using unique_zut = zu::c_ptr<zut, zut_free>;
using unique_zui_list = zu::c_ptr<zuk_info *, zum_zui_list_free>;
using unique_zua_list = zu::c_ptr<zua *, zum_zua_list_free>;

// An update of an installed package that the request leaves out, and why.
struct held_back {
    std::string name;
    std::string installed_version;
    std::string new_version;
    std::string reason;
};

// The engine brought up for one command through an engine session (configuration, backend
// module, engine handle, log; then, as the command needs it, the catalogue connection), with
// what only pzum does on top: the inventory lock with its recovery, and the UI handle.
// Releases all of it, and the lock, when it ends.
class session {
  public:
    explicit session(const global_options &opts);
    ~session();
    session(const session &) = delete;
    session &operator=(const session &) = delete;

    // 0, or the exit status after the reason has been printed.
    int start(bool with_backend);
    // with_cache false: the connection alone, for a refresh, which reads no records.
    int connect(bool with_cache = true);
    // Takes the inventory lock and, before anything else, recovers what an interrupted run
    // left half done.
    int lock();
    int ui();
    // Transactions the lock's recovery set right (0 or 1).
    int recovered() const { return recovered_; }

    zum_handle *handle() const;
    void *conn() const;
    ekva *conf() const;
    const global_options &opts() const { return opts_; }
    bool verbose() const { return opts_.verbose > 0; }

    // The package files named in this request, read once: they satisfy each other's
    // dependencies before the catalogue is asked.
    std::vector<zu::unique_zui> named_files;
    // The updates an upgrade of everything leaves out, for the summary.
    std::vector<held_back> held;

  private:
    const global_options &opts_;
    zu::unique_session engine_;
    int recovered_ = 0;
    int lock_error_ = 0; // errno of the last zum_lock that failed
    // zum_lock, tried again until --wait runs out while another program holds the lock.
    bool take_lock();
};

// privilege.cpp
// Run first: set-id privileges are given back, and a process with privileges for another
// user drops the caller's environment.
void secure_environment();
// Whether this process itself can change the system (never raises its privileges).
bool may_change();
// Whether the unprivileged caller is one that polkit may let through pkexec (a member of
// the group of pzum_group).
bool polkit_may_authorise();
void print_denied();
// The user behind pkexec or sudo, when this process believes them; -1 otherwise.
std::int64_t delegating_uid();
// kOk, or kDenied after the message, when another user can change the inventory or the
// configuration (root_owner.cpp).
int refuse_foreign_root(const global_options &opts);
int cmd_allowed(const global_options &opts, const command_line &cl);
// Whether secure_environment dropped a ZUM_SYSROOT the caller had set.
bool sysroot_dropped();
// Whether root runs for a user other than root (pkexec, sudo).
bool working_for_another_user();
// root_option.cpp: the system root of --root; without it, kFailed after saying so when a
// privileged run dropped the caller's ZUM_SYSROOT, so that it never works on the host
// instead.
int apply_root_option(const global_options &opts);

// colour.cpp: --color auto (a terminal, and NO_COLOR unset), always or never.
enum class colour_mode { automatic, always, never };
void set_colour(colour_mode mode);
// Whether lines written to out are coloured.
bool colour_on(std::FILE *out);

// pkexec.cpp: runs this pzum again, with argv's arguments, through pkexec (or the program
// ZUM_PKEXEC names); returns only when it could not be started (kDenied, reason printed).
int run_through_pkexec(char **argv);

// lock_holder.cpp: "process PID (NAME)" holding the lock of the inventory directory, or
// empty when the lock file names nobody readable.
std::string lock_holder(const std::string &inventory);

// progress.cpp
void report_progress();
// Progress lines count across the whole request of total steps (0: as each plan counts).
void count_request_steps(int total);
// A "pzum:" status line on standard output, flushed so a watching front-end sees it now.
void status(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A "pzum:" line on standard error.
void complain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A line of a command's own output on standard output (without "pzum:"). All three show
// what they print escaped, as one line.
void output_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Targets of a request: a package file path (made absolute) or a package name.
struct target {
    std::string arg;  // what the engine is given
    std::string name; // the package name (a file's own name once read)
    bool is_file = false;
};
// Resolves a request; an unreadable package file gives nullopt with the reason printed.
std::optional<target> resolve_target(session &s, const std::string &request);
bool is_installed(session &s, const std::string &name);

// diagnose.cpp: the reason a plan could not be made, as one "pzum:" line on stderr.
void explain_install_failure(session &s, const target &t, const selection &sel);
// Whether an update of the installed package is on offer (so a failed plan is an error).
bool update_on_offer(session &s, const target &t, const selection &sel);
void explain_update_failure(session &s, const target &t, const selection &sel);
// Why an update on offer cannot be planned, in the words explain_update_failure prints; and
// the version that is held back (empty when unknown).
std::string update_failure_reason(session &s, const target &t, const selection &sel,
                                  std::string &held_version);
// A newer version that exists only for other architectures; nullopt when there is none.
std::optional<std::string> update_for_other_arch(session &s, const std::string &name);

// cmd_change.cpp: plans, shared by the change commands and by plan.
struct planned {
    std::string request;
    target what;
    char action = 'I'; // 'I' install, 'U' update, 'R' reinstall (an update), 'D' remove
    unique_zut item;
    bool purge = false; // a removal takes the configuration files too
};
// The install plan of one target, with the package files named in the request on offer.
zut *plan_install_item(session &s, const target &t, const selection &sel);
// Plans every request; false when one of them cannot be planned (reasons printed).
bool plan_install(session &s, const std::vector<std::string> &requests, const selection &sel,
                  std::vector<planned> &out);
bool plan_upgrade(session &s, const std::vector<std::string> &requests, const selection &sel,
                  std::vector<planned> &out);
bool plan_remove(session &s, const std::vector<std::string> &names, bool only,
                 std::vector<planned> &out);
// plan_reinstall.cpp: the installed version of each again (a file must hold that version).
unique_zut plan_one_reinstall(session &s, const target &t);
bool plan_reinstall(session &s, const std::vector<std::string> &requests,
                    std::vector<planned> &out);
// Takes over plans (zum_pre_delete_set's array) into out, in their order; then one entry
// without a plan for each of names that goes along with another package.
void add_removals(zut **plans, const std::vector<std::string> &names, std::vector<planned> &out);
// Carries out (or, in a dry run, shows) removal plans made under the inventory lock.
int run_removals(session &s, std::vector<planned> &plans);
// prefetch.cpp: fetches the catalogue files of the plans that the stage area lacks, several
// at once, when the backend can; kFailed (reason printed) when one could not be had.
int prefetch(session &s, const std::vector<planned> &plans);
// Prints the UI text the planners left (each line as a "pzum:" line) and empties it.
void flush_ui_text(bool as_error);

// cmd_plan.cpp: the summary of a request, as text (the table with sizes and the details),
// LDIF or JSON; with nothing to do and nothing held back, "nothing to do".
int write_plan(session &s, const std::vector<planned> &plans, const char *title);
// Whether the plans change anything.
bool plans_change_something(const std::vector<planned> &plans);

// plan_summary.cpp: what a request will do, entry by entry, as the summary shows it.
struct change_entry {
    std::string kind; // install, upgrade, downgrade, reinstall, remove
    std::string name;
    std::string variant;
    std::string old_version; // empty for an install
    std::string new_version; // empty for a removal
    bool requested = true;
    std::string needed_by; // a dependency: the package that needs it
    bool download = false; // the package file comes from the catalogue
    int64_t file_size = 0;
    int64_t data_size = 0;
    int64_t size_change = 0; // installed bytes after minus before
};
struct conf_new_entry {
    std::string package;
    std::string path;
    std::string beside;
};
struct change_summary {
    std::string request;
    std::vector<change_entry> entries;
    std::vector<conf_new_entry> conf_new;
    int64_t download = 0;
    int64_t size_change = 0;
    int64_t undoes = 0; // an undo: the transaction it reverts
};
change_summary summarise(session &s, zua **list, const std::vector<planned> &plans,
                         const char *title);
void write_summary_details(session &s, const change_summary &sum);
void write_summary_json(session &s, const change_summary &sum);

// confirm.cpp: on a terminal, unless --yes, asks whether to go on; true to go on. Without
// a terminal the change goes ahead, as the front-end runs it.
bool confirm_change(const global_options &opts);
// Plans have no CSV writer.
void check_plan_format(const global_options &opts, const char *command);
int cmd_plan(session &s, const command_line &cl);

// Commands.
int cmd_install(session &s, const command_line &cl);
int cmd_upgrade(session &s, const command_line &cl);
int cmd_reinstall(session &s, const command_line &cl);
int cmd_remove(session &s, const command_line &cl);
int cmd_refresh(session &s, const command_line &cl);
int cmd_cleanup(session &s, const command_line &cl);
int cmd_check(session &s, const command_line &cl);
int cmd_recover(session &s, const command_line &cl);
int cmd_list(session &s, const command_line &cl);
int cmd_search(session &s, const command_line &cl);
int cmd_info(session &s, const command_line &cl);
int cmd_files(session &s, const command_line &cl);
int cmd_owner(session &s, const command_line &cl);
int cmd_verify(session &s, const command_line &cl);
int cmd_trust(session &s, const command_line &cl);
// cmd_hold.cpp
int cmd_hold(session &s, const command_line &cl);
int cmd_unhold(session &s, const command_line &cl);
// cmd_history.cpp
int cmd_history(session &s, const command_line &cl);
// cmd_repo.cpp: repo list needs no privileges.
int cmd_repo(session &s, const command_line &cl);
bool repo_only_reads(const command_line &cl);
// The repository as the configuration names it, of the directory where a catalogue record
// says its file lies (where itself when none matches).
std::string repository_named(session &s, const std::string &where);
// cmd_changelog.cpp
int cmd_changelog(session &s, const command_line &cl);
// cmd_undo.cpp
int cmd_undo(session &s, const command_line &cl);
// cmd_depends.cpp
int cmd_depends(session &s, const command_line &cl);
int cmd_rdepends(session &s, const command_line &cl);

// cmd_deps.cpp: install reasons and the dependencies nobody needs.
int cmd_autoremove(session &s, const command_line &cl);
int cmd_mark(session &s, const command_line &cl);
// After an install request: each named package that was installed as a dependency is
// marked as installed by request.
int mark_named_explicit(session &s, bool locked, const std::vector<std::string> &names);
// The dependency names of an installed package (none when it is not installed), without
// their version constraints.
std::vector<std::string> installed_depends(session &s, const std::string &name);
// After an update of name: the dependencies old_depends named that it no longer needs are
// told about, or given to another package that still needs them.
void note_dropped_dependencies(session &s, const std::string &name,
                               const std::vector<std::string> &old_depends);

// The report mode of the global format for package details and lists.
int info_mode(const global_options &opts);
int list_mode(const global_options &opts);
// Commands without a report writer accept only the text format.
void text_only(const global_options &opts, const char *command);

} // namespace pz

#endif
