/*
 * Checks how the removal of a package is planned, with small installed records written to disk by
 * the test itself. A table of scenarios goes through one parameterised body, which compares the
 * plan, the UI text and the log with the row; the tests after it call the search for dependents
 * and the collection of removable dependencies directly. Packages have to be installed before the
 * call under test, because the planner reads them from the scenario's directory.
 */
#include "engine/plan_delete.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/inventory.h"
#include "plan_fixture.h"

namespace {

namespace fs = std::filesystem;
using plantest::logged_in_order;
using plantest::pkg;
using plantest::scenario;
using zuitest::logged;

// Makes an installed package of type D whose head is the package it came in for; a plain pkg is of
// type X and has no head. The difference decides what may go along: ExplicitDependencyStays keeps
// b, of type X, though nothing but a needs it.
pkg dep_of(const std::string &name, const std::string &head,
           std::vector<std::string> depends = {}) {
    return {.name = name, .depends = std::move(depends), .type = "D", .head = head};
}

// The defaults describe a plan for a that takes nothing along, so a row names just what differs.
// The ui text is compared whole, which makes its empty default a demand for silence, while an
// empty lines checks nothing.
struct delete_case {
    std::string title;
    std::vector<pkg> installed;
    std::string request = "a";
    int nodeps = 0;
    bool planned = true;
    std::vector<std::string> deps = {}; // "name status action candidate", in removal order
    std::string ui = "";
    std::vector<logged> lines = {};
};

// GoogleTest prints a failing row through this instead of dumping raw bytes. It has to stay in the
// namespace of delete_case, where argument-dependent lookup finds it.
std::ostream &operator<<(std::ostream &os, const delete_case &c) {
    return os << c.title;
}

class DeletePlan : public testing::TestWithParam<delete_case> {};

TEST_P(DeletePlan, Scenario) {
    const delete_case &c = GetParam();
    scenario s;
    s.install(c.installed);
    // Starts as an address that cannot be the plan's, so the comparison below shows that the call
    // wrote the pointer, with null when it refuses.
    zut *stored = reinterpret_cast<zut *>(&s);
    plantest::owned_plan t(zum_pre_delete(s.h(), c.request.c_str(), c.nodeps, &stored));
    EXPECT_EQ(stored, t.get());
    EXPECT_EQ(s.ui_text(), c.ui);
    EXPECT_TRUE(logged_in_order(s, c.lines));
    if (!c.planned) {
        EXPECT_EQ(t, nullptr);
        return;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->request, c.request);
    EXPECT_STREQ(t->package->name, c.request.c_str());
    // The fixture writes this time to inst.txt alone, so it cannot have come from desc.txt.
    EXPECT_EQ(t->package->install_time, 1700000000); // the installed record
    EXPECT_EQ(t->source, 'L');
    EXPECT_EQ(t->action, 'D');
    EXPECT_EQ(t->mark, 'N');
    EXPECT_EQ(plantest::describe(t->deps), c.deps);
    EXPECT_EQ(t->ndeps, static_cast<int>(c.deps.size()));
    // describe() gives an empty list for a null array and for one holding just its terminator, so
    // the null needs a check of its own.
    if (c.deps.empty()) {
        EXPECT_EQ(t->deps, nullptr);
    }
    // Every installed record here has 100 bytes of data and no file size.
    EXPECT_EQ(t->tot_data_size, 100 * (1 + static_cast<std::int64_t>(c.deps.size())));
    EXPECT_EQ(t->tot_file_size, 0);
    ASSERT_NE(t->cfg_scripts, nullptr);
    EXPECT_EQ(ekva_nument(t->cfg_scripts), 0);
}

// Stands above the table because static initialisation follows the order of definition within a
// file and the rows copy this string.
const std::string kFree = "a can be deleted, nothing depends on it\n";

// In SharedDependencyStays a needs b and c, and c needs b. b is met first and skipped because c
// depends on it, then c is added, then b is met again under c and stays because its head a is
// still installed; the plan is left with "c I D a". In ChainInRemovalOrder b precedes d, the
// package it needs, so that nothing is removed while a package in the plan still depends on it.
const std::vector<delete_case> kDeleteCases = {
    {.title = "NothingDependsNoDependencies",
     .installed = {{.name = "a"}, {.name = "z"}},
     .ui = kFree,
     .lines = {{"DEBUG", "a can be removed along with 0 deps"}}},
    {.title = "DependencyGoesAlong",
     .installed = {{.name = "a", .depends = {"b"}}, dep_of("b", "a")},
     .deps = {"b I D a"},
     .ui = kFree,
     .lines = {{"DEBUG",
                "zum_chk_delete_deps: b seems not to be required by anybody else, adding it"},
               {"DEBUG", "a can be removed along with 1 deps"}}},
    {.title = "NeededDependencyRefused",
     .installed = {{.name = "a", .depends = {"b"}}, dep_of("b", "a")},
     .request = "b",
     .planned = false,
     .ui = "b cannot be deleted, a depends on it\n",
     .lines = {{"DEBUG", "zum_pre_delete: found dependent packages for b"}}},
    {.title = "MutualDependencyAllowed",
     .installed = {{.name = "a", .depends = {"b"}}, dep_of("b", "a", {"a"})},
     .deps = {"b I D a"},
     .ui = kFree,
     .lines = {{"DEBUG", "zum_pre_delete: found dependent packages for a"},
               {"DEBUG", "b is a circular dependency of a, allowing"}}},
    {.title = "MutualDependencyNeverTakesThePackageItself",
     .installed = {dep_of("a", "b", {"b"}), dep_of("b", "a", {"a"})},
     .deps = {"b I D a"},
     .ui = kFree,
     .lines = {{"DEBUG", "zum_chk_delete_deps: found circular dependency on a"}}},
    {.title = "OneDependentAllowedOneBlocking",
     .installed = {{.name = "a"}, dep_of("b", "a", {"a"}), {.name = "c", .depends = {"a"}}},
     .planned = false,
     .ui = "a cannot be deleted, c depends on it\n",
     .lines = {{"DEBUG", "b is a circular dependency of a, allowing"}}},
    {.title = "SharedDependencyStays",
     .installed = {{.name = "a", .depends = {"b", "c"}}, dep_of("b", "a"), dep_of("c", "a", {"b"})},
     .deps = {"c I D a"},
     .ui = kFree,
     .lines = {{"DEBUG", "zum_chk_delete_deps: skipping dependency b, c also depends on it"},
               {"DEBUG",
                "zum_chk_delete_deps: c seems not to be required by anybody else, adding it"},
               {"DEBUG", "zum_chk_delete_deps: nope, b was installed as a dependency of a, which "
                         "is still installed"}}},
    {.title = "ExplicitDependencyStays",
     .installed = {{.name = "a", .depends = {"b"}}, {.name = "b"}},
     .ui = kFree,
     .lines = {{"DEBUG", "zum_chk_delete_deps: nope, b WAS installed explicitely"}}},
    {.title = "WithoutDependencies",
     .installed = {{.name = "a", .depends = {"b"}}, dep_of("b", "a")},
     .nodeps = 1,
     .ui = kFree},
    {.title = "ChainInRemovalOrder",
     .installed = {{.name = "a", .depends = {"b"}}, dep_of("b", "a", {"d"}), dep_of("d", "b")},
     .deps = {"b I D a", "d I D b"},
     .ui = kFree},
    {.title = "NestedDependencyNeededElsewhere",
     .installed = {{.name = "a", .depends = {"b"}},
                   dep_of("b", "a", {"d"}),
                   dep_of("d", "b"),
                   {.name = "e", .depends = {"d"}}},
     .deps = {"b I D a"},
     .ui = kFree,
     .lines = {{"DEBUG", "zum_chk_delete_deps: skipping dependency d, e also depends on it"}}},
    {.title = "DependencyOfAPackageGone",
     .installed = {{.name = "a", .depends = {"b"}}, dep_of("b", "z")},
     .deps = {"b I D a"},
     .ui = kFree},
    {.title = "DependencyOfAnotherInstalledPackage",
     .installed = {{.name = "a", .depends = {"b"}}, dep_of("b", "z"), {.name = "z"}},
     .ui = kFree,
     .lines = {{"DEBUG", "zum_chk_delete_deps: nope, b was installed as a dependency of z, which "
                         "is still installed"}}},
    {.title = "DependencyAlreadyGone",
     .installed = {{.name = "a", .depends = {"b", "c"}}, dep_of("c", "a")},
     .deps = {"c I D a"},
     .ui = kFree,
     .lines = {{"WARNING", "zum_chk_delete_deps: dependency b has already ben deleted, this "
                           "should not really happen"}}},
    {.title = "DependencyListedTwice",
     .installed = {{.name = "a", .depends = {"b", "b"}}, dep_of("b", "a")},
     .deps = {"b I D a"},
     .ui = kFree,
     .lines = {{"DEBUG", "zum_chk_delete_deps: found circular dependency on b"}}},
    {.title = "PackageListingItself", .installed = {{.name = "a", .depends = {"a"}}}, .ui = kFree},
    {.title = "NotInstalled",
     .installed = {{.name = "a"}},
     .request = "x",
     .planned = false,
     .ui = "x is not installed, skipping\n"},
};

// The title becomes part of the test name, so it must be unique and hold no spaces or punctuation,
// or GoogleTest refuses to register the tests.
INSTANTIATE_TEST_SUITE_P(Scenarios, DeletePlan, testing::ValuesIn(kDeleteCases),
                         [](const auto &info) { return info.param.title; });

// Consumes the list: the names are copied out before it is freed, so the caller must not touch it
// afterwards. A null list gives an empty vector.
std::vector<std::string> names_of(zuk_info **list) {
    std::vector<std::string> out;
    for (zuk_info **p = list; p && *p; ++p) out.push_back((*p)->name);
    zum_zui_list_free(list);
    return out;
}

// Directory order of the installed packages among names.
std::vector<std::string> in_dir_order(const scenario &s, const std::vector<std::string> &names) {
    std::vector<std::string> out;
    // The order of a directory walk is unspecified and differs between file systems, so a fixed
    // expectation such as p1, p2, p4 could fail elsewhere. Reading the same unchanged directory
    // gives the order the search itself should see.
    for (const auto &e : fs::directory_iterator(s.inventory().root() + "/installed")) {
        const std::string n = e.path().filename().string();
        if (std::find(names.begin(), names.end(), n) != names.end()) out.push_back(n);
    }
    return out;
}

TEST(DeleteDependents, ListsEveryDependentOnceInDirectoryOrder) {
    scenario s;
    // p1 names lib twice and must still be listed once, p2 has it in second place, and p3 needs
    // libx, which a comparison by prefix would mistake for lib.
    s.install({{.name = "lib"},
               {.name = "p1", .depends = {"lib", "lib"}},
               {.name = "p2", .depends = {"x", "lib"}},
               {.name = "p3", .depends = {"libx"}},
               {.name = "p4", .depends = {"lib"}}});
    zuitest::owned_info lib(zum_zul_info(s.h(), "lib"));
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(names_of(zum_chk_delete_reqs(s.h(), lib.get())), in_dir_order(s, {"p1", "p2", "p4"}));
    zuitest::owned_info p1(zum_zul_info(s.h(), "p1"));
    // No dependents is a null list, not an empty one. A null package and an unreadable inventory
    // give null as well, so the result alone does not tell these cases apart.
    EXPECT_EQ(zum_chk_delete_reqs(s.h(), p1.get()), nullptr);
    EXPECT_EQ(zum_chk_delete_reqs(s.h(), nullptr), nullptr);
}

TEST(DeleteDependents, SkipsWhatIsNotAPackage) {
    scenario s;
    s.install({{.name = "lib"}, {.name = "p", .depends = {"lib"}}});
    s.inventory().tmp().write("inv/installed/README", "not a package\n");
    s.inventory().tmp().write("inv/installed/broken/desc.txt", "dn: x\n");
    // This description is well formed and does name lib, yet q must not appear in the answer.
    s.inventory().tmp().write("inv/installed/.p.old/desc.txt",
                              plantest::description({.name = "q", .depends = {"lib"}}, true));
    zuitest::owned_info lib(zum_zul_info(s.h(), "lib"));
    EXPECT_EQ(names_of(zum_chk_delete_reqs(s.h(), lib.get())), (std::vector<std::string>{"p"}));
    EXPECT_TRUE(s.has("DEBUG", "Omitting non-directory README"));
    EXPECT_TRUE(s.has("DEBUG", "Failure parsing info for broken, skipping entry"));
}

TEST(DeleteDependents, UnreadableInventory) {
    scenario s;
    s.install({{.name = "lib"}});
    zuitest::owned_info lib(zum_zul_info(s.h(), "lib"));
    const std::string dir = s.inventory().root() + "/installed";
    fs::remove_all(dir);
    EXPECT_EQ(zum_chk_delete_reqs(s.h(), lib.get()), nullptr);
    EXPECT_TRUE(
        s.has("WARNING", "Failure opening <" + dir + "> for reading: No such file or directory"));
}

// A removal plan asks for dependents once per dependency it considers; each answer logs
// what a walk of its own would, even though the inventory is read once.
TEST(DeleteDependents, EveryAnswerOfAPlanLogsItsOwnWalk) {
    scenario s;
    s.install({{.name = "a", .depends = {"b", "c"}}, dep_of("b", "a"), dep_of("c", "a", {"b"})});
    s.inventory().tmp().write("inv/installed/README", "not a package\n");
    s.inventory().tmp().write("inv/installed/broken/desc.txt", "dn: x\n");
    plantest::owned_plan t(zum_pre_delete(s.h(), "a", 0, nullptr));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(plantest::describe(t->deps), (std::vector<std::string>{"c I D a"}));
    // The plan meets b twice, under a and again under c, but the second meeting asks for no
    // dependents: the count is 3, not 4.
    const auto debug = s.logged("DEBUG");
    // Dependents of a, of b (first under a), of c.
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "Omitting non-directory README"), 3);
    EXPECT_EQ(
        std::count(debug.begin(), debug.end(), "Failure parsing info for broken, skipping entry"),
        3);
}

TEST(DeleteDependents, InventoryChangesBetweenPlansAreSeen) {
    scenario s;
    s.install({{.name = "a", .depends = {"b"}}, dep_of("b", "a"), {.name = "c"}});
    plantest::owned_plan first(zum_pre_delete(s.h(), "a", 0, nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ndeps, 1);
    // Writes c anew, now needing b. The second plan uses the same handle, so whatever the first
    // one kept of the inventory must not outlive it, or b would be removed from under c.
    s.install({{.name = "c", .depends = {"b"}}});
    plantest::owned_plan second(zum_pre_delete(s.h(), "a", 0, nullptr));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ndeps, 0);
    EXPECT_TRUE(s.has("DEBUG", "zum_chk_delete_deps: skipping dependency b, c also depends on it"));
}

TEST(DeleteDependencies, CollectsOnTopOfAnArray) {
    scenario s;
    s.install({{.name = "a", .depends = {"b"}},
               dep_of("b", "a"),
               {.name = "x", .depends = {"b", "y"}},
               dep_of("y", "x")});
    zuitest::owned_info a(zum_zul_info(s.h(), "a"));
    zuitest::owned_info x(zum_zul_info(s.h(), "x"));
    // Both variables are running state: the calls below append to one array and count on in one
    // total, starting from null and zero.
    int total = 0;
    zud **deps = nullptr;
    // b is needed by x too, so nothing goes along with a.
    EXPECT_EQ(zum_chk_delete_deps(s.h(), a.get(), &total, &deps), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(plantest::describe(deps), std::vector<std::string>{});
    // x needs b and y. b stays because a needs it too, so y alone is added; asking for x once more
    // finds y in the array and leaves the total at 1.
    EXPECT_EQ(zum_chk_delete_deps(s.h(), x.get(), &total, &deps), 0);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(plantest::describe(deps), (std::vector<std::string>{"y I D x"}));
    EXPECT_EQ(zum_chk_delete_deps(s.h(), x.get(), &total, &deps), 0);
    EXPECT_EQ(total, 1);
    EXPECT_TRUE(s.has("DEBUG", "zum_chk_delete_deps: found circular dependency on y"));
    // The caller owns the records as well as the array, and frees the records first because they
    // are reached through it.
    for (zud **p = deps; p && *p; ++p) zud_free(*p);
    std::free(deps);
    EXPECT_EQ(zum_chk_delete_deps(s.h(), nullptr, &total, &deps), 0);
    EXPECT_EQ(zum_pre_delete(nullptr, "a", 0, nullptr), nullptr);
}

} // namespace
