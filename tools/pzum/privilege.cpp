// Who may change software, and the environment of a privileged run. pzum never raises its
// own privileges: it is started as root (pkexec, sudo, a root shell), or works on a system
// root that the caller can write. Set-user-ID and set-group-ID ids are given back before
// anything else, so a set-id copy runs as its caller. The caller's open descriptors never
// reach a program pzum starts; package scripts get an environment of their own from the
// engine in every case.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/paths.h"
#include "foundation/lconf.h"
#include "foundation/unique_fd.h"
#include "tools/pzum/pzum.h"

extern char **environ;

namespace pz {

namespace {

constexpr const char *kSafePath = "/usr/sbin:/usr/bin:/sbin:/bin";
constexpr const char *kDefaultGroup = "wheel";

// What a privileged run keeps of the caller's environment: the terminal and language,
// and who the caller was.
constexpr const char *kKeep[] = {"TERM",     "LANG",     "LANGUAGE", "PKEXEC_UID",
                                 "SUDO_UID", "SUDO_GID", "SUDO_USER"};

struct caller_info {
    bool delegated = false; // root working for another user (pkexec, sudo)
    uid_t uid = 0;          // the user who asked
    bool dropped_sysroot = false;
};

caller_info &caller() {
    static caller_info c;
    return c;
}

// A uid given by pkexec or sudo, when it is one.
bool parse_uid(const char *text, uid_t &uid) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end || errno || v > UINT_MAX) return false;
    uid = static_cast<uid_t>(v);
    return true;
}

// Longest value kept: locale, terminal and user names are far shorter.
constexpr std::size_t kMaxKept = 64;

// A short value of letters, digits and "_.@-" (and ":" where a list is allowed). A locale
// or terminal name with a slash, or with any other text, would name a file of the caller's
// choosing.
bool sane_value(std::string_view value, bool list) {
    if (value.empty() || value.size() > kMaxKept) return false;
    for (char c : value) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '@' || c == '-' ||
                        (list && c == ':');
        if (!ok) return false;
    }
    return true;
}

bool kept(std::string_view entry) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = entry.substr(0, eq);
    const std::string_view value = entry.substr(eq + 1);
    bool keep = name.starts_with("LC_");
    for (const char *k : kKeep) keep = keep || name == k;
    return keep && sane_value(value, name == "LANGUAGE");
}

// The standard descriptors are open (on /dev/null when the caller closed one, so that no
// file pzum opens later is taken for one of them), and every other descriptor the caller
// left open is closed when pzum starts another program.
void secure_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        zu::unique_fd null(::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
        // The lowest free descriptor may be fd itself, which then stays open.
        if (null.get() == fd)
            null.release();
        else if (null)
            ::dup2(null.get(), fd);
    }
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: mark them one by one.
    if (zu::unique_dir d{::opendir("/proc/self/fd")}) {
        const int own = ::dirfd(d.get());
        while (const struct dirent *e = ::readdir(d.get())) {
            char *end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            if (*end || end == e->d_name || fd <= STDERR_FILENO || fd == own) continue;
            const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
            if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

bool in_group(uid_t uid, const char *group) {
    const struct group *gr = ::getgrnam(group);
    if (!gr) return false;
    const gid_t gid = gr->gr_gid;
    const struct passwd *pw = ::getpwuid(uid);
    if (pw) {
        if (pw->pw_gid == gid) return true;
        for (char **m = gr->gr_mem; m && *m; ++m)
            if (std::strcmp(*m, pw->pw_name) == 0) return true;
    }
    // Asking about ourselves: the groups this process holds count too.
    if (!caller().delegated && uid == ::getuid()) {
        if (::getgid() == gid || ::getegid() == gid) return true;
        int n = ::getgroups(0, nullptr);
        if (n > 0) {
            std::vector<gid_t> groups(static_cast<std::size_t>(n));
            n = ::getgroups(n, groups.data());
            for (int i = 0; i < n; ++i)
                if (groups[static_cast<std::size_t>(i)] == gid) return true;
        }
    }
    return false;
}

// With a system root, a caller who can write its inventory may change it without root.
bool inventory_writable() {
    if (caller().delegated || !*zum_sysroot()) return false;
    zu::unique_str inv(zum_path(ZUM_INVENTORY_ROOT));
    if (!inv) return false;
    const std::string installed = std::string(inv.get()) + "/installed";
    return ::access(inv.get(), W_OK | X_OK) == 0 && ::access(installed.c_str(), W_OK | X_OK) == 0;
}

std::string configured_group() {
    zu::unique_str path(zum_path(ZUM_CONF_PATH));
    if (!path) return kDefaultGroup;
    zu::unique_ekva conf(lconf_read(nullptr, path.get()));
    const char *g = conf ? ekva_getval(conf.get(), "pzum_group") : nullptr;
    return g && *g ? g : kDefaultGroup;
}

// Started set-user-ID or set-group-ID: the borrowed ids go back for good, before anything
// of the caller's is read. The caller's own rights are all a set-id copy ever has.
void give_back_set_ids() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (uid == ::geteuid() && gid == ::getegid()) return;
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
        ::getresuid(&ru, &eu, &su) != 0 || ::getresgid(&rg, &eg, &sg) != 0 || eu != uid ||
        su != uid || eg != gid || sg != gid) {
        std::fputs("pzum: cannot give back set-user-ID or set-group-ID privileges\n", stderr);
        std::_Exit(kDenied);
    }
}

} // namespace

void secure_environment() {
    secure_descriptors();
    give_back_set_ids();
    caller_info &c = caller();
    c.uid = ::getuid();
    // Only a process that really is root believes the variables naming who asked: pkexec
    // and sudo start it so, and anyone else could set them.
    if (::getuid() != 0 || ::geteuid() != 0 || ::getauxval(AT_SECURE) != 0) return;
    uid_t via = 0;
    const bool pkexec = parse_uid(std::getenv("PKEXEC_UID"), via);
    const bool sudo = !pkexec && parse_uid(std::getenv("SUDO_UID"), via);
    c.delegated = pkexec || sudo;
    if (!c.delegated) return;
    c.uid = via;

    const char *sysroot = std::getenv("ZUM_SYSROOT");
    c.dropped_sysroot = sysroot && *sysroot;
    std::vector<std::string> keep;
    for (char **e = environ; e && *e; ++e)
        if (kept(*e)) keep.emplace_back(*e);
    ::clearenv();
    for (const std::string &entry : keep) {
        const std::size_t eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    ::setenv("PATH", kSafePath, 1);
    if (const struct passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        ::setenv("HOME", pw->pw_dir, 1);
}

bool sysroot_dropped() {
    return caller().dropped_sysroot;
}

bool working_for_another_user() {
    return caller().delegated && caller().uid != 0;
}

std::int64_t delegating_uid() {
    return caller().delegated ? static_cast<std::int64_t>(caller().uid) : -1;
}

bool may_change() {
    return ::geteuid() == 0 || inventory_writable();
}

bool polkit_may_authorise() {
    if (::geteuid() == 0) return false;
    const std::string group = configured_group();
    return in_group(caller().uid, group.c_str());
}

void print_denied() {
    complain("changing software needs root; run pzum through pkexec or sudo (it never raises "
             "its own privileges)");
}

int cmd_allowed(const global_options &, const command_line &cl) {
    cl.only_options({});
    if (!cl.operands.empty()) throw usage_error{"allowed takes no arguments"};
    const uid_t uid = caller().uid;
    if (uid == 0 || inventory_writable()) return kOk;
    const std::string group = configured_group();
    if (in_group(uid, group.c_str())) return kOk;
    complain("user %u may not change software (not root and not in group %s)",
             static_cast<unsigned>(uid), group.c_str());
    return kDenied;
}

} // namespace pz
