/*
 * Checks how dependencies are resolved and put in order for an installation, using a catalogue in
 * memory, installed records on disk and local package files. The tests go from the outside in:
 * whole plans, then the bare walk, the resolution of a single name, and last the ordering. A walk
 * appends a record for a dependency whenever it meets one, repeats included; the ordering gives
 * the records levels and sorts by them, and the plan drops the repeats. Since installation reads
 * the array from its end, a needed package has to stand behind the one that needs it. The scenario
 * must hold its packages before a call, which searches there.
 */
#include "engine/plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "foundation/strlist.h"
#include "plan_fixture.h"

namespace {

using plantest::logged_in_order;
using plantest::pkg;
using plantest::scenario;
using zuitest::logged;

// In the order the transactions install them (the plan read from its last entry), every
// package comes after the packages of the plan that it needs.
testing::AssertionResult installs_in_order(const zut *t) {
    // Fills up while the plan is read backwards, so at any moment it holds what would already be
    // installed.
    std::set<std::string> earlier;
    std::set<std::string> planned;
    // Needs outside the plan are not held against it. In a ring closed through the request, the
    // last package needs the request itself, which is not among deps, and no order of deps could
    // satisfy that.
    for (int i = 0; i < t->ndeps; ++i) planned.insert(t->deps[i]->name);
    for (int i = t->ndeps - 1; i >= 0; --i) {
        const zud *d = t->deps[i];
        // With b and c both needing d, the array b, c, d passes: d is taken first, then c and b
        // find it in earlier. The array b, d, c fails, since c is taken first while d is planned
        // but not yet there. A record without a package, or a package without a list, needs
        // nothing, and a package naming itself is let through.
        for (char **p = d->package ? d->package->depends : nullptr; p && *p; ++p)
            if (planned.count(*p) && !earlier.count(*p) && *p != std::string(d->name))
                return testing::AssertionFailure() << d->name << " comes before " << *p;
        earlier.insert(d->name);
    }
    return testing::AssertionSuccess();
}

// Unlike the removal table, the defaults here expect no plan: a row that should succeed has to set
// planned. A size left at -1 is skipped, so rows give totals just where these matter.
struct install_case {
    std::string title;
    std::vector<pkg> catalogue;
    std::vector<pkg> installed = {};
    std::vector<pkg> local = {};  // package files in the directory searched
    std::optional<pkg> file = {}; // the request is this package file instead of a name
    std::string request = "a";
    // Null leaves the choice to the planner, which prefers the default variant even when it is
    // older: DefaultVariantOverFallback takes 1.0 over variant x at 2.0. With no default variant,
    // x is taken.
    const char *variant = nullptr;
    // Null takes the newest version, compared by number and not as text: 1.10 beats 1.9.
    const char *version = nullptr;
    std::string planned = "";           // unique name of the plan's package; "" for no plan
    std::vector<std::string> deps = {}; // "name status action candidate", plan order
    std::int64_t file_size = -1;        // -1: not checked
    std::int64_t data_size = -1;
    std::vector<logged> lines = {};
};

std::ostream &operator<<(std::ostream &os, const install_case &c) {
    return os << c.title;
}

class InstallPlan : public testing::TestWithParam<install_case> {};

TEST_P(InstallPlan, Scenario) {
    const install_case &c = GetParam();
    scenario s;
    s.catalogue(c.catalogue);
    s.install(c.installed);
    for (const pkg &p : c.local) s.package_file(p);
    std::string request = c.request;
    // The requested file lies outside the directory that dirs() lists, so the search for
    // dependencies cannot come across it there.
    if (c.file) request = s.package_file(*c.file, "request/" + c.file->name + ".zuk");

    zut *stored = reinterpret_cast<zut *>(&s); // anything but the result
    // Without local files the directory list is null, and dependencies can come from the inventory
    // and the catalogue alone. LocalDirectoryWithoutTheDependency covers a list that is given but
    // has no match.
    plantest::owned_plan t(zum_pre_install(s.h(), s.conn(), request.c_str(), c.variant, c.version,
                                           c.local.empty() ? nullptr : s.dirs(), &stored));
    EXPECT_EQ(stored, t.get());
    EXPECT_TRUE(logged_in_order(s, c.lines));
    if (c.planned.empty()) {
        EXPECT_EQ(t, nullptr);
        return;
    }
    ASSERT_NE(t, nullptr);
    // The unique name joins name, variant, architecture and version, leaving out the default
    // variant: a_x86_64_1.0 has none, a_x_x86_64_1.2 is variant x.
    EXPECT_EQ(zuk_puname(t->package), c.planned);
    EXPECT_EQ(t->request, request);
    EXPECT_EQ(t->source, c.file ? 'L' : 'R');
    EXPECT_EQ(t->action, 'I');
    EXPECT_EQ(t->mark, 'N');
    EXPECT_EQ(plantest::describe(t->deps), c.deps);
    EXPECT_EQ(t->ndeps, static_cast<int>(c.deps.size()));
    if (c.deps.empty()) {
        EXPECT_EQ(t->deps, nullptr);
    }
    EXPECT_TRUE(installs_in_order(t.get()));
    // The totals cover the request and what is installed with it. Four packages of the default
    // 1000 make 4000; InstalledDependencyLeftOut gets 2000, for a and c, because b is already
    // there.
    if (c.file_size >= 0) {
        EXPECT_EQ(t->tot_file_size, c.file_size);
    }
    if (c.data_size >= 0) {
        EXPECT_EQ(t->tot_data_size, c.data_size);
    }
    ASSERT_NE(t->cfg_scripts, nullptr);
    EXPECT_EQ(ekva_nument(t->cfg_scripts), 0);
}

// Shared by the rows below, which copy them during static initialisation, so they have to be
// defined above the table.
const pkg kA{.name = "a"};
const pkg kB{.name = "b"};
const pkg kC{.name = "c"};
const pkg kD{.name = "d"};

// In DependencySharedBySiblings the walk meets b, d, c and d again, and sorting keeps that order.
// Dropping the second d would leave b, d, c, which installs c before the d it needs, so d has to
// move behind c: the plan is b, c, d, installed as d, c, b. One dependency that cannot be
// resolved, however deep, means no plan at all rather than a partial one.
const std::vector<install_case> kInstallCases = {
    {.title = "DependenciesComeAfterWhatTheyNeed",
     .catalogue = {{.name = "a", .depends = {"b", "c"}}, {.name = "b", .depends = {"d"}}, kC, kD},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a", "d R I b", "c R I a"},
     .file_size = 4000,
     .data_size = 400,
     .lines = {{"DEBUG", "Checking dep b for canditate a\n"},
               {"DEBUG", "ok, dependency b was found in catalogue"},
               {"DEBUG", "zum_chk_install: Storing dependency b with index 0"},
               {"DEBUG", "zum_chk_install: Storing dependency d with index 1"},
               {"DEBUG", "zum_chk_install: Storing dependency c with index 2"}}},
    {.title = "NoDependencies",
     .catalogue = {{.name = "a", .file_size = 7, .data_size = 3}},
     .planned = "a_x86_64_1.0",
     .file_size = 7,
     .data_size = 3},
    {.title = "AlreadyInstalled",
     .catalogue = {kA},
     .installed = {kA},
     .lines = {{"INFO", "a is already installed"}}},
    {.title = "NotInCatalogue",
     .catalogue = {kB},
     .request = "x",
     .lines = {{"INFO", "x was not found in the package catalogue"}}},
    {.title = "InstalledDependencyLeftOut",
     .catalogue = {{.name = "a", .depends = {"b", "c"}}, kC},
     .installed = {kB},
     .planned = "a_x86_64_1.0",
     .deps = {"c R I a"},
     .file_size = 2000,
     .data_size = 200,
     .lines = {{"DEBUG", "ok, dependency b was found already installed"},
               {"DEBUG", "Skipping b for a, locally installed"}}},
    {.title = "DependencyNamedTwice",
     .catalogue = {{.name = "a", .depends = {"b", "b"}}, kB},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a"},
     .file_size = 2000,
     .lines = {{"DEBUG", "zum_chk_install: Storing dependency b with index 1"},
               {"DEBUG", "zum_chk_install: Found circular dependency b"},
               {"DEBUG", "Skipping b for a, already processed for a"}}},
    {.title = "PackagesRequiringEachOther",
     .catalogue = {{.name = "a", .depends = {"b"}}, {.name = "b", .depends = {"a"}}},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a"},
     .file_size = 2000,
     .lines = {{"DEBUG", "zum_chk_install: Storing dependency a with index 1"},
               {"DEBUG", "zum_chk_install: Found circular dependency b"},
               {"DEBUG", "Skipping a for b, already processed for User"}}},
    {.title = "LongChain",
     .catalogue = {{.name = "a", .depends = {"b"}},
                   {.name = "b", .depends = {"c"}},
                   {.name = "c", .depends = {"d"}},
                   kD},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a", "c R I b", "d R I c"}},
    {.title = "DependencySharedBySiblings",
     // d is met under b first; c, which needs it too, must still be installed after it.
     .catalogue = {{.name = "a", .depends = {"b", "c"}},
                   {.name = "b", .depends = {"d"}},
                   {.name = "c", .depends = {"d"}},
                   kD},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a", "c R I a", "d R I b"},
     .file_size = 4000,
     .lines = {{"DEBUG", "zum_chk_install: Found circular dependency d"},
               {"DEBUG", "Skipping d for c, already processed for b"}}},
    {.title = "UnresolvableDependency",
     .catalogue = {{.name = "a", .depends = {"b", "x"}}, kB},
     .lines = {{"INFO", "zum_chk_install: Failed to resovle dependency x for a"},
               {"DEBUG", "a cannot be installed"}}},
    {.title = "UnresolvableDeepDependency",
     .catalogue = {{.name = "a", .depends = {"b"}}, {.name = "b", .depends = {"x"}}},
     .lines = {{"DEBUG", "No package for x in catalogue found"},
               {"INFO", "zum_chk_install: Failed to resovle dependency x for b"},
               {"DEBUG", "a cannot be installed"}}},
    {.title = "DependencyOnlyForAnotherArchitecture",
     .catalogue = {{.name = "a", .depends = {"b"}}, {.name = "b", .arch = "i686"}},
     .lines = {{"INFO", "zum_chk_install: Failed to resovle dependency b for a"},
               {"DEBUG", "a cannot be installed"}}},
    {.title = "DependencyForAnyArchitecture",
     .catalogue = {{.name = "a", .depends = {"b"}}, {.name = "b", .arch = "any"}},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a"}},
    {.title = "RequestOnlyForAnotherArchitecture",
     .catalogue = {{.name = "a", .arch = "mips"}},
     .lines = {{"INFO", "a was not found in the package catalogue"}}},
    {.title = "NewestOfDefaultVariant",
     .catalogue = {{.name = "a", .version = "1.9"}, {.name = "a", .version = "1.10"}},
     .planned = "a_x86_64_1.10"},
    {.title = "DefaultVariantOverFallback",
     .catalogue = {{.name = "a", .version = "2.0", .variant = "x"}, kA},
     .planned = "a_x86_64_1.0"},
    {.title = "FallbackVariant",
     .catalogue = {{.name = "a", .version = "1.0", .variant = "x"},
                   {.name = "a", .version = "1.2", .variant = "x"}},
     .planned = "a_x_x86_64_1.2"},
    {.title = "NamedVariant",
     .catalogue = {{.name = "a", .version = "2.0", .variant = "x"}, kA},
     .variant = "x",
     .planned = "a_x_x86_64_2.0"},
    {.title = "NamedVariantMissing",
     .catalogue = {kA},
     .variant = "y",
     .lines = {{"INFO", "a was not found in the package catalogue"}}},
    {.title = "ExactOlderVersion",
     .catalogue = {{.name = "a", .version = "2.0"}, kA},
     .version = "1.0",
     .planned = "a_x86_64_1.0"},
    {.title = "DependencyTakesDefaultVariant",
     .catalogue = {{.name = "a", .depends = {"b"}},
                   {.name = "b", .version = "3.0", .variant = "gtk"},
                   {.name = "b", .version = "2.0"}},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a"}},
    {.title = "LocalFileBeforeCatalogue",
     .catalogue = {{.name = "a", .depends = {"b"}}, kB},
     .local = {{.name = "b", .version = "0.5"}},
     .planned = "a_x86_64_1.0",
     .deps = {"b L I a"},
     .lines = {{"DEBUG", "ok, dependency b was found locally"}}},
    {.title = "LocalDirectoryWithoutTheDependency",
     .catalogue = {{.name = "a", .depends = {"b"}}, kB},
     .local = {{.name = "z"}},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a"},
     .lines = {{"DEBUG", "ok, dependency b was found in catalogue"}}},
    {.title = "PackageFile",
     .catalogue = {kB},
     .file = pkg{.name = "a", .depends = {"b"}},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a"}},
    {.title = "PackageFileInACycle",
     // The catalogue's a is not planned as well: the file is that package.
     .catalogue = {{.name = "b", .depends = {"a"}}, kA},
     .file = pkg{.name = "a", .depends = {"b"}},
     .planned = "a_x86_64_1.0",
     .deps = {"b R I a"},
     .lines = {{"DEBUG", "Skipping a for b, already processed for User"}}},
    {.title = "PackageFileForAnotherArchitecture",
     .catalogue = {},
     .file = pkg{.name = "a", .arch = "i686"},
     .lines = {{"INFO", "Package arch i686 doesn't match local arch x86_64, bye"},
               {"DEBUG", "a cannot be installed"}}},
    {.title = "PackageFileAlreadyInstalled",
     .catalogue = {},
     .installed = {kA},
     .file = pkg{.name = "a", .version = "2.0"},
     .lines = {{"INFO", "a is already installed"}}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, InstallPlan, testing::ValuesIn(kInstallCases),
                         [](const auto &info) { return info.param.title; });

TEST(InstallPlanFile, BrokenPackageFileIsRefused) {
    scenario s;
    s.catalogue({kA});
    // The path names an existing file, so the request is judged as a package file; the message
    // differs from the one for a name missing in the catalogue.
    const std::string bad = s.inventory().tmp().write("bad.zuk", "EZUM20garbage");
    zut *stored = nullptr;
    EXPECT_EQ(zum_pre_install(s.h(), s.conn(), bad.c_str(), nullptr, nullptr, nullptr, &stored),
              nullptr);
    EXPECT_EQ(stored, nullptr);
    EXPECT_TRUE(s.has("INFO", bad + " is not a valid package file, skipping"));
}

TEST(InstallPlanFile, LocalDependencySizesComeFromItsFile) {
    scenario s;
    s.catalogue({{.name = "a", .depends = {"b"}, .file_size = 10, .data_size = 20}});
    const std::string b = s.package_file({.name = "b"});
    // The sizes of a packed file are not known in advance, so the expected totals are built from
    // the record read out of that same file.
    zuitest::owned_info rec(zum_zuf_info(s.h(), b.c_str(), 0));
    ASSERT_NE(rec, nullptr);
    plantest::owned_plan t(
        zum_pre_install(s.h(), s.conn(), "a", nullptr, nullptr, s.dirs(), nullptr));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->ndeps, 1);
    EXPECT_EQ(t->deps[0]->status, 'L');
    // The 10 is a's size from its catalogue entry and the rest is b's size from its file, so one
    // total draws on both sources.
    EXPECT_EQ(t->tot_file_size, 10 + rec->file_size);
    EXPECT_EQ(t->tot_data_size, 20 + rec->data_size);
    // Were this size zero, the sum above would hold even if b's file had been left out of it.
    EXPECT_GT(rec->file_size, 0);
}

TEST(InstallPlanFile, NullArguments) {
    scenario s;
    s.catalogue({kA});
    EXPECT_EQ(zum_pre_install(nullptr, s.conn(), "a", nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(zum_pre_install(s.h(), s.conn(), nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(zum_walk(s.h(), s.conn(), nullptr, nullptr, nullptr, nullptr), nullptr);
}

// The dependency tree keeps installed dependencies, reports on the UI text and checks
// nothing about the package itself being installed.
TEST(DependencyTree, KeepsInstalledDependencies) {
    scenario s;
    s.catalogue({{.name = "a", .depends = {"b", "c"}, .file_size = 1, .data_size = 2},
                 {.name = "c", .file_size = 10, .data_size = 20}});
    // a is installed as well, which would end an install plan with "a is already installed"; the
    // tree is built all the same.
    s.install(
        {kA, {.name = "b", .depends = {"e"}, .data_size = 200}, {.name = "e", .data_size = 5000}});
    zut *stored = nullptr;
    plantest::owned_plan t(zum_walk(s.h(), s.conn(), "a", nullptr, nullptr, &stored));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(stored, t.get());
    // A tree is for looking at and carries no action, where an install plan has 'I'.
    EXPECT_EQ(t->action, 0);
    EXPECT_EQ(t->source, 'R');
    // b is installed, and walked all the same: its own dependency e is in the tree.
    EXPECT_EQ(plantest::describe(t->deps),
              (std::vector<std::string>{"c R I a", "b I N a", "e I N b"}));
    // Installed records have level 0 and c has level 1, so c leads the array although it was met
    // last; b and e keep the order in which they were met.
    EXPECT_TRUE(installs_in_order(t.get()));
    // File sizes count just what would be fetched: 1 for a and 10 for c. The data total below
    // takes in the installed b and e too.
    EXPECT_EQ(t->tot_file_size, 11);
    EXPECT_EQ(t->tot_data_size, 2 + 20 + 200 + 5000);
    // Index 1 shows that the walk goes down into b before it turns to c, a's second dependency.
    EXPECT_TRUE(s.has("DEBUG", "zum_chk_walk: Storing dependency e with index 1"));
    EXPECT_EQ(s.ui_text(), "");
}

TEST(DependencyTree, CycleThroughInstalledPackagesEnds) {
    scenario s;
    s.catalogue({{.name = "a", .depends = {"b"}}});
    // Both members of the ring are installed, and the tree walks installed packages, so the check
    // for repeats has to end it: b is met under a, c under b, then b again under c, which is
    // stored but not walked.
    s.install({{.name = "b", .depends = {"c"}}, {.name = "c", .depends = {"b"}}});
    plantest::owned_plan t(zum_walk(s.h(), s.conn(), "a", nullptr, nullptr, nullptr));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(plantest::describe(t->deps), (std::vector<std::string>{"b I N a", "c I N b"}));
    EXPECT_TRUE(s.has("DEBUG", "zum_chk_walk: Found circular dependency b"));
    EXPECT_TRUE(s.has("DEBUG", "Skipping b for c, already processed for a"));
}

TEST(DependencyTree, ReportsOnTheUiText) {
    scenario s;
    s.catalogue({{.name = "a", .version = "2.0"}});
    const std::string bad = s.inventory().tmp().write("bad.zuk", "not a package");
    EXPECT_EQ(zum_walk(s.h(), s.conn(), "x", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(zum_walk(s.h(), s.conn(), bad.c_str(), nullptr, nullptr, nullptr), nullptr);
    // Both messages gather in one text, so the expectation follows the order of the calls.
    EXPECT_EQ(s.ui_text(), "x was not found in the package catalogue\n" + bad +
                               " is not a valid package file\n");
    // The tree tells the user through the UI text where an install plan writes to the log, and the
    // same message must not turn up in both.
    EXPECT_TRUE(s.logged("INFO").empty());
}

TEST(DependencyTree, UnresolvableDependencyFails) {
    scenario s;
    s.catalogue({{.name = "a", .depends = {"x"}}});
    EXPECT_EQ(zum_walk(s.h(), s.conn(), "a", nullptr, nullptr, nullptr), nullptr);
    // A failed dependency is still logged at INFO; the UI text is for problems with the request
    // itself.
    EXPECT_TRUE(s.has("INFO", "zum_chk_walk: Failed to resovle dependency x for a"));
}

// The walk by itself: the records in the order met, the running total, the repetitions.
TEST(DependencyWalk, RecordsEveryDependencyMet) {
    scenario s;
    s.catalogue({{.name = "b", .depends = {"c"}}, {.name = "c", .depends = {"b"}}, kD});
    s.install({{.name = "i", .depends = {"d"}}});
    // The candidate is parsed from text and never put in the catalogue, since the walk starts from
    // the record it is handed.
    zuitest::owned_info cand(zuk_info_parse(
        "a", ZUK_KIND_CATALOGUE,
        plantest::description({.name = "a", .depends = {"b", "i", "b"}}, false).c_str(), nullptr));
    ASSERT_NE(cand, nullptr);
    int total = 0;
    zud **deps = nullptr;
    EXPECT_EQ(zum_chk_install(s.h(), cand.get(), s.conn(), nullptr, &total, &deps), 0);
    // a: b (walked: c, walked: b again), i (installed, not walked), b again.
    EXPECT_EQ(plantest::describe(deps),
              (std::vector<std::string>{"b R I a", "c R I b", "b R I c", "i I N a", "b R I a"}));
    EXPECT_EQ(total, 5);
    std::vector<int> circular;
    std::vector<int> levels;
    for (zud **p = deps; *p; ++p) {
        circular.push_back((*p)->circular);
        levels.push_back((*p)->level);
    }
    // The flag sits on the earlier records of a repeated name: b at 0 and at 2 has another b
    // behind it, the last one at 4 has none. It means met again and does not prove a ring, as the
    // b at 4 is just a's second mention.
    EXPECT_EQ(circular, (std::vector<int>{1, 0, 1, 0, 0}));
    // The walk leaves 99 in the level of its records; real levels come from zuds_sort.
    EXPECT_EQ(levels, (std::vector<int>(5, 99)));

    // Walking on appends after what is there, and the total goes on counting.
    zuitest::owned_info more(zuk_info_parse(
        "x", ZUK_KIND_CATALOGUE,
        plantest::description({.name = "x", .depends = {"d"}}, false).c_str(), nullptr));
    // d was not met before, because the installed i was not walked, so it is a new name at index
    // 5.
    EXPECT_EQ(zum_chk_install(s.h(), more.get(), s.conn(), nullptr, &total, &deps), 0);
    EXPECT_EQ(total, 6);
    EXPECT_EQ(plantest::describe(deps).back(), "d R I x");
    EXPECT_TRUE(s.has("DEBUG", "zum_chk_install: Storing dependency d with index 5"));

    // A null candidate gives 99, like a foreign architecture, and the array collected so far
    // remains the caller's to free.
    EXPECT_EQ(zum_chk_install(s.h(), nullptr, s.conn(), nullptr, &total, &deps), 99);
    for (zud **p = deps; *p; ++p) zud_free(*p);
    std::free(deps);
}

TEST(DependencyWalk, ForeignCandidateStopsAtOnce) {
    scenario s;
    // b can be resolved, so the empty result below comes from a's architecture and not from a
    // missing dependency.
    s.catalogue({kB});
    zuitest::owned_info cand(zuk_info_parse(
        "a", ZUK_KIND_CATALOGUE,
        plantest::description({.name = "a", .arch = "mips", .depends = {"b"}}, false).c_str(),
        nullptr));
    int total = 0;
    zud **deps = nullptr;
    // The architecture is checked before a dependency is looked at, which leaves the array null
    // and the total at 0.
    EXPECT_EQ(zum_chk_walk(s.h(), cand.get(), s.conn(), nullptr, &total, &deps), 99);
    EXPECT_EQ(deps, nullptr);
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(s.has("INFO", "Package arch mips doesn't match local arch x86_64, bye"));
    EXPECT_EQ(zum_chk_install(s.h(), cand.get(), s.conn(), nullptr, nullptr, &deps), 99);
}

TEST(DependencyWalk, VeryLongChainNeedsNoDeepStack) {
    // A chain far longer than any real one: the walk must not recurse per link.
    scenario s;
    const int n = 5000;
    std::vector<pkg> cat;
    // The last package needs p0, the request, so the chain is also a ring and the walk has to
    // notice the repeat after 5000 steps.
    for (int i = 0; i < n; ++i)
        cat.push_back({.name = "p" + std::to_string(i),
                       .depends = {i + 1 < n ? "p" + std::to_string(i + 1) : "p0"}});
    s.catalogue(cat);
    log_handle *saved = llog;
    llog = nullptr; // thousands of records' worth of debug lines are not the point here
    plantest::owned_plan t(
        zum_pre_install(s.h(), s.conn(), "p0", nullptr, nullptr, nullptr, nullptr));
    // Put back before the assertions, since a failing ASSERT leaves the function at once and later
    // tests would run without a log.
    llog = saved;
    ASSERT_NE(t, nullptr);
    // p0 is the request and not its own dependency, so 4999 records remain, from p1 at index 0 to
    // p4999 at index 4998.
    ASSERT_EQ(t->ndeps, n - 1);
    EXPECT_EQ(std::string(t->deps[0]->name), "p1");
    EXPECT_EQ(std::string(t->deps[n - 2]->name), "p" + std::to_string(n - 1));
    EXPECT_TRUE(installs_in_order(t.get()));
}

TEST(DependencyResolution, FillsTheRecord) {
    scenario s;
    // The three sources hold one name each and x is in none of them, so the status shows which
    // source answered.
    s.catalogue({kC});
    s.install({kB});
    s.package_file({.name = "l"});
    struct expect {
        const char *name;
        char status;
        char action;
        const char *message;
    };
    for (const expect &e :
         std::vector<expect>{{"b", 'I', 'N', "ok, dependency b was found already installed"},
                             {"l", 'L', 'I', "ok, dependency l was found locally"},
                             {"c", 'R', 'I', "ok, dependency c was found in catalogue"},
                             {"x", 'U', 0, "No package for x in catalogue found"}}) {
        SCOPED_TRACE(e.name);
        // Zeroed, so that the first filling finds no old strings or package to release.
        zud *dep = static_cast<zud *>(std::calloc(1, sizeof(zud)));
        // Wrong on purpose: the checks below expect 0 and 99, which shows that filling resets both
        // fields.
        dep->circular = 1;
        dep->level = 3;
        // The record comes back even for x. A failed search shows in status 'U' and the null
        // package, not in the return value.
        EXPECT_EQ(zum_get_dependency(s.h(), "cand", e.name, s.conn(), s.dirs(), dep), dep);
        EXPECT_EQ(dep->status, e.status);
        EXPECT_EQ(dep->action, e.action);
        EXPECT_STREQ(dep->name, e.name);
        EXPECT_STREQ(dep->candidate, "cand");
        EXPECT_EQ(dep->package != nullptr, e.status != 'U');
        if (dep->package) {
            EXPECT_STREQ(dep->package->name, e.name);
        }
        EXPECT_EQ(dep->level, 99);
        EXPECT_EQ(dep->circular, 0);
        EXPECT_TRUE(
            s.has("DEBUG", std::string("Checking dep ") + e.name + " for canditate cand\n"));
        EXPECT_TRUE(s.has("DEBUG", e.message));
        // Filling it again releases what it held.
        EXPECT_EQ(zum_get_dependency(s.h(), "other", e.name, s.conn(), nullptr, dep), dep);
        // No directory list is given this time, so l is in none of the places searched; that is
        // why the status is not compared again.
        EXPECT_STREQ(dep->candidate, "other");
        zud_free(dep);
    }
    EXPECT_EQ(zum_get_dependency(s.h(), "cand", "b", s.conn(), nullptr, nullptr), nullptr);
}

// The walk of a package, ordered: names and levels in array order.
std::pair<std::vector<std::string>, std::vector<int>> ordered_walk(scenario &s, const pkg &p) {
    zuitest::owned_info cand(zuk_info_parse(p.name.c_str(), ZUK_KIND_CATALOGUE,
                                            plantest::description(p, false).c_str(), nullptr));
    int total = 0;
    zud **deps = nullptr;
    EXPECT_EQ(zum_chk_install(s.h(), cand.get(), s.conn(), nullptr, &total, &deps), 0);
    // Has to come before the levels are read, as they all stand at 99 until then.
    zuds_sort(&deps);
    std::pair<std::vector<std::string>, std::vector<int>> out;
    for (zud **d = deps; d && *d; ++d) {
        out.first.push_back((*d)->name);
        out.second.push_back((*d)->level);
        // The name was copied into a std::string above, so it survives the record.
        zud_free(*d);
    }
    std::free(deps);
    return out;
}

TEST(DependencyOrder, TheChainOfTheEdgeCase) {
    // a needs b and c, b needs d: read from the end, d comes before b.
    scenario s;
    s.catalogue({{.name = "b", .depends = {"d"}}, kC, kD});
    const auto [order, levels] = ordered_walk(s, {.name = "a", .depends = {"b", "c"}});
    // In the first pass b waits for d and rises to 2, while d and c need nothing and finish at 1;
    // in the second pass b finishes. Higher levels come first and equal ones keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "c"}));
    EXPECT_EQ(levels, (std::vector<int>{2, 1, 1}));
}

// The levels by themselves: d, first met under b, is done in the first pass before c looks
// at it, so c gets d's level and, read backwards, would come before it. The install plan
// settles that (DependencySharedBySiblings); the ordering itself is kept as it is.
TEST(DependencyOrder, LevelsOfASharedDependency) {
    scenario s;
    s.catalogue({{.name = "b", .depends = {"d"}}, {.name = "c", .depends = {"d"}}, kD});
    const auto [order, levels] = ordered_walk(s, {.name = "a", .depends = {"b", "c"}});
    // Sorting keeps both records of d. The second is passed over because the name is already done,
    // so it stays at 1; dropping repeats is left to the plan.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "c", "d"}));
    EXPECT_EQ(levels, (std::vector<int>{2, 1, 1, 1}));
}

// The passes of the ordering, done literally, as the reference for the fast ordering.
std::vector<int> literal_levels(const std::vector<zud *> &recs) {
    // Keeps names, not records: once one record of a name is done, the others count as done too.
    std::set<std::string> done;
    std::vector<int> level(recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        // Installed packages start at 0 and are done before the first pass, so nothing waits for
        // them.
        level[i] = recs[i]->status == 'I' ? 0 : 1;
        if (recs[i]->status == 'I') done.insert(recs[i]->name);
    }
    for (;;) {
        int deferred = 0;
        int made = 0;
        for (std::size_t i = 0; i < recs.size(); ++i) {
            const zud *r = recs[i];
            // A name finished earlier in the same pass counts at once, so the result depends on
            // the order of the records. Collecting finished names until the end of a pass would
            // give other levels.
            if (done.count(r->name)) continue;
            bool waits = false;
            // A record flagged circular, or one without a package, does not wait, which lets rings
            // come to an end.
            if (!r->circular && r->package)
                for (char **p = r->package->depends; p && *p; ++p)
                    if (!done.count(*p)) waits = true;
            if (waits) {
                ++level[i];
                ++deferred;
            } else {
                done.insert(r->name);
                ++made;
            }
        }
        // A pass that finishes nothing would repeat forever, as when a need is met by no record.
        // Its rise still counts: a lone n1 that needs a missing n2 ends at level 2.
        if (deferred == 0 || made == 0) break;
    }
    return level;
}

TEST(DependencyOrder, MatchesTheLiteralPasses) {
    // The seed is fixed and the values are reduced with %, not with a library distribution, so all
    // platforms test the same inputs.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // At most 8 names for up to 13 records makes repeats, rings, packages naming themselves
        // and needs without a record frequent. A count of 0 tests the empty array.
        const int names = 1 + static_cast<int>(rng() % 8);
        const int count = static_cast<int>(rng() % 14);
        std::vector<zud *> recs;
        for (int i = 0; i < count; ++i) {
            zud *d = static_cast<zud *>(std::calloc(1, sizeof(zud)));
            d->name = strdup(("n" + std::to_string(rng() % names)).c_str());
            d->candidate = strdup("c");
            d->status = "IRRL"[rng() % 4];
            d->circular = rng() % 5 == 0;
            d->level = 99;
            if (rng() % 6) {
                pkg p{.name = d->name};
                const int k = static_cast<int>(rng() % 4);
                for (int j = 0; j < k; ++j)
                    p.depends.push_back("n" + std::to_string(rng() % names));
                d->package = zuk_info_parse(d->name, ZUK_KIND_CATALOGUE,
                                            plantest::description(p, false).c_str(), nullptr);
            }
            recs.push_back(d);
        }
        const std::vector<int> want_levels = literal_levels(recs);
        std::vector<std::pair<int, zud *>> want;
        for (std::size_t i = 0; i < recs.size(); ++i) want.emplace_back(want_levels[i], recs[i]);
        // Has to be stable: records of equal level keep their order, and an ordinary sort could
        // swap them and fail the comparison of pointers.
        std::stable_sort(want.begin(), want.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });

        // One slot more than the records, left null: the ordering is given no length and has to
        // find the end by it.
        auto **arr = static_cast<zud **>(std::calloc(recs.size() + 1, sizeof(zud *)));
        std::copy(recs.begin(), recs.end(), arr);
        zuds_sort(&arr);
        for (std::size_t i = 0; i < recs.size(); ++i) {
            // Compares pointers and not names, since two records of one name would otherwise pass
            // for each other.
            EXPECT_EQ(arr[i], want[i].second) << "position " << i;
            EXPECT_EQ(arr[i]->level, want[i].first) << "position " << i;
        }
        EXPECT_EQ(arr[recs.size()], nullptr);
        // Sorting moves pointers and neither copies nor frees records, so they can be released
        // through recs.
        for (zud *d : recs) zud_free(d);
        std::free(arr);
    }
    // A null array and a null address are both accepted, and the array stays null.
    zud **none = nullptr;
    zuds_sort(&none);
    zuds_sort(nullptr);
    EXPECT_EQ(none, nullptr);
}

} // namespace
