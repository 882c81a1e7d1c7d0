/*
 * Opens engine handles from configuration files written into scratch directories and checks what
 * they hold: architecture, distribution, lock state, paths and the map of inventory directories.
 * Rejected configurations are judged by a null handle and by the end of standard error, since
 * other text may come before the message. Null paths are resolved below a system root that the
 * tests point at a scratch directory. The last tests need no handle: they compare architecture
 * names and ids in both directions, including the values that must not match.
 */
#include "engine/zum.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paths.h"
#include "inventory_fixture.h"
#include "support/sysroot_guard.h"
#include "support/tmpdir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zumtest::owned_handle;

std::string str(const char *s) {
    return s ? s : "(null)";
}

// One configuration and what zum_open makes of it. Where opens is false the architecture and
// distribution columns are not looked at.
struct open_case {
    const char *label;
    const char *conf; // nullptr: no configuration file at all
    bool opens;
    int arch;
    const char *dist_name;
    const char *dist_vers;
    const char *message; // standard error ends with this; %s is the configuration path
};

// Together the rows set the rules: keys match in any letter case (ARCH_NAME), values only exactly
// (X86_64 fails), common aliases such as arm64 are refused, the architecture is required while the
// distribution is optional, and an empty file counts as unreadable.
const std::vector<open_case> kOpenCases = {
    {"x86_64 without distribution", "arch_name=x86_64\n", true, ZUM_ARCH_X86_64, nullptr, nullptr,
     ""},
    {"i686 with distribution", "arch_name=i686\ndist_name=Zed\ndist_vers=2.1\n", true,
     ZUM_ARCH_I686, "Zed", "2.1", ""},
    {"any", "arch_name=any\n", true, ZUM_ARCH_ANY, nullptr, nullptr, ""},
    {"aarch64", "arch_name=aarch64\n", true, ZUM_ARCH_AARCH64, nullptr, nullptr, ""},
    {"loongarch64", "arch_name=loongarch64\n", true, ZUM_ARCH_LOONGARCH64, nullptr, nullptr, ""},
    {"architecture under another name", "arch_name=arm64\n", false, 0, nullptr, nullptr,
     "Invalid architecture specified: arm64\n"},
    {"keys in other letter case", "ARCH_NAME=mips\nDist_Name=Zed\n", true, ZUM_ARCH_MIPS, "Zed",
     nullptr, ""},
    {"architecture in other letter case", "arch_name=X86_64\n", false, 0, nullptr, nullptr,
     "Invalid architecture specified: X86_64\n"},
    {"unknown architecture", "arch_name=sparc\ndist_name=Zed\n", false, 0, nullptr, nullptr,
     "Invalid architecture specified: sparc\n"},
    {"no architecture", "dist_name=Zed\n", false, 0, nullptr, nullptr,
     "Failed to get arch_name from config\n"},
    {"no configuration file", nullptr, false, 0, nullptr, nullptr,
     "Failed to read zum config %s\n"},
    {"empty configuration file", "", false, 0, nullptr, nullptr, "Failed to read zum config %s\n"},
};

TEST(ZumOpen, ReadsTheConfiguration) {
    for (const auto &c : kOpenCases) {
        SCOPED_TRACE(c.label);
        // A new directory for each row, so that the row without a configuration cannot find the
        // file of an earlier one.
        zumtest::TmpDir tmp;
        std::string conf = tmp.file("zum.conf");
        if (c.conf) tmp.write("zum.conf", c.conf);
        std::string root = tmp.file("inv");

        CaptureStderr();
        owned_handle h(zum_open(root.c_str(), conf.c_str()));
        std::string err = GetCapturedStderr();

        std::string want = c.message;
        if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, conf);
        // Keeps the subtraction below from wrapping around: with 10 characters captured and 50
        // wanted, the unsigned difference would be a huge offset and substr would throw.
        ASSERT_GE(err.size(), want.size()) << err;
        EXPECT_EQ(err.substr(err.size() - want.size()), want);
        if (!c.opens) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        // The suffix comparison above holds for any output when the wanted message is empty, so
        // silence on success is checked here.
        EXPECT_EQ(err, "");
        EXPECT_EQ(h->arch, c.arch);
        EXPECT_EQ(h->locked, 0);
        EXPECT_EQ(h->lock_fd, -1);
        EXPECT_EQ(str(h->root), root);
        EXPECT_EQ(str(h->conf), conf);
        EXPECT_EQ(str(h->dist_name), str(c.dist_name));
        EXPECT_EQ(str(h->dist_vers), str(c.dist_vers));
    }
}

TEST(ZumOpen, MapsTheInventoryDirectories) {
    zumtest::TmpDir tmp;
    std::string conf = tmp.write("zum.conf", "arch_name=x86_64\n");
    owned_handle h(zum_open("/tmp/inv", conf.c_str()));
    ASSERT_NE(h, nullptr);

    // The map is a mode-2 record of capacity 6 with the roles in this order.
    ASSERT_NE(h->dirs, nullptr);
    // Slot 0 holds the record's own header, which is why the entries are read from i + 1 below and
    // why the count of five leaves it out.
    EXPECT_EQ(str(h->dirs[0]->key), "#EKVA_10:6:2");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"installed", "/tmp/inv/installed"},
        {"stagearea", "/tmp/inv/stagearea"},
        {"fileindex", "/tmp/inv/fileindex"},
        {"certstore", "/tmp/inv/certstore"},
        {"scriptdir", "/tmp/inv/scriptdir"}};
    ASSERT_EQ(ekva_nument(h->dirs), static_cast<int>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(str(h->dirs[i + 1]->key), want[i].first);
        EXPECT_EQ(str(h->dirs[i + 1]->value), want[i].second);
        EXPECT_EQ(str(ekva_getval(h->dirs, want[i].first.c_str())), want[i].second);
    }
}

TEST(ZumOpen, CreatesNothing) {
    zumtest::TmpDir tmp;
    std::string conf = tmp.write("zum.conf", "arch_name=x86_64\n");
    std::string root = tmp.file("inv");
    owned_handle h(zum_open(root.c_str(), conf.c_str()));
    ASSERT_NE(h, nullptr);
    // Opening only works out paths; the inventory directory must not appear as a side effect.
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(ZumOpen, DefaultsLiveUnderTheSystemRoot) {
    zumtest::sysroot_guard guard;
    zumtest::TmpDir sys;
    sys.write("etc/zum.conf", "arch_name=x86_64\ndist_name=Sandbox\n");
    // From here null arguments resolve below the scratch directory instead of the machine's real
    // /etc and /var.
    zum_set_sysroot(sys.path().c_str());

    owned_handle h(zum_open(nullptr, nullptr));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(str(h->root), sys.file("var/lib/zum"));
    EXPECT_EQ(str(h->conf), sys.file("etc/zum.conf"));
    EXPECT_EQ(str(h->dist_name), "Sandbox");
    EXPECT_EQ(str(ekva_getval(h->dirs, "installed")), sys.file("var/lib/zum/installed"));

    // Paths given by the caller are taken as they are.
    std::string other = sys.write("other.conf", "arch_name=i686\n");
    // The system root is still set, yet /srv/inv must come back without that prefix: only the
    // defaults are moved.
    owned_handle given(zum_open("/srv/inv", other.c_str()));
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(str(given->root), "/srv/inv");
    EXPECT_EQ(str(given->conf), other);
    EXPECT_EQ(given->arch, ZUM_ARCH_I686);
}

TEST(ZumOpen, DefaultConfigurationMissingUnderTheRoot) {
    zumtest::sysroot_guard guard;
    zumtest::TmpDir sys;
    zum_set_sysroot(sys.path().c_str());
    CaptureStderr();
    owned_handle h(zum_open(nullptr, nullptr));
    std::string err = GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    // The message names the path with the system root in front, which shows where the default was
    // looked for.
    std::string want = "Failed to read zum config " + sys.file("etc/zum.conf") + "\n";
    ASSERT_GE(err.size(), want.size());
    EXPECT_EQ(err.substr(err.size() - want.size()), want);
}

TEST(ZumClose, AcceptsNull) {
    EXPECT_EQ(zum_close(nullptr), 0);
}

TEST(ZumGlobals, TheProcessHandleStartsEmpty) {
    EXPECT_EQ(zum, nullptr);
    // It is a plain variable that start-up fills in.
    zumtest::inventory inv;
    owned_handle h = inv.open();
    ASSERT_NE(h, nullptr);
    // The global only borrows the handle, which h still owns. It is set back to null before h
    // closes the handle, so it never points at a closed one and the next reader finds it empty
    // again.
    zum = h.get();
    EXPECT_EQ(zum->arch, ZUM_ARCH_X86_64);
    zum = nullptr;
}

TEST(ZumArch, IdsAndNames) {
    // 99 is the answer for a name that matches nothing, and that includes a null pointer, the
    // empty string, other letter case and a trailing space.
    const std::vector<std::pair<const char *, int>> ids = {
        {"any", 1},     {"i686", 2}, {"x86_64", 4}, {"mips", 8},  {"X86_64", 99},
        {"x86-64", 99}, {"", 99},    {"any ", 99},  {nullptr, 99}};
    for (const auto &[name, id] : ids) EXPECT_EQ(zum_arch_getid(name), id) << str(name);

    const std::vector<std::pair<int, const char *>> names = {
        {1, "any"},    {2, "i686"},  {4, "x86_64"}, {8, "mips"},
        {99, nullptr}, {0, nullptr}, {3, nullptr},  {-1, nullptr}};
    for (const auto &[id, name] : names) EXPECT_EQ(str(zum_arch_getname(id)), str(name)) << id;
}

// Every architecture, with the id it has always had (the first four) or was given; each
// name and id maps back to the other.
TEST(ZumArch, EveryArchitectureBothWays) {
    // The ids are distinct powers of two, from 1 for any to 512 for loongarch64. A new row must
    // take an unused one: insert reports a repeated id through its second result.
    const std::vector<std::pair<const char *, int>> table = {
        {"any", 1},    {"i686", 2},     {"x86_64", 4},    {"mips", 8},    {"aarch64", 16},
        {"armv7", 32}, {"riscv64", 64}, {"ppc64le", 128}, {"s390x", 256}, {"loongarch64", 512}};
    std::set<int> ids;
    for (const auto &[name, id] : table) {
        EXPECT_EQ(zum_arch_getid(name), id) << name;
        EXPECT_EQ(str(zum_arch_getname(id)), name) << id;
        EXPECT_NE(id, ZUM_ARCH_UNKNOWN) << name;
        EXPECT_TRUE(ids.insert(id).second) << name;
    }
    const std::vector<std::pair<int, const char *>> named = {
        {ZUM_ARCH_AARCH64, "aarch64"}, {ZUM_ARCH_ARMV7, "armv7"},
        {ZUM_ARCH_RISCV64, "riscv64"}, {ZUM_ARCH_PPC64LE, "ppc64le"},
        {ZUM_ARCH_S390X, "s390x"},     {ZUM_ARCH_LOONGARCH64, "loongarch64"}};
    for (const auto &[id, name] : named) EXPECT_EQ(str(zum_arch_getname(id)), name) << id;

    // Other spellings distributions use are not aliases.
    for (const char *other : {"arm64", "AARCH64", "armhf", "armv7l", "ppc64", "riscv", "s390",
                              "loong64", "amd64", "aarch64 "})
        EXPECT_EQ(zum_arch_getid(other), ZUM_ARCH_UNKNOWN) << other;
    // 16 + 1 joins the ids of aarch64 and any. A combination has no name of its own, and neither
    // has 1024, the power of two after the last id.
    for (int id : {16 + 1, 1024, 99, 0}) EXPECT_EQ(zum_arch_getname(id), nullptr) << id;
}

} // namespace
