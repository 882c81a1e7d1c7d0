// pzum refresh, search, install and upgrade with the catalogue on an HTTP mirror: the
// package files of a request are downloaded ahead of the transactions, several at a time.
#include <algorithm>
#include <set>

#include "http/pzum_http_fixture.h"

namespace zumtest {
namespace {

// a needs b and d, b needs c.
void build_tree(http_box &box) {
    box.build({.name = "c", .data = {{"/usr/lib/c-data.txt", "c data"}}});
    box.build({.name = "b", .depends = {"c"}, .data = {{"/usr/bin/b-tool", "#b\n", 0755}}});
    box.build({.name = "d", .data = {{"/usr/share/d.txt", std::string(200000, 'd')}}});
    // Only this description contains the word "top", which the search test looks for.
    box.build({.name = "a",
               .depends = {"b", "d"},
               .data = {{"/usr/bin/a-tool", "#a\n", 0755}},
               .description = "the tool on top"});
    // The index covers the packages present when it is written, so publishing comes after the last
    // build.
    box.publish();
}

// Names as in the repository and in request URIs. Progress lines and the stage area use another
// form: a-1.0.zuk there is a_x86_64_1.0 here.
const std::vector<std::string> kTreeFiles = {"a-1.0.zuk", "b-1.0.zuk", "c-1.0.zuk", "d-1.0.zuk"};

// The sum is compared with the byte total pzum prints. A missing file makes file_size throw, which
// fails the test.
std::uintmax_t bytes_of(const http_box &box, const std::vector<std::string> &files) {
    std::uintmax_t n = 0;
    for (const std::string &f : files) n += box.size_in_repo(f);
    return n;
}

// Every package file is fetched once, with its progress line; the transactions find them
// staged and fetch nothing more.
void expect_tree_installed(const http_box &box, const run_result &r) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(box.content("/usr/bin/a-tool"), "#a\n");
    EXPECT_EQ(box.mode("/usr/bin/b-tool"), 0755u);
    EXPECT_EQ(box.content("/usr/share/d.txt").size(), 200000u);
    EXPECT_EQ(box.record("a")->install_type, 'X');
    // c is recorded under b, the package that needs it directly, and not under a, which the user
    // asked for.
    EXPECT_STREQ(box.record("c")->install_head, "b");

    const auto lines = fetch_lines(r, "downloaded");
    // Transfers run side by side and may finish in any order, so names and counts are gathered as
    // sets, each on its own: any of the packages may be the one marked 1/4. The number of lines is
    // checked separately, because a set would hide a repeated line.
    std::set<std::string> names, counts;
    for (const auto &[name, count] : lines) {
        names.insert(name);
        counts.insert(count);
    }
    EXPECT_EQ(lines.size(), 4u) << show(r);
    EXPECT_EQ(names, (std::set<std::string>{"a_x86_64_1.0", "b_x86_64_1.0", "c_x86_64_1.0",
                                            "d_x86_64_1.0"}))
        << show(r);
    EXPECT_EQ(counts, (std::set<std::string>{"1/4", "2/4", "3/4", "4/4"})) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: downloaded 4 files, " +
                                    std::to_string(bytes_of(box, kTreeFiles)) + " bytes\n"))
        << show(r);
    // The downloads come before the first change.
    const std::size_t total_at = r.out.find("pzum: downloaded 4 files");
    const std::size_t first_step = r.out.find("pzum: installing ");
    // Needed before the comparison: npos is the largest value, so a missing "installing" line
    // would let it pass. A missing total makes the comparison fail by itself.
    ASSERT_NE(first_step, std::string::npos) << show(r);
    EXPECT_LT(total_at, first_step) << show(r);

    // Sorted because the order of requests is not fixed. It stays a vector, so a file requested
    // twice would show up.
    std::vector<std::string> got = package_requests(box.nginx());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"200 /a-1.0.zuk", "200 /b-1.0.zuk", "200 /c-1.0.zuk",
                                             "200 /d-1.0.zuk"}));
    // The files stay in the stage area after the installation.
    for (const char *pu : {"a_x86_64_1.0", "b_x86_64_1.0", "c_x86_64_1.0", "d_x86_64_1.0"})
        EXPECT_TRUE(fs::exists(box.stage_file(pu))) << pu;
}

TEST(PzumHttp, RefreshesSearchesAndInstallsWithDependencies) {
    http_box box;
    build_tree(box);
    box.serve();
    // Before the first refresh the catalogue is empty: nothing is found.
    EXPECT_EQ(box.run({"search", "top"}).status, 1);

    // The catalogue comes from the mirror only with this run; the search above it found nothing
    // although nginx was already serving the index.
    const run_result refresh = box.run({"refresh"});
    ASSERT_EQ(refresh.status, 0) << show(refresh);
    EXPECT_TRUE(contains(refresh.out, "pzum: catalogue refreshed\n")) << show(refresh);
    const run_result found = box.run({"search", "top"});
    ASSERT_EQ(found.status, 0) << show(found);
    EXPECT_TRUE(contains(found.out, "a")) << show(found);
    EXPECT_FALSE(contains(found.out, "c-data")) << show(found);

    const run_result r = box.run({"install", "a"});
    expect_tree_installed(box, r);
    EXPECT_TRUE(contains(box.action_log(), "installed a_x86_64_1.0 as requested by user"))
        << box.action_log();
}

// A null value and an empty one are different cases: the first writes no key at all, the second
// writes "zuc_parallel=" and earns a warning.
struct parallel_case {
    const char *value; // nullptr: the key is absent
    bool warned;
    // Serves as the test's name, which values such as "" could not.
    const char *title;
};

void PrintTo(const parallel_case &c, std::ostream *os) {
    *os << (c.value ? "zuc_parallel=" + std::string(c.value) : std::string("no zuc_parallel"));
}

class PzumHttpParallel : public ::testing::TestWithParam<parallel_case> {};

// The installation must come out the same for each value. One outside 1 to 16, or one that is not
// a number, costs a warning and is replaced by 4.
TEST_P(PzumHttpParallel, InstallsWhateverTheNumberOfTransfers) {
    const parallel_case &c = GetParam();
    http_box box;
    build_tree(box);
    box.serve();
    if (c.value) box.configure(std::string("zuc_parallel=") + c.value);
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result r = box.run({"install", "a"});
    expect_tree_installed(box, r);
    // The value is quoted as written, so an empty one leaves two spaces in the text: "zuc_parallel
    // is not a number".
    const std::string warning = std::string("pzum: zuc_parallel ") + (c.value ? c.value : "") +
                                " is not a number from 1 to 16, 4 is used";
    // Checks both directions: the warning has to appear for bad values and stay away for good
    // ones.
    EXPECT_EQ(contains(r.err, warning), c.warned) << show(r);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PzumHttpParallel,
    ::testing::Values(parallel_case{nullptr, false, "Absent"}, parallel_case{"1", false, "One"},
                      parallel_case{"16", false, "Sixteen"}, parallel_case{"0", true, "Zero"},
                      parallel_case{"17", true, "Seventeen"},
                      parallel_case{"2x", true, "NotANumber"}, parallel_case{"", true, "Empty"}),
    [](const auto &info) { return std::string(info.param.title); });

TEST(PzumHttp, StagedFilesAreNotDownloadedAgain) {
    http_box box;
    build_tree(box);
    box.serve();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    // c's file is already in the stage area; b's is there but not the file the catalogue
    // names, so it is fetched anew.
    fs::copy_file(box.repo() + "/c-1.0.zuk", box.stage_file("c_x86_64_1.0"));
    // The file has the right name but the wrong content, so a check for mere existence would
    // wrongly keep it.
    sandbox::write(box.stage_file("b_x86_64_1.0"), "an older download");

    const run_result r = box.run({"install", "a"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    std::set<std::string> names;
    // The total counts only what is really fetched: four packages are installed, but c is already
    // staged, so the lines run to 3.
    for (const auto &[name, count] : fetch_lines(r, "downloaded")) {
        names.insert(name);
        EXPECT_TRUE(count == "1/3" || count == "2/3" || count == "3/3") << count;
    }
    EXPECT_EQ(names, (std::set<std::string>{"a_x86_64_1.0", "b_x86_64_1.0", "d_x86_64_1.0"}));
    EXPECT_TRUE(
        contains(r.out, "pzum: downloaded 3 files, " +
                            std::to_string(bytes_of(box, {"a-1.0.zuk", "b-1.0.zuk", "d-1.0.zuk"})) +
                            " bytes\n"))
        << show(r);
    // Not even a request is made for c.
    EXPECT_TRUE(box.nginx().requests_for("/c-1.0.zuk").empty());
    // The download has replaced the wrong file, byte for byte.
    EXPECT_EQ(read_file(box.stage_file("b_x86_64_1.0")), read_file(box.repo() + "/b-1.0.zuk"));
}

TEST(PzumHttp, DryRunDownloadsNothing) {
    http_box box;
    build_tree(box);
    box.serve();
    // A real refresh comes first, so that the dry run has a catalogue in which to find a and its
    // dependencies.
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result r = box.run({"--dry-run", "install", "a"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(fetch_lines(r, "downloaded").empty()) << show(r);
    EXPECT_FALSE(contains(r.out, "pzum: downloaded")) << show(r);
    // The refresh also sent requests to nginx, but only those for .zuk files are listed here.
    EXPECT_TRUE(package_requests(box.nginx()).empty());
    EXPECT_TRUE(fs::is_empty(box.inventory() + "/stagearea"));
    EXPECT_TRUE(box.installed_names().empty());
}

TEST(PzumHttp, UpgradesToAVersionPublishedLater) {
    http_box box;
    box.build({.name = "lib", .data = {{"/usr/lib/lib.txt", "lib 1"}}});
    box.build({.name = "app", .depends = {"lib"}, .data = {{"/usr/bin/app", "app 1\n", 0755}}});
    box.publish();
    box.serve();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    ASSERT_EQ(box.run({"install", "app"}).status, 0);

    // The mirror gets app 2.0, which needs a new package too.
    box.build({.name = "extra", .data = {{"/usr/share/extra.txt", "extra"}}});
    // The new version is built into the same repository, where the index written by the next
    // publish picks it up together with extra.
    box.build({.name = "app",
               .version = "2.0",
               .depends = {"lib", "extra"},
               .data = {{"/usr/bin/app", "app 2\n", 0755}}});
    box.publish();
    // The mirror already offers 2.0, but pzum still works from the catalogue of its last refresh.
    // Finding nothing to upgrade counts as success, with status 0.
    const run_result before = box.run({"upgrade", "app"});
    ASSERT_EQ(before.status, 0) << show(before);
    EXPECT_EQ(box.installed_version("app"), "1.0") << "the old catalogue knows no 2.0";

    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result r = box.run({"upgrade", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_version("app"), "2.0");
    EXPECT_EQ(box.content("/usr/bin/app"), "app 2\n");
    EXPECT_EQ(box.content("/usr/share/extra.txt"), "extra");
    std::set<std::string> names;
    // Only the lines of this run are read, so the downloads of the first installation do not mix
    // in.
    for (const auto &[name, count] : fetch_lines(r, "downloaded")) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"app_x86_64_2.0", "extra_x86_64_1.0"})) << show(r);
    EXPECT_TRUE(contains(
        r.out, "pzum: downloaded 2 files, " +
                   std::to_string(bytes_of(box, {"app-2.0.zuk", "extra-1.0.zuk"})) + " bytes\n"))
        << show(r);
    // nginx's requests cover the whole test, so the single one belongs to the first installation.
    // A second would mean that the upgrade fetched lib again.
    EXPECT_EQ(box.nginx().requests_for("/lib-1.0.zuk").size(), 1u) << "lib stays as it is";
}

} // namespace
} // namespace zumtest
