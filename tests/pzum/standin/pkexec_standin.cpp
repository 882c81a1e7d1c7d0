// What pkexec does once polkit has said yes, for the tests of pzum's way through it. Copied
// set-user-ID root into a scratch directory, it becomes root wholly, sets PKEXEC_UID to its
// caller's uid and runs argv[1] with the arguments after it, in an environment of a few
// variables (ZUM_SYSROOT among them, which the privileged pzum must ignore). With
// STANDIN_LOG set it first appends its argument list, one line, to that file.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) return 127;
    const uid_t caller = ::getuid();
    std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                    "PKEXEC_UID=" + std::to_string(caller)};
    for (const char *keep :
         {"LANG", "ZUM_SYSROOT", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    if (const char *log = std::getenv("STANDIN_LOG")) {
        if (std::FILE *f = std::fopen(log, "a")) {
            for (int i = 1; i < argc; ++i) std::fprintf(f, i > 1 ? " %s" : "%s", argv[i]);
            std::fputc('\n', f);
            std::fclose(f);
        }
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
        std::perror("pkexec stand-in: becoming root");
        return 127;
    }
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[1], argv + 1, envp.data());
    std::perror("pkexec stand-in: exec");
    return 127;
}
