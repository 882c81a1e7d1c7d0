// Who may change software when pzum is started set-user-ID, through pkexec, or from a
// directory the caller filled: real second users, real set-user-ID copies in scratch
// directories, and the sandbox seen as the system in a mount namespace of its own.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "pzum/pzum_fixture.h"
#include "pzum/system_view.h"

namespace zumtest {
namespace {

constexpr uid_t kNobody = 65534;

std::size_t entries(const std::string &dir) {
    std::size_t n = 0;
    for (const auto &e : fs::directory_iterator(dir)) n += e.exists();
    return n;
}

class PzumPrivilege : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "a"});
        box.build({.name = "b"});
        box.index();
        ASSERT_EQ(box.run({"install", "b"}).status, 0);
        if (!view.available()) GTEST_SKIP() << "no mount namespace with overlays here";
        if (fs::exists("/etc/zum.conf")) GTEST_SKIP() << "this machine has a real /etc/zum.conf";
        // A certificate of the caller's own, which trust would add to the store.
        zb::pkey_ptr key = zb::make_rsa_key();
        zb::x509_ptr cert = zb::make_certificate(key.get(), "/C=DE/O=Caller/CN=Mine", {});
        pem = box.tmp().file("mine.pem");
        zb::write_certificate(cert.get(), pem);
        ::chmod(pem.c_str(), 0644);
        scratch = box.tmp().file("bin");
        fs::create_directories(scratch);
        ::chmod(scratch.c_str(), 0755);
    }

    // A copy of program in the scratch directory, owned by root and set-user-ID.
    std::string setuid_copy(const std::string &program, const std::string &name) const {
        const std::string copy = scratch + "/" + name;
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        EXPECT_EQ(::chown(copy.c_str(), 0, 0), 0);
        EXPECT_EQ(::chmod(copy.c_str(), 04755), 0);
        return copy;
    }

    // The group of gid 65534, nobody's own group in the fixture's runs.
    static std::string nobodys_group() {
        const struct group *gr = ::getgrgid(65534);
        return gr ? gr->gr_name : "";
    }

    run_result as_nobody(const std::vector<std::string> &args, const std::string &exe,
                         std::vector<std::string> env = {}) const {
        run_opts o;
        o.uid = kNobody;
        o.exe = exe;
        o.env = std::move(env);
        return box.run(args, view.in_view(o));
    }

    pzum_box box;
    system_view view{box};
    std::string pem, scratch;
};

TEST_F(PzumPrivilege, ASetUserIdCopyChangesNothingForAUserWhoMayNot) {
    box.configure("pzum_group=root");
    const std::string copy = setuid_copy(PZUM_EXE, "pzum");
    const std::size_t certs = entries(box.inventory() + "/certstore");
    const std::vector<std::vector<std::string>> commands = {
        {"install", "a"}, {"remove", "b"}, {"trust", pem}, {"upgrade"}, {"refresh"}, {"cleanup"}};
    for (const std::vector<std::string> &args : commands) {
        const run_result r = as_nobody(args, copy);
        EXPECT_EQ(r.status, 3) << args[0] << "\n" << show(r);
        EXPECT_TRUE(contains(r.err, "pzum: changing software needs root")) << show(r);
    }
    EXPECT_FALSE(box.installed("a"));
    EXPECT_TRUE(box.installed("b"));
    EXPECT_EQ(entries(box.inventory() + "/certstore"), certs);

    // Variables that only pkexec or sudo may set count for nothing in a set-id run.
    for (const char *forged : {"PKEXEC_UID=0", "SUDO_UID=0"}) {
        const run_result r = as_nobody({"allowed"}, copy, {forged});
        EXPECT_EQ(r.status, 3) << forged << "\n" << show(r);
        EXPECT_TRUE(contains(r.err, "user 65534 may not change software")) << show(r);
    }
}

TEST_F(PzumPrivilege, AMemberOfTheGroupChangesSoftwareThroughPkexec) {
    const std::string group = nobodys_group();
    if (group.empty()) GTEST_SKIP() << "no group with gid 65534 on this machine";
    box.configure("pzum_group=" + group);
    const std::string standin = setuid_copy(PKEXEC_STANDIN_EXE, "pkexec");
    const std::string log = scratch + "/pkexec.log";
    sandbox::write(log, "");
    ::chmod(log.c_str(), 0666);
    const std::vector<std::string> env = {"ZUM_PKEXEC=" + standin, "STANDIN_LOG=" + log};
    const std::string self = fs::canonical(PZUM_EXE);
    const std::string copy = setuid_copy(PZUM_EXE, "pzum");

    EXPECT_EQ(as_nobody({"allowed"}, PZUM_EXE, env).status, 0);
    const run_result in = as_nobody({"install", "--", "a"}, PZUM_EXE, env);
    EXPECT_EQ(in.status, 0) << show(in);
    EXPECT_TRUE(box.installed("a"));
    // A set-user-ID copy goes the same way, as its caller.
    const run_result out = as_nobody({"remove", "b"}, copy, env);
    EXPECT_EQ(out.status, 0) << show(out);
    EXPECT_FALSE(box.installed("b"));
    EXPECT_EQ(read_file(log), self + " install -- a\n" + copy + " remove b\n");
}

TEST_F(PzumPrivilege, PkexecIsNotAskedForAUserOutsideTheGroup) {
    box.configure("pzum_group=root");
    const std::string standin = setuid_copy(PKEXEC_STANDIN_EXE, "pkexec");
    const std::string log = scratch + "/pkexec.log";
    const run_result r =
        as_nobody({"install", "a"}, PZUM_EXE, {"ZUM_PKEXEC=" + standin, "STANDIN_LOG=" + log});
    EXPECT_EQ(r.status, 3) << show(r);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_FALSE(box.installed("a"));
}

// The real pkexec and polkitd, on a system bus of the test's own: polkit says yes to nobody
// for the shipped action, here naming the build tree's pzum.
TEST_F(PzumPrivilege, TheRealPkexecLetsAMemberThroughTheShippedAction) {
    for (const char *need :
         {"/usr/bin/pkexec", "/usr/bin/dbus-daemon", "/usr/lib/polkit-1/polkitd"})
        if (::access(need, X_OK) != 0) GTEST_SKIP() << need << " is not installed";
    const std::string group = nobodys_group();
    if (group.empty()) GTEST_SKIP() << "no group with gid 65534 on this machine";
    box.configure("pzum_group=" + group);
    std::string policy = read_file(POLKIT_ACTION_TEMPLATE);
    const std::size_t at = policy.find("@PZUM_INSTALLED@");
    ASSERT_NE(at, std::string::npos);
    policy.replace(at, 16, fs::canonical(PZUM_EXE).string());
    const std::string action = box.tmp().write("org.gzum.pzum.policy", policy);

    run_opts o;
    o.uid = kNobody;
    const run_result in =
        box.run({"install", "--", "a"}, view.with_polkit(o, action, "org.gzum.pzum.run", "nobody"));
    EXPECT_EQ(in.status, 0) << show(in);
    EXPECT_TRUE(box.installed("a"));

    // A rule for another action: pkexec itself refuses, as polkit wants a password.
    const run_result other =
        box.run({"remove", "b"}, view.with_polkit(o, action, "org.gzum.other", "nobody"));
    EXPECT_EQ(other.status, 127) << show(other);
    EXPECT_TRUE(contains(other.err, "authentication agent")) << show(other);
    EXPECT_TRUE(box.installed("b"));
}

// The loader reads an empty RPATH entry as the working directory: a set-user-ID copy of the
// build tree's pzum would load the caller's libraries as root.
TEST(PzumBuild, TheRunPathNamesAbsoluteDirectoriesOnly) {
    std::FILE *p = ::popen(("readelf -d '" + std::string(PZUM_EXE) + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << "readelf failed";
    for (const std::string &line : run_result::lines(text)) {
        const std::size_t open = line.find("path: [");
        if (open == std::string::npos) continue;
        const std::string list = line.substr(open + 7, line.rfind(']') - open - 7);
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = list.find(':', start);
            const std::string entry = list.substr(start, colon - start);
            EXPECT_TRUE(entry.starts_with("/")) << "entry \"" << entry << "\" of " << line;
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
}

TEST(PzumBuild, ASetUserIdCopyLoadsNoLibraryFromTheWorkingDirectory) {
    TmpDir tmp;
    const std::string dir = tmp.file("bin"), cwd = tmp.file("cwd");
    fs::create_directories(dir);
    fs::create_directories(cwd);
    for (const std::string &d : {tmp.path().string(), dir, cwd}) ::chmod(d.c_str(), 0755);
    const std::string copy = dir + "/pzum";
    fs::copy_file(PZUM_EXE, copy);
    ASSERT_EQ(::chown(copy.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(copy.c_str(), 04755), 0);
    // Not libraries at all: a loader that looks here fails on them.
    for (const char *lib : {"libzum.so.0", "libcrypto.so.3", "libarchive.so.13", "libc.so.6"})
        sandbox::write(cwd + "/" + lib, "not a library\n");
    const std::string cmd = "cd '" + cwd +
                            "' && setpriv --reuid=nobody --regid=nogroup --clear-groups '" + copy +
                            "' --version 2>&1";
    std::FILE *p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << out;
    EXPECT_TRUE(out.starts_with("pzum ")) << out;
}

} // namespace
} // namespace zumtest
