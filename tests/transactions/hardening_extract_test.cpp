// Installing signed packages whose payloads try what a package may not: device nodes, FIFOs
// and sockets, hard links to files outside the package, names with control characters,
// paths through links. Each is refused while unpacking, the install fails with a message
// that says why, and nothing outside the stage area changes.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transactions/hardening_payload.h"
#include "transactions/install_fixture.h"

namespace {

using namespace zumtest;

// What one path of a tree is: type, mode, links, and content or link target.
struct node {
    mode_t mode;
    nlink_t links;
    std::string content;
    bool operator==(const node &) const = default;
};

// Every path below root but those under skip (relative to root).
std::map<std::string, node> snapshot(const std::string &root, const std::string &skip) {
    std::map<std::string, node> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(root).string();
        if (rel == skip) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        node n{st.st_mode, st.st_nlink, ""};
        if (S_ISREG(st.st_mode)) n.content = read_file(it->path().string());
        if (S_ISLNK(st.st_mode)) n.content = fs::read_symlink(it->path()).string();
        out[rel] = n;
    }
    return out;
}

struct hostile_case {
    const char *label;
    // The hostile entries, given the real path of a sentinel file outside the stage area.
    std::vector<payload_entry> (*entries)(const std::string &sentinel);
    std::string error; // the refusal logged; %s stands for the sentinel's path
};

void PrintTo(const hostile_case &c, std::ostream *os) {
    *os << c.label;
}

const std::vector<hostile_case> kHostileCases = {
    {"character_device",
     [](const std::string &) {
         return std::vector<payload_entry>{{"data/dev/kmem0", AE_IFCHR, 0666}};
     },
     "zum_zuf_extract: Refusing data/dev/kmem0: device nodes, FIFOs and sockets are not "
     "unpacked"},
    {"block_device",
     [](const std::string &) {
         return std::vector<payload_entry>{{"data/dev/sda9", AE_IFBLK, 0660}};
     },
     "zum_zuf_extract: Refusing data/dev/sda9: device nodes, FIFOs and sockets are not "
     "unpacked"},
    {"fifo",
     [](const std::string &) {
         return std::vector<payload_entry>{{"data/run/pipe", AE_IFIFO, 0666}};
     },
     "zum_zuf_extract: Refusing data/run/pipe: device nodes, FIFOs and sockets are not "
     "unpacked"},
    {"socket",
     [](const std::string &) {
         return std::vector<payload_entry>{{"data/run/sock", AE_IFSOCK, 0666}};
     },
     "zum_zuf_extract: Refusing data/run/sock: device nodes, FIFOs and sockets are not "
     "unpacked"},
    {"hard_link_to_an_absolute_path",
     [](const std::string &sentinel) {
         // The first name of the inode is refused for its absolute path; the second one is
         // read as a hard link to it, and its data would be written into the sentinel.
         return std::vector<payload_entry>{
             {sentinel, AE_IFREG, 0644, "", "", false, 77, 2},
             {"data/usr/bin/pw", AE_IFREG, 0644, "overwritten\n", "", false, 77, 2}};
     },
     "zum_zuf_extract: Refusing hard link data/usr/bin/pw to %s, which is not a file of the "
     "package"},
    {"hard_link_climbing_out",
     [](const std::string &) {
         const std::string up = "../../../../../../../../../../../../etc/sentinel";
         return std::vector<payload_entry>{
             {up, AE_IFREG, 0644, "", "", false, 78, 2},
             {"data/usr/bin/pw", AE_IFREG, 0644, "overwritten\n", "", false, 78, 2}};
     },
     "zum_zuf_extract: Refusing hard link data/usr/bin/pw to "
     "../../../../../../../../../../../../etc/sentinel, which is not a file of the package"},
    {"line_feed_in_a_name",
     [](const std::string &) {
         // Listed in the file index, this would be two paths: the second one another's.
         return std::vector<payload_entry>{
             {"data/usr/bin/tool\n/etc/sentinel", AE_IFREG, 0755, "#!/bin/sh\n", "", false}};
     },
     "zum_zuf_extract: Refusing data/usr/bin/tool\\x0a/etc/sentinel: its name holds control "
     "characters"},
    {"escape_sequence_in_a_name",
     [](const std::string &) {
         return std::vector<payload_entry>{
             {"data/usr/bin/\x1b]0;owned\x07tool", AE_IFREG, 0755, "#!/bin/sh\n"}};
     },
     "zum_zuf_extract: Refusing data/usr/bin/\\x1b]0;owned\\x07tool: its name holds control "
     "characters"},
};

class HardeningExtractTest : public InstallFixture,
                             public testing::WithParamInterface<hostile_case> {
  protected:
    void SetUp() override {
        InstallFixture::SetUp();
        sb_.put("/etc/sentinel", "the system's own\n", 0600);
        outside_ = sb_.tmp().file("outside");
        fs::create_directories(outside_);
        sandbox::write(outside_ + "/sentinel", "not the package's\n");
    }

    // A package with one good data file and the given hostile entries.
    std::string package(std::vector<payload_entry> hostile) {
        hostile_recipe r{"hostile"};
        r.entries.push_back({"data/usr/bin/good", AE_IFREG, 0755, "#!/bin/sh\necho good\n"});
        for (payload_entry &e : hostile) r.entries.push_back(std::move(e));
        return hostile_package(sb_, r);
    }

    std::string outside_;
};

TEST_F(HardeningExtractTest, TheSamePackageWithoutHostileEntriesInstalls) {
    // The packages below differ from this one only by what the engine refuses.
    unique_zut item = plan_file(package({}));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0) << log_.text();
    EXPECT_EQ(sb_.content("/usr/bin/good"), "#!/bin/sh\necho good\n");
    EXPECT_TRUE(sb_.installed("hostile"));
}

TEST_P(HardeningExtractTest, RefusedWhileUnpackingAndNothingOutsideTheStageChanges) {
    const hostile_case &c = GetParam();
    const std::string sentinel = sb_.real("/etc/sentinel");
    unique_zut item = plan_file(package(c.entries(sentinel)));
    ASSERT_NE(item, nullptr);
    const auto before = snapshot(sb_.tmp().path().string(), "root/var/lib/zum/stagearea");

    EXPECT_NE(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0);

    std::string error = c.error;
    if (auto at = error.find("%s"); at != std::string::npos) error.replace(at, 2, sentinel);
    EXPECT_TRUE(logged("ERROR", error)) << log_.text();
    const pkg_recipe s{"hostile"};
    EXPECT_TRUE(logged("ERROR", "zum_install_zuk: Failure unpacking " + stage_file(s) + " to " +
                                    stage_dir(s) + "/new"));
    EXPECT_FALSE(sb_.installed("hostile"));
    EXPECT_EQ(snapshot(sb_.tmp().path().string(), "root/var/lib/zum/stagearea"), before);
    // What was refused is not in the stage either: only files, directories and links are.
    for (const auto &[path, n] : snapshot(stage_dir(s), "")) {
        EXPECT_TRUE(S_ISREG(n.mode) || S_ISDIR(n.mode) || S_ISLNK(n.mode)) << path;
        EXPECT_EQ(n.links, S_ISDIR(n.mode) ? n.links : 1u) << path;
        EXPECT_EQ(path.find('\n'), std::string::npos);
        EXPECT_EQ(path.find('\x1b'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, HardeningExtractTest, testing::ValuesIn(kHostileCases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(HardeningExtractTest, APathThroughALinkOfThePackageIsRefused) {
    // The link itself may be shipped; writing through it to the sentinel's directory not.
    payload_entry link{"data/usr/lib", AE_IFLNK, 0777};
    link.symlink = outside_;
    unique_zut item =
        plan_file(package({link, {"data/usr/lib/evil", AE_IFREG, 0644, "evil\n", "", false}}));
    ASSERT_NE(item, nullptr);
    const auto before = snapshot(sb_.tmp().path().string(), "root/var/lib/zum/stagearea");
    EXPECT_NE(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0);
    EXPECT_FALSE(fs::exists(outside_ + "/evil"));
    EXPECT_FALSE(sb_.installed("hostile"));
    EXPECT_EQ(snapshot(sb_.tmp().path().string(), "root/var/lib/zum/stagearea"), before);
    EXPECT_FALSE(log_.at("ERROR").empty());
}

} // namespace
