// pzum: the privileged command. The only program that changes the system's software: the
// desktop front-end runs it for installs, upgrades, refreshes and clean-ups, a person runs
// it in a terminal for those and for removals, checks and queries.
//
// Exit status: 0 done, 1 the request failed, 2 the command line was wrong, 3 not allowed.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "engine/repair.h"
#include "engine/scripts.h"
#include "foundation/messages.h"
#include "tools/pzum/history_log.h"
#include "tools/pzum/pzum.h"
#include "ui/zumui.h"

#ifndef PZUM_VERSION
// Applies when the build does not define PZUM_VERSION; --version then prints "pzum 0".
#define PZUM_VERSION "0"
#endif

namespace {

// The text goes through zum_tr where it is printed, not here. A usage error prints this part
// alone, and --help prints it followed by kHelpText.
constexpr const char *kUsageText =
    ZUM_N_("usage: pzum [OPTIONS] COMMAND [ARGS]\n"
           "  pzum allowed\n"
           "  pzum install [-o version=V,variant=X] NAME|FILE.zuk...\n"
           "  pzum upgrade [-o version=V,variant=X] [NAME|FILE.zuk...]\n"
           "  pzum reinstall NAME|FILE.zuk...\n"
           "  pzum remove [--only] [--purge] NAME...\n"
           "  pzum autoremove\n"
           "  pzum mark --explicit|--dependency NAME...\n"
           "  pzum hold NAME... | unhold NAME...\n"
           "  pzum refresh | cleanup | check | recover\n"
           "  pzum list [--installed|--available|--updates] [PATTERN]\n"
           "  pzum search PATTERN\n"
           "  pzum info NAME|FILE.zuk\n"
           "  pzum files NAME | owner PATH | verify [NAME...]\n"
           "  pzum files FILE.zuk | files --catalogue NAME | owner --catalogue PATH\n"
           "  pzum depends [--tree] NAME | rdepends NAME\n"
           "  pzum plan install|upgrade|remove NAME...\n"
           "  pzum trust CERT.pem | trust --list | trust --remove FINGERPRINT\n"
           "  pzum history [ID]\n"
           "  pzum repo list | repo add|remove|enable|disable REPOSITORY\n"
           "  pzum changelog NAME|FILE.zuk\n"
           "  pzum undo ID\n"
           "options: --format text|csv|ldif, --yes, --dry-run, --verbose, --help, --version\n"
           "         --root DIR, --wait SECONDS, --color auto|always|never\n");

constexpr const char *kHelpText = ZUM_N_(
    "\n"
    "Changing commands need root (run them through pkexec or sudo) and take the inventory\n"
    "lock; a second pzum meanwhile fails at once. Progress lines begin with \"pzum:\".\n"
    "\n"
    "allowed   exit 0 when the caller may change software (root, or in the group of\n"
    "          pzum_group in zum.conf, default wheel), else 3\n"
    "install   install packages from the catalogue or package files, with dependencies\n"
    "upgrade   update the named packages (installing those not installed), or every\n"
    "          installed package that has an update\n"
    "reinstall put the files of installed packages back from their package files (the\n"
    "          installed version, from the catalogue or FILE.zuk), keeping why and when\n"
    "          they were installed\n"
    "remove    remove packages and the dependencies only they needed (--only: not those)\n"
    "          --purge: their configuration files too (else these stay)\n"
    "autoremove remove every package installed as a dependency that no package installed\n"
    "          by request needs any more\n"
    "mark      record a package as installed by request (--explicit) or as a dependency\n"
    "          (--dependency)\n"
    "hold      keep installed packages as they are: upgrades pass them over and removals\n"
    "          do not take them along as dependencies (unhold: no longer)\n"
    "refresh   bring the local catalogue cache up to date\n"
    "cleanup   remove leftovers of earlier transactions\n"
    "check     find invalid inventory entries and stale dependency records\n"
    "          and the new versions (NAME.zum-new) waiting beside edited configuration files\n"
    "recover   finish or roll back a transaction that was interrupted (a crash, a kill);\n"
    "          every changing command does this first\n"
    "list      installed (default), available or updatable packages matching PATTERN\n"
    "search    catalogue packages whose name or description matches PATTERN\n"
    "info      the details of a package or a package file\n"
    "files     the files an installed package owns\n"
    "owner     the installed package that owns PATH\n"
    "verify    check installed packages' files (every package's without NAME) against\n"
    "          their recorded hashes\n"
    "depends   the dependencies of a package, installed or from the catalogue, and whether\n"
    "          each is installed, available or missing (--tree: theirs too)\n"
    "rdepends  the installed and the catalogue packages that depend on a package\n"
    "plan      show what install, upgrade or remove would do, with sizes\n"
    "trust     add a signer's certificate to the trusted certificate store, after showing\n"
    "          its subject, SHA-256 fingerprint and validity; --list: the trusted\n"
    "          certificates; --remove FINGERPRINT: take one out of the store\n"
    "history   the changing requests, one line each; with ID the packages one changed\n"
    "          (--format json: as one JSON document)\n"
    "repo      the repositories (or mirrors) of the catalogue backend in zum.conf: list\n"
    "          them, add or remove one, disable one (kept in the file) or enable it again\n"
    "changelog the changes a package's maker wrote down, installed, from the catalogue\n"
    "          or a package file\n"
    "undo      revert transaction ID as a new one, from the package files kept for it\n"
    "\n"
    "--format  text (default), csv or ldif for list, search, info and plan\n"
    "          json: one JSON document for list, search, info, files, owner, depends,\n"
    "          rdepends and verify\n"
    "          json: the summary of plan and of install, upgrade, remove, reinstall,\n"
    "          autoremove and undo before they change anything, as one line (see pzum(8))\n"
    "--yes     answer every question with its default instead of asking\n"
    "          (a change asks \"Proceed? [Y/n]\" only on a terminal)\n"
    "--dry-run change nothing: show the plan, or what check and cleanup would find\n"
    "--verbose more messages (twice: debugging messages)\n"
    "--image   the system root is an image of your own: work on it even when users other\n"
    "          than root and you can change its inventory or configuration\n"
    "--root    work on the system under DIR (as ZUM_SYSROOT, which it overrides)\n"
    "--wait    wait up to SECONDS for the inventory lock instead of failing at once\n"
    "--color   colour the status lines: auto (on a terminal, unless NO_COLOR is set),\n"
    "          always or never\n"
    "\n"
    "The environment variable ZUM_SYSROOT makes pzum work on a system under that directory\n"
    "(ignored when pzum runs with privileges for another user).\n");

// name is compared exactly with the first operand. changes makes run() ask for the right to change
// software before a session is opened, unless it is a dry run or only_reads() says the command
// line just shows something.
struct command_def {
    const char *name;
    int (*run)(pz::session &, const pz::command_line &);
    bool changes;
};

// clang-format off
constexpr command_def kCommands[] = {
    {"install", pz::cmd_install, true},       {"upgrade", pz::cmd_upgrade, true},
    {"remove", pz::cmd_remove, true},         {"refresh", pz::cmd_refresh, true},
    {"reinstall", pz::cmd_reinstall, true},   {"cleanup", pz::cmd_cleanup, true},
    {"check", pz::cmd_check, true},           {"recover", pz::cmd_recover, true},
    {"trust", pz::cmd_trust, true},           {"list", pz::cmd_list, false},
    {"search", pz::cmd_search, false},        {"info", pz::cmd_info, false},
    {"files", pz::cmd_files, false},          {"owner", pz::cmd_owner, false},
    {"verify", pz::cmd_verify, false},        {"plan", pz::cmd_plan, false},
    {"autoremove", pz::cmd_autoremove, true}, {"mark", pz::cmd_mark, true},
    {"depends", pz::cmd_depends, false},      {"rdepends", pz::cmd_rdepends, false},
    {"hold", pz::cmd_hold, true},             {"unhold", pz::cmd_unhold, true},
    {"history", pz::cmd_history, false},      {"undo", pz::cmd_undo, true},
    {"repo", pz::cmd_repo, true},             {"changelog", pz::cmd_changelog, false},
};
// clang-format on

// The commands with a JSON writer: the queries, and the plan or summary of a change.
bool writes_json(std::string_view command) {
    // A command that gains a JSON writer must be added here as well, because run() refuses
    // --format json for a name not in this list before the command gets a chance to handle it.
    for (const char *c : {"list", "search", "info", "files", "owner", "depends", "rdepends",
                          "verify", "plan", "install", "upgrade", "remove", "reinstall",
                          "autoremove", "history", "repo", "changelog", "undo"})
        if (command == c) return true;
    return false;
}

// A changing command asked only to show something.
bool only_reads(const pz::command_line &cl) {
    // The command table marks trust and repo as changing as a whole, so their reading forms are
    // picked out here and get past the privilege check in run().
    return (cl.command == "trust" && cl.has("--list")) || pz::repo_only_reads(cl);
}

// Options of the commands that take a value.
bool takes_value(std::string_view name) {
    // parse() gives an option named here its attached value or the next argument. Any other
    // command option is stored with an empty value, and an attached one such as "--only=x" is
    // refused.
    return name == "-o";
}

// help and version are only recorded during parsing. run() acts on them once the whole line has
// been accepted, so a malformed option elsewhere on the line is reported instead.
struct parsed {
    pz::global_options opts;
    pz::command_line cl;
    bool help = false;
    bool version = false;
};

void set_format(pz::global_options &opts, std::string_view value) {
    if (value == "text")
        opts.format = pz::report_format::text;
    else if (value == "csv")
        opts.format = pz::report_format::csv;
    else if (value == "ldif")
        opts.format = pz::report_format::ldif;
    else if (value == "json")
        opts.format = pz::report_format::json;
    else
        throw pz::usage_error{"--format must be text, csv or ldif, not " + std::string(value)};
    // Tells an explicit "--format text" from the default, which opts.format alone cannot show.
    opts.format_given = true;
}

int parse_wait(const std::string &value) {
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover error would
    // make a good number look wrong.
    errno = 0;
    const long v = std::strtol(value.c_str(), &end, 10);
    // Accepts 0 to 86400 seconds, which is one day. The whole argument must be a number: "10s"
    // leaves end at the "s" and is refused. The empty string needs its own test, because end then
    // points at the terminator just as it does after a good number.
    if (value.empty() || *end || errno || v < 0 || v > 86400)
        throw pz::usage_error{"--wait needs a number of seconds, not " + value};
    return static_cast<int>(v);
}

pz::colour_mode parse_colour(std::string_view value) {
    if (value == "auto") return pz::colour_mode::automatic;
    if (value == "always") return pz::colour_mode::always;
    if (value == "never") return pz::colour_mode::never;
    throw pz::usage_error{"--color must be auto, always or never, not " + std::string(value)};
}

// Global options may stand anywhere before "--"; the first operand is the command.
parsed parse(int argc, char **argv) {
    parsed p;
    bool options_done = false;
    bool have_command = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The first operand becomes the command and later ones its operands, so "pzum --yes
        // install foo" gives the command install with the operand foo.
        auto operand = [&](std::string_view a) {
            if (!have_command) {
                p.cl.command = std::string(a);
                have_command = true;
            } else {
                p.cl.operands.emplace_back(a);
            }
        };
        // A lone "-" and an empty argument are shorter than two characters and so count as
        // operands. After "--" everything does, which lets an operand begin with a dash.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            operand(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string> value;
        if (arg.starts_with("--")) {
            // Only long options are split, and only at the first "=", so "--root=/a=b" has the
            // value "/a=b".
            if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                value = std::string(arg.substr(eq + 1));
            }
        } else if (arg.starts_with("-o") && arg.size() > 2) {
            // "-oversion=2" gives the name "-o" and the value "version=2". Other short options are
            // not taken apart: "-yn" stays a single option of that name, not -y and -n.
            name = "-o";
            value = std::string(arg.substr(2));
        }
        // An attached value wins. Otherwise the next argument is consumed whatever it looks like,
        // and advancing i, captured by reference, keeps the loop from reading that argument again
        // as an option or operand.
        auto need_value = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc) throw pz::usage_error{std::string(name) + " needs a value"};
            return argv[++i];
        };
        // Without this check "--yes=no" would be taken as a plain --yes.
        auto no_value = [&]() {
            if (value) throw pz::usage_error{std::string(name) + " takes no value"};
        };
        if (name == "--format") {
            set_format(p.opts, need_value());
        } else if (name == "--yes" || name == "-y") {
            no_value();
            p.opts.yes = true;
        } else if (name == "--dry-run" || name == "-n") {
            no_value();
            p.opts.dry_run = true;
        } else if (name == "--verbose" || name == "-v") {
            no_value();
            // Counted rather than set, so giving the option twice asks for the second level.
            ++p.opts.verbose;
        } else if (name == "--image") {
            no_value();
            p.opts.image = true;
        } else if (name == "--root") {
            p.opts.root = need_value();
            // Reached with "--root=" or an empty next argument; a missing argument has already
            // thrown in need_value.
            if (p.opts.root.empty()) throw pz::usage_error{"--root needs a directory"};
        } else if (name == "--wait") {
            p.opts.wait = parse_wait(need_value());
        } else if (name == "--color" || name == "--colour") {
            // Takes effect at once and is not kept in opts, unlike the other global options.
            pz::set_colour(parse_colour(need_value()));
        } else if (name == "--help" || name == "-h") {
            p.help = true;
        } else if (name == "--version" || name == "-V") {
            p.version = true;
        } else if (takes_value(name)) {
            // Options are appended, so a repeated -o keeps each of its values in the order given.
            p.cl.options.emplace_back(std::string(name), need_value());
        } else {
            no_value();
            // The parser does not know which options a command takes, so an unknown name is no
            // error yet. A command refuses it by calling only_options(), which means a command
            // that skips that call ignores misspelt options silently.
            p.cl.options.emplace_back(std::string(name), "");
        }
    }
    return p;
}

int run(int argc, char **argv) {
    parsed p = parse(argc, argv);
    // Help and version come before the test for a command, so they work without one and need
    // neither privileges nor a session.
    if (p.help) {
        std::fputs(zum_tr(kUsageText), stdout);
        std::fputs(zum_tr(kHelpText), stdout);
        return pz::kOk;
    }
    if (p.version) {
        std::printf("pzum %s\n", PZUM_VERSION);
        return pz::kOk;
    }
    if (p.cl.command.empty()) throw pz::usage_error{"no command given"};
    // Must come before the privilege check and the session, so that they work with the chosen
    // root. A result other than zero is the exit status.
    if (int rc = pz::apply_root_option(p.opts)) return rc;
    pz::note_command_line(argc, argv);

    // Questions read standard input unless --yes takes every default.
    vote_mode = p.opts.yes ? 3 : 1;
    dry_run = p.opts.dry_run ? 1 : 0;

    if (p.opts.format == pz::report_format::json && !writes_json(p.cl.command))
        throw pz::usage_error{p.cl.command + " has no json format"};
    // Answered before the table is searched, without a session or the root check below; its result
    // is the exit status.
    if (p.cl.command == "allowed") return pz::cmd_allowed(p.opts, p.cl);
    for (const command_def &c : kCommands) {
        if (p.cl.command != c.name) continue;
        // A dry run changes nothing, so it needs no privileges.
        if (c.changes && !p.opts.dry_run && !only_reads(p.cl) && !pz::may_change()) {
            // A user polkit may let through gets the same command as root, after pkexec asked.
            if (pz::polkit_may_authorise()) return pz::run_through_pkexec(argv);
            // Reached when polkit cannot be asked either. run_through_pkexec above replaces the
            // process when it succeeds, so it returns only on failure, with kDenied.
            pz::print_denied();
            return pz::kDenied;
        }
        // Applies to reading commands and dry runs too, and comes before the session is opened. A
        // nonzero result ends the program with that status.
        if (int rc = pz::refuse_foreign_root(p.opts)) return rc;
        // The session lasts for this one command and is destroyed on either return below, before
        // main flushes standard output.
        pz::session s(p.opts);
        const int rc = c.run(s, p.cl);
        // The script that was stopped failed its step, which was rolled back; the command
        // must not look as if it had finished.
        if (const int sig = zum_scripts_interrupted()) {
            std::fprintf(stderr, "pzum: stopped on signal %d while a package script ran\n", sig);
            // Follows the shell's convention for a death by signal: signal 2 gives status 130. It
            // replaces the command's own result, even when that was kOk.
            return 128 + sig;
        }
        return rc;
    }
    // Reached only when no table entry had the command's name, since a match returns from inside
    // the loop.
    throw pz::usage_error{"unknown command " + p.cl.command};
}

} // namespace

namespace pz {

// Tells only whether the option was given; its value, if it takes one, has to be read from
// options.
bool command_line::has(const std::string &name) const {
    for (const auto &o : options)
        if (o.first == name) return true;
    return false;
}

// Throws on the first option not in allowed. main() catches it, prints the message with the usage
// text and exits with kUsage, so a command should call this before it changes anything.
void command_line::only_options(std::initializer_list<const char *> allowed) const {
    for (const auto &o : options) {
        bool known = false;
        for (const char *a : allowed) known = known || o.first == a;
        if (!known) throw usage_error{command + ": unknown option " + o.first};
    }
}

} // namespace pz

int main(int argc, char **argv) {
    // Comes first so that the message setup and the command line parsing already run in the
    // environment it leaves.
    pz::secure_environment();
    // Has to precede run(), because the help text and the error texts below go through zum_tr.
    zum_messages_init();
    // Whatever the caller's mask, what is installed and the inventory stay readable to all.
    ::umask(022);
    int rc;
    try {
        rc = run(argc, argv);
    } catch (const pz::usage_error &e) {
        std::fprintf(stderr, "pzum: %s\n%s", e.text.c_str(), zum_tr(kUsageText));
        rc = pz::kUsage;
    } catch (const std::bad_alloc &) {
        std::fputs(zum_tr("pzum: out of memory\n"), stderr);
        rc = pz::kFailed;
    }
    // Output may sit in the stdio buffer until here, so a full disk can first show up in this
    // flush. It turns a success into kFailed but leaves an earlier failure's status alone.
    if (std::fflush(stdout) != 0 && rc == pz::kOk) rc = pz::kFailed;
    return rc;
}
