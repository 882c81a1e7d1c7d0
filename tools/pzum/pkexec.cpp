// A changing command asked by a user polkit may let through: pzum runs itself again through
// pkexec, which asks polkit (the action org.gzum.pzum.run names the installed pzum) and
// starts the same command line as root with PKEXEC_UID naming the user.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pzum/pzum.h"

extern char **environ;

namespace pz {

namespace {

constexpr const char *kPkexec = "/usr/bin/pkexec";

// ZUM_PKEXEC only chooses what an unprivileged pzum runs as its caller, so it can give no
// one more than they have; a privileged pzum never gets here.
std::string pkexec_program() {
    const char *given = std::getenv("ZUM_PKEXEC");
    return given && *given && ::geteuid() != 0 ? given : kPkexec;
}

// This program's own path, as pkexec needs it to match the polkit action.
std::string own_path() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    return std::string(buf, static_cast<std::size_t>(n));
}

} // namespace

int run_through_pkexec(char **argv) {
    const std::string self = own_path();
    if (self.empty()) {
        complain("cannot find the pzum program to run through pkexec: %s", std::strerror(errno));
        return kDenied;
    }
    const std::string program = pkexec_program();
    std::vector<char *> args = {const_cast<char *>(program.c_str()),
                                const_cast<char *>(self.c_str())};
    for (char **a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    std::fflush(nullptr);
    ::execve(program.c_str(), args.data(), environ);
    complain("cannot run %s: %s", program.c_str(), std::strerror(errno));
    return kDenied;
}

} // namespace pz
