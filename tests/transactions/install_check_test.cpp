// The fork check of an unpacked package against its hash lists, on hand-made package
// directories and on hand-assembled package files installed end to end; and the rollback.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/install.h"
#include "foundation/sha1.h"
#include "support/strarr.h"
#include "tools/zuk-build/zb_pack.h"
#include "tools/zuk-build/zb_pack_internal.h"
#include "transactions/install_fixture.h"

namespace {

using zumtest::pkg_recipe;
using zumtest::read_file;
namespace fs = std::filesystem;

// Returning hex builds the string from a char array, so the digest text has to end in a zero byte
// inside SHA1_HEX_SIZE.
std::string sha1_of(const std::string &text) {
    char hex[SHA1_HEX_SIZE];
    sha1_data(text.data(), static_cast<unsigned>(text.size()), SHA1_FMT_HEX, hex);
    return hex;
}

std::string upper(std::string s) {
    // The inner cast matters where char is signed: std::toupper is undefined for negative values
    // other than EOF.
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One hand-made package: files by path inside the package ("data/usr/bin/tool") and the
// text of each hash list.
struct raw_package {
    // Keys carry no leading slash. The map sorts them, so files are written in path order, not in
    // the order a test lists them.
    std::map<std::string, std::string> files;
    // A fork without an entry gets no hash/<fork>.txt at all, which differs from an entry with
    // empty text.
    std::map<std::string, std::string> hashes; // fork -> hash list text
};

// A line of a hash list for the fork path fork_path ("/usr/bin/tool") with content text.
std::string hash_line(const std::string &text, const std::string &fork_path) {
    // The list names paths without the leading slash: "/usr/bin/tool" gives the 40 hex digits, a
    // colon, then usr/bin/tool and a newline. An empty fork_path would make substr throw.
    return sha1_of(text) + ":" + fork_path.substr(1) + "\n";
}

// The same line with the hash in upper case.
std::string upper_hash_line(const std::string &text, const std::string &fork_path) {
    return upper(sha1_of(text)) + ":" + fork_path.substr(1) + "\n";
}

// Offers the same raw_package in two forms: unpacked() feeds the check functions directly, while
// assemble() makes a package file for a whole install. Neither verifies the hash lists, so a test
// can make them disagree with the files on purpose.
class ForkCheckTest : public zumtest::InstallFixture {
  protected:
    // Writes pkg as an unpacked package directory and returns it.
    std::string unpacked(const raw_package &pkg) const {
        const std::string dir = sb_.tmp().file("unpacked");
        // Every call uses the same directory, so files of an earlier package must go first or they
        // would count as unlisted ones.
        fs::remove_all(dir);
        for (const auto &[path, text] : pkg.files) sb_.tmp().write("unpacked/" + path, text);
        for (const auto &[fork, text] : pkg.hashes)
            sb_.tmp().write("unpacked/hash/" + fork + ".txt", text);
        // Only matters for a package with neither files nor hash lists, where no write above has
        // created the directory.
        fs::create_directories(dir);
        return dir;
    }

    // Assembles pkg as the signed package file tool-1.0.zuk of the repository, its
    // description added as info/desc.txt unless leave_out_desc.
    std::string assemble(raw_package pkg, bool leave_out_desc = false) {
        // The description is made from an empty tree, so the real files of pkg never influence it;
        // they enter only through the payload written below.
        const std::string empty = sb_.tmp().file("empty-tree");
        fs::create_directories(empty);
        zb::package_fields fields;
        fields.name = "tool";
        fields.version = "1.0";
        fields.arch = "x86_64";
        fields.description = "hand made";
        fields.creator = "Test Packager";
        zb::attributes attrs = zb::describe(empty, fields, 2, 0);
        // This must come before the payload is written, as it adds to both maps. pkg is a copy, so
        // the caller's package stays as it was. The += extends an info list the test supplied, or
        // starts one.
        if (!leave_out_desc) {
            const std::string desc = zb::ldif_text(attrs);
            pkg.files["info/desc.txt"] = desc;
            pkg.hashes["info"] += hash_line(desc, "/desc.txt");
        }
        const std::string payload_path = sb_.tmp().file("payload.cpio.gz");
        {
            // The block ends the lives of the payload writer and then of the descriptor before
            // zb::assemble is given the path.
            zb::detail::fd_owner fd(
                ::open(payload_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            zb::detail::payload p(fd.get());
            // Only the mode is set. Owner, times and the other fields stay zero, and the one
            // struct serves for every directory entry.
            struct stat st {};
            st.st_mode = S_IFDIR | 0755;
            std::map<std::string, bool> dirs;
            // Emits the parents of path, outermost first, and each one once per payload. For
            // "data/usr/bin/a" that is data, data/usr and data/usr/bin; the last part has no slash
            // after it and is left to p.text. A following "data/usr/bin/b" adds nothing.
            auto add_dirs = [&](const std::string &path) {
                for (auto at = path.find('/'); at != std::string::npos;
                     at = path.find('/', at + 1)) {
                    const std::string d = path.substr(0, at);
                    // Looking up an unseen directory inserts it as false, so the first visit
                    // writes the entry and the next line marks it done.
                    if (!dirs[d]) p.directory(d, st);
                    dirs[d] = true;
                }
            };
            for (const auto &[path, text] : pkg.files) {
                add_dirs(path);
                p.text(path, text, 0644);
            }
            for (const auto &[fork, text] : pkg.hashes) {
                add_dirs("hash/" + fork + ".txt");
                p.text("hash/" + fork + ".txt", text, 0644);
            }
            p.close();
        }
        const std::string out = sb_.repo() + "/tool-1.0.zuk";
        // attrs is passed on even with leave_out_desc, so such a package lacks only the
        // info/desc.txt of its payload.
        zb::assemble(out, 2, attrs, payload_path, sb_.signing_key(), sb_.signing_cert());
        return out;
    }
};

TEST_F(ForkCheckTest, ListsTheFilesOfEveryForkThatMatchItsHashList) {
    // Two files with equal content have equal hashes, so the list holds one hash under two paths
    // and the check has to tell the entries apart by path.
    const std::string same = "same content\n";
    raw_package pkg;
    pkg.files = {{"data/usr/bin/a", same},
                 {"data/usr/bin/b", same},
                 {"info/desc.txt", "d"},
                 {"init/99-cfg.sh", "exit 0\n"},
                 {"dump/x", "x"}};
    pkg.hashes = {{"data", hash_line(same, "/usr/bin/a") + upper_hash_line(same, "/usr/bin/b")},
                  {"info", hash_line("d", "/desc.txt")},
                  {"init", hash_line("exit 0\n", "/99-cfg.sh")},
                  {"dump", hash_line("x", "/x")}};
    const std::string dir = unpacked(pkg);
    char **data = nullptr, **info = nullptr, **init = nullptr, **conf = nullptr, **dump = nullptr;
    ASSERT_EQ(zum_chk_all_files(dir.c_str(), &data, &info, &init, &conf, &dump), 0);
    // Sorted because the order of the list is not part of what is tested; the other forks have one
    // file each.
    EXPECT_EQ(sorted(zumtest::take_strings(data)),
              (std::vector<std::string>{"/usr/bin/a", "/usr/bin/b"}));
    EXPECT_EQ(zumtest::take_strings(info), std::vector<std::string>{"/desc.txt"});
    EXPECT_EQ(zumtest::take_strings(init), std::vector<std::string>{"/99-cfg.sh"});
    // A fork with neither files nor a hash list is no error: the call still returns 0, the list is
    // null and only a DEBUG line tells of it.
    EXPECT_EQ(conf, nullptr);
    EXPECT_EQ(zumtest::take_strings(dump), std::vector<std::string>{"/x"});
    EXPECT_TRUE(log_.has("DEBUG", "zum_chk_sub_files: No files were found in " + dir + "/conf"));
}

struct fork_case {
    std::string label;
    raw_package pkg;
    // The exact return value: a positive number counts mismatches, -1 means that the hash list
    // could not be read.
    int result;
    std::string message;
};

// GoogleTest finds this overload by argument lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const fork_case &c, std::ostream *os) {
    *os << c.label;
}

class ForkFailures : public ForkCheckTest, public ::testing::WithParamInterface<fork_case> {};

TEST_P(ForkFailures, FailWithTheirMessageAndNoList) {
    const fork_case &c = GetParam();
    raw_package pkg = c.pkg;
    // Gives each row a valid info fork, so the data fork is the only one at fault.
    pkg.files["info/desc.txt"] = "d";
    pkg.hashes["info"] += hash_line("d", "/desc.txt");
    const std::string dir = unpacked(pkg);
    // Starts as a non-null marker, its own address, so the null check below proves that the call
    // itself cleared the list. It must not be dereferenced.
    char **list = reinterpret_cast<char **>(&list);
    EXPECT_EQ(zum_chk_sub_files(dir.c_str(), "data", &list), c.result);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(log_.has("ERROR", c.message)) << c.message;
}

// In changed_content the hash of "changed" is not listed, but the listed path does exist, so the
// result is 1 and not 2. A list entry without a file counts too, even when the fork has no files.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForkFailures,
    ::testing::Values(
        fork_case{"not_listed",
                  {{{"data/usr/bin/a", "a"}, {"data/usr/bin/extra", "e"}},
                   {{"data", hash_line("a", "/usr/bin/a")}}},
                  1,
                  "zum_chk_files: verify of data/usr/bin/extra failed: file not found in data.txt "
                  "or hashes do not match"},
        fork_case{"changed_content",
                  {{{"data/usr/bin/a", "changed"}}, {{"data", hash_line("a", "/usr/bin/a")}}},
                  1,
                  "zum_chk_files: verify of data/usr/bin/a failed: file not found in data.txt or "
                  "hashes do not match"},
        fork_case{
            "listed_under_another_path",
            {{{"data/usr/bin/a", "a"}, {"data/usr/bin/b", "b"}},
             {{"data", hash_line("a", "/usr/bin/other") + hash_line("b", "/usr/bin/c")}}},
            // Each file is not where the list has it, and the list names two that are missing.
            4,
            "zum_chk_sub_files: verify of data / /usr/bin/a failed: file not found in data.txt"},
        fork_case{"listed_but_missing",
                  {{{"data/usr/bin/a", "a"}},
                   {{"data", hash_line("a", "/usr/bin/a") + hash_line("gone", "/usr/bin/ghost")}}},
                  1,
                  "zum_chk_sub_files: data/usr/bin/ghost, listed in data.txt, is missing from the "
                  "package"},
        fork_case{"listed_in_a_fork_without_files",
                  {{}, {{"data", hash_line("gone", "/usr/bin/ghost")}}},
                  1,
                  "zum_chk_sub_files: data/usr/bin/ghost, listed in data.txt, is missing from the "
                  "package"},
        fork_case{"no_hash_list",
                  {{{"data/usr/bin/a", "a"}}, {}},
                  -1,
                  "zum_chk_sub_files: Failure reading hash values for data in package"},
        fork_case{"malformed_hash_list",
                  {{{"data/usr/bin/a", "a"}}, {{"data", "short\n"}}},
                  -1,
                  "zum_chk_sub_files: Failure reading hash values for data in package"}),
    [](const auto &info) { return info.param.label; });

TEST_F(ForkCheckTest, APackageWithoutDescriptionIsRefused) {
    raw_package pkg;
    // info/other.txt is listed with its right hash, so the missing info/desc.txt is the only
    // reason for the refusal.
    pkg.files = {{"data/usr/bin/a", "a"}, {"info/other.txt", "o"}};
    pkg.hashes = {{"data", hash_line("a", "/usr/bin/a")}, {"info", hash_line("o", "/other.txt")}};
    const std::string dir = unpacked(pkg);
    char **data = nullptr, **info = nullptr, **init = nullptr, **conf = nullptr, **dump = nullptr;
    EXPECT_EQ(zum_chk_all_files(dir.c_str(), &data, &info, &init, &conf, &dump), -1);
    // The data fork is consistent by itself, yet its list is null as well: a failure hands out no
    // partial result.
    for (char **l : {data, info, init, conf, dump}) EXPECT_EQ(l, nullptr);
    EXPECT_TRUE(
        log_.has("ERROR", "zum_chk_all_files: No package description info/desc.txt in " + dir));
    EXPECT_TRUE(log_.has("ERROR", "zum_chk_all_files: Failure checking info files in " + dir));
}

// End to end: a signed package whose content does not match its own hash lists.
struct bad_package_case {
    std::string label;
    raw_package pkg;
    bool leave_out_desc;
    // What zum_exe_install must return: the count of mismatches or the -1 of the check comes
    // through unchanged.
    int result;
};

void PrintTo(const bad_package_case &c, std::ostream *os) {
    *os << c.label;
}

class BadPackages : public ForkCheckTest, public ::testing::WithParamInterface<bad_package_case> {};

TEST_P(BadPackages, WriteNothing) {
    const bad_package_case &c = GetParam();
    const std::string file = assemble(c.pkg, c.leave_out_desc);
    zumtest::unique_zut item = plan_file(file);
    // Planning has to accept the package, so that the refusal comes from the install step.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), c.result);
    const std::string stage = sb_.inventory() + "/stagearea/tool_x86_64_1.0";
    // The message speaks of info files for each row, also where the mismatch lies in the data
    // fork.
    EXPECT_TRUE(log_.has("ERROR", "zum_install_zuk: Failure checking info files for " + stage +
                                      ".zuk in " + stage + "/new"));
    EXPECT_FALSE(sb_.exists("/usr/bin/tool"));
    EXPECT_FALSE(sb_.exists("/usr/bin/extra"));
    EXPECT_FALSE(fs::exists(sb_.pkgdir("tool")));
    EXPECT_FALSE(fs::exists(sb_.file_index("tool")));
    EXPECT_TRUE(fs::exists(stage)); // left for clean-up
    EXPECT_EQ(sb_.action_log(), "");
}

// In file_not_in_hash_list the tool itself matches its hash, but one unlisted neighbour is enough
// to keep it from being installed too.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPackages,
    ::testing::Values(bad_package_case{"file_not_in_hash_list",
                                       {{{"data/usr/bin/tool", "t"}, {"data/usr/bin/extra", "e"}},
                                        {{"data", hash_line("t", "/usr/bin/tool")}}},
                                       false,
                                       1},
                      bad_package_case{"changed_content",
                                       {{{"data/usr/bin/tool", "changed"}},
                                        {{"data", hash_line("t", "/usr/bin/tool")}}},
                                       false,
                                       1},
                      bad_package_case{"no_description",
                                       {{{"data/usr/bin/tool", "t"}, {"info/other.txt", "o"}},
                                        {{"data", hash_line("t", "/usr/bin/tool")},
                                         {"info", hash_line("o", "/other.txt")}}},
                                       true,
                                       -1}),
    [](const auto &info) { return info.param.label; });

TEST_F(ForkCheckTest, UpperCaseHashesInAHashListStillMatch) {
    raw_package pkg;
    pkg.files = {{"data/usr/bin/tool", "t"}};
    // Only the data list is in upper case; the info line that assemble() adds stays in lower case,
    // so both spellings pass through one install.
    pkg.hashes = {{"data", upper_hash_line("t", "/usr/bin/tool")}};
    zumtest::unique_zut item = plan_file(assemble(pkg));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0);
    EXPECT_EQ(sb_.content("/usr/bin/tool"), "t");
    EXPECT_EQ(read_file(sb_.file_index("tool")), "/usr/bin/tool\n");
}

class RollbackTest : public zumtest::InstallFixture {};

TEST_F(RollbackTest, RemovesTheListAndRestoresEveryListedBackup) {
    const std::string base = sb_.tmp().file("old");
    sb_.put("/usr/bin/new", "new\n");
    // The mode differs from the backup's 0604, so the mode check below shows that the rollback
    // brings back permissions along with content.
    sb_.put("/usr/bin/replaced", "replacement\n", 0755);
    sb_.put("/usr/bin/other", "other\n");
    sb_.tmp().write("old/usr/bin/replaced", "original\n");
    ::chmod((base + "/usr/bin/replaced").c_str(), 0604);
    // The second line names a backup that is not there: it fails, the rest goes on.
    sb_.tmp().write("old/index.txt", "/usr/bin/missing\n\n/usr/bin/replaced\n");
    // /usr/bin/replaced is in this list and in the index, so it ends as its backup; /usr/bin/new
    // has no backup and just goes. /usr/bin/other is in neither and must stay.
    auto list = zumtest::make_arr({"/usr/bin/new", "/usr/bin/replaced"});
    // The missing backup makes the result -1 although the entry after it is restored, and the
    // empty line between them does no harm.
    EXPECT_EQ(zum_install_rollback(list.get(), base.c_str()), -1);
    EXPECT_FALSE(sb_.exists("/usr/bin/new"));
    EXPECT_EQ(sb_.content("/usr/bin/replaced"), "original\n");
    EXPECT_EQ(sb_.mode("/usr/bin/replaced"), 0604u);
    EXPECT_EQ(sb_.content("/usr/bin/other"), "other\n");
    EXPECT_TRUE(log_.has("ERROR", "zum_install_rollback: Failure restoring /usr/bin/missing, "
                                  "you're in deep shit. We still try to do the rest."));
    EXPECT_TRUE(log_.has("ERROR", "zum_install_rollback: finished"));

    // Put back to show that a null list removes nothing, and that a backup directory without an
    // index is a success, not an error.
    sb_.put("/usr/bin/new", "new\n");
    EXPECT_EQ(zum_install_rollback(nullptr, sb_.tmp().file("nothing").c_str()), 0);
    EXPECT_TRUE(log_.has("INFO", "zum_install_rollback: no files to restore registered"));
    EXPECT_TRUE(sb_.exists("/usr/bin/new"));
}

// A run cut off between writing a file and renaming it over its path leaves the file beside
// the path under a name of its own: the rollback removes such files beside the paths it
// handles, and nothing else.
TEST_F(RollbackTest, RemovesTheFilesACutOffRunLeftBesideItsPaths) {
    const std::string base = sb_.tmp().file("old");
    sb_.put("/usr/bin/replaced", "replacement\n");
    sb_.tmp().write("old/usr/bin/replaced", "original\n");
    sb_.tmp().write("old/index.txt", "/usr/bin/replaced\n");
    sb_.put("/usr/lib/created", "new\n");
    // One leftover for each source of paths: /usr/bin is known only from the backup index,
    // /usr/lib only from the list passed in.
    const std::vector<std::string> left = {"/usr/bin/.zum-new.4242.0", "/usr/lib/.zum-new.4242.3"};
    for (const std::string &p : left) sb_.put(p, "half of a file\n");
    // The first two lack the two numbers after the prefix. The third has the right form, but no
    // handled path lies in /usr/share.
    const std::vector<std::string> kept = {"/usr/bin/.zum-new.mine", "/usr/bin/.zum-new.12.x",
                                           "/usr/share/.zum-new.4242.0"};
    for (const std::string &p : kept) sb_.put(p, "not ours\n");
    // A directory whose name fits the pattern must survive, since only files are cleared.
    std::filesystem::create_directories(sb_.real("/usr/bin/.zum-new.1.2"));

    auto list = zumtest::make_arr({"/usr/lib/created"});
    EXPECT_EQ(zum_install_rollback(list.get(), base.c_str()), 0);

    EXPECT_EQ(sb_.content("/usr/bin/replaced"), "original\n");
    EXPECT_FALSE(sb_.exists("/usr/lib/created"));
    for (const std::string &p : left) EXPECT_FALSE(sb_.exists(p)) << p;
    for (const std::string &p : kept) EXPECT_TRUE(sb_.exists(p)) << p;
    EXPECT_TRUE(std::filesystem::is_directory(sb_.real("/usr/bin/.zum-new.1.2")));
}

} // namespace
