/*
 * Checks how system paths are placed under a configurable root, both when the root is set by a
 * call and when it comes from ZUM_SYSROOT. The root is process-wide, so the table test holds a
 * guard while changing it. The environment cases fork and execute this same binary, which passes
 * its verdict back as an exit status.
 */
#include "engine/paths.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "foundation/handles.h"
#include "support/sysroot_guard.h"

namespace {

// Takes ownership of the mapped string; a null result becomes "(null)", distinct from an empty
// one.
std::string mapped(const char *sys_path) {
    zu::unique_str p(zum_path(sys_path));
    return p ? p.get() : "(null)";
}

struct mapping_case {
    const char *root; // as set
    // The root as reported back, without trailing slashes: "/tmp/r///" becomes "/tmp/r", and "/"
    // becomes empty, which leaves absolute paths unchanged.
    const char *sysroot;
    const char *path;
    const char *real;
};

TEST(Paths, MapSystemPathsOntoTheRoot) {
    zumtest::sysroot_guard guard;
    const std::vector<mapping_case> cases = {
        {nullptr, "", "/etc/zum.conf", "/etc/zum.conf"},
        {"", "", "/var/lib/zum/install.log", "/var/lib/zum/install.log"},
        {"/", "", "/usr/lib/zum", "/usr/lib/zum"},
        {"///", "", "/sbin/ldconfig", "/sbin/ldconfig"},
        {"/tmp/r", "/tmp/r", "/etc/zum.conf", "/tmp/r/etc/zum.conf"},
        {"/tmp/r/", "/tmp/r", "/usr/bin/tool", "/tmp/r/usr/bin/tool"},
        {"/tmp/r///", "/tmp/r", "/var/lib/zum", "/tmp/r/var/lib/zum"},
        {"/tmp/r", "/tmp/r", "relative/name", "/tmp/r/relative/name"},
        {"/tmp/r", "/tmp/r", "", "/tmp/r/"},
        {"sandbox", "sandbox", "/etc/zum.conf", "sandbox/etc/zum.conf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.root ? c.root : "(null)") + " " + c.path);
        zum_set_sysroot(c.root);
        EXPECT_STREQ(zum_sysroot(), c.sysroot);
        EXPECT_EQ(mapped(c.path), c.real);
        EXPECT_EQ(zum_path(nullptr), nullptr);
    }
}

TEST(Paths, FixedPaths) {
    EXPECT_STREQ(ZUM_CONF_PATH, "/etc/zum.conf");
    EXPECT_STREQ(ZUM_INVENTORY_ROOT, "/var/lib/zum");
    EXPECT_STREQ(ZUM_ACTION_LOG_PATH, "/var/lib/zum/install.log");
    EXPECT_STREQ(ZUM_BACKEND_DIR, "/usr/lib/zum");
}

// The environment is read once, at the first mapping, so each case runs in a fresh process:
// this test program again, limited to the probe below.
TEST(Paths, RootComesFromTheEnvironment) {
    struct env_case {
        const char *value; // nullptr: unset
        const char *root;
    };
    const std::vector<env_case> cases = {
        {"/srv/sysroot/", "/srv/sysroot"}, {"/srv/r", "/srv/r"}, {"", ""}, {nullptr, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // A fork alone would inherit a root the parent has already read; the exec starts without
        // one.
        zumtest::child_process child([&] {
            if (c.value)
                ::setenv("ZUM_SYSROOT", c.value, 1);
            else
                ::unsetenv("ZUM_SYSROOT");
            ::setenv("ZUMTEST_EXPECT_SYSROOT", c.root, 1);
            // Silences the probe's own report, so the exit status alone tells whether it passed.
            int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::execl("/proc/self/exe", "paths-probe",
                    "--gtest_filter=PathsProbe.RootFromEnvironment", static_cast<char *>(nullptr));
            // Reached only when execl fails; the non-zero status then fails the parent's check.
            return 99;
        });
        EXPECT_EQ(child.wait(), 0);
    }
}

// Run by the test above in a fresh process; on its own it has nothing to check.
TEST(PathsProbe, RootFromEnvironment) {
    const char *want = std::getenv("ZUMTEST_EXPECT_SYSROOT");
    // An expected root of "" is still a set variable, so the probe runs for it; only an absent one
    // skips. A skipped run also exits with 0, so the parent has to set the variable for every
    // case.
    if (!want) GTEST_SKIP() << "only run from Paths.RootComesFromTheEnvironment";
    EXPECT_STREQ(zum_sysroot(), want);
    std::string expect = std::string(want) + "/etc/zum.conf";
    EXPECT_EQ(mapped("/etc/zum.conf"), expect);
}

} // namespace
