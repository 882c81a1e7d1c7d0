/*
 * Checks how zum_pre_update turns a request into an update plan, and how zum_zua_list_add_zut
 * folds such plans into one action list. The table-driven half stages a catalogue and an installed
 * set in a scenario, plans one request per case and compares the plan, its dependencies and the
 * log lines. The other half takes plans built by hand or made from a scenario, merges them in turn
 * and compares the list with the expected items in order. A plan still belongs to its caller after
 * a merge, while the list grows through the pointer passed in and has to be released on its own.
 */
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/inventory.h"
#include "engine/plan.h"
#include "foundation/strlist.h"
#include "plan_fixture.h"

namespace {

using plantest::logged_in_order;
using plantest::pkg;
using plantest::scenario;
using zuitest::logged;

// One row of the table. The defaults let a case name just the fields it cares about: the request
// is then "a" by name, no variant or version is asked for, and no plan is expected.
struct update_case {
    std::string title;
    std::vector<pkg> catalogue;
    std::vector<pkg> installed;
    std::optional<pkg> file = {}; // the request is this package file instead of a name
    std::string request = "a";
    const char *variant = nullptr;
    const char *version = nullptr;
    std::string planned = ""; // unique name of the package updated to; "" for no plan
    std::vector<std::string> deps = {};
    // A negative size means the case does not check the total, so a case that expects a total of 0
    // can still say so.
    std::int64_t file_size = -1;
    std::int64_t data_size = -1;
    std::vector<logged> lines = {};
};

// GoogleTest prints a parameter through this operator when a case fails; without it the message
// would show the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const update_case &c) {
    return os << c.title;
}

class UpdatePlan : public testing::TestWithParam<update_case> {};

// The log lines are compared before the branch on planned, so a case without a plan still has to
// give the right reason. Such a case ends early, and any deps or sizes written in it would go
// unchecked.
TEST_P(UpdatePlan, Scenario) {
    const update_case &c = GetParam();
    scenario s;
    s.catalogue(c.catalogue);
    s.install(c.installed);
    std::string request = c.request;
    // For a package file the request becomes the path that package_file returns, and c.request is
    // ignored.
    if (c.file) request = s.package_file(*c.file, "request/" + c.file->name + ".zuk");

    // The out parameter starts as a non-null pointer to an unrelated object. If the call left it
    // alone when it returns null, the comparison with t would fail. It is compared but never
    // dereferenced here.
    zut *stored = reinterpret_cast<zut *>(&s);
    // Both t and stored end up with the same pointer; t is the one that owns the plan.
    plantest::owned_plan t(
        zum_pre_update(s.h(), s.conn(), request.c_str(), c.variant, c.version, nullptr, &stored));
    EXPECT_EQ(stored, t.get());
    EXPECT_TRUE(logged_in_order(s, c.lines));
    if (c.planned.empty()) {
        EXPECT_EQ(t, nullptr);
        return;
    }
    // An assertion that stops the test, because the lines below read through t.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(zuk_puname(t->package), c.planned);
    EXPECT_EQ(t->request, request);
    // 'L' marks a plan made from a package file, 'R' one found by name in the catalogue.
    EXPECT_EQ(t->source, c.file ? 'L' : 'R');
    EXPECT_EQ(t->action, 'U');
    EXPECT_EQ(t->mark, 'N');
    EXPECT_EQ(plantest::describe(t->deps), c.deps);
    // The count includes repeated entries: where c is reached twice in a walk over b, c and d,
    // ndeps is 4.
    EXPECT_EQ(t->ndeps, static_cast<int>(c.deps.size()));
    if (c.file_size >= 0) {
        EXPECT_EQ(t->tot_file_size, c.file_size);
    }
    if (c.data_size >= 0) {
        EXPECT_EQ(t->tot_data_size, c.data_size);
    }
    // The plan carries a script record that exists but has no entries, which is not the same as a
    // null pointer.
    ASSERT_NE(t->cfg_scripts, nullptr);
    EXPECT_EQ(ekva_nument(t->cfg_scripts), 0);
}

// Each title becomes part of a test name, so it must be unique and made of letters, digits or
// underscores. Without an explicit version a plan needs a newer one, and 1.10 counts as newer than
// 1.9, which plain string order would deny. An explicit version or a change of variant is planned
// even when it is equal or older. In the dependency walk c is listed twice and installed b is kept
// with action N; the data total is 100 + 7 + 300 = 407, the 7 being b's. In the cycle case a ends
// up as an installed dependency of b.
const std::vector<update_case> kUpdateCases = {
    {.title = "EqualVersionNothingToDo",
     .catalogue = {{.name = "a", .version = "1.2"}},
     .installed = {{.name = "a", .version = "1.2"}},
     .lines = {{"DEBUG", "installed version: a_x86_64_1.2, available version: a_x86_64_1.2"},
               {"DEBUG", "Nothing to do, keeping a_x86_64_1.2"}}},
    {.title = "NewerByVersionOrder",
     .catalogue = {{.name = "a", .version = "1.10", .file_size = 5, .data_size = 6}},
     .installed = {{.name = "a", .version = "1.9"}},
     .planned = "a_x86_64_1.10",
     .file_size = 5,
     .data_size = 6,
     .lines = {{"DEBUG", "installed version: a_x86_64_1.9, available version: a_x86_64_1.10"},
               {"DEBUG", "Ok, we'll try to upgrade a_x86_64_1.9 to a_x86_64_1.10"}}},
    {.title = "OlderInCatalogue",
     .catalogue = {{.name = "a", .version = "1.1"}},
     .installed = {{.name = "a", .version = "1.2"}},
     .lines = {{"DEBUG", "Nothing to do, keeping a_x86_64_1.2"}}},
    {.title = "NewestOfSeveral",
     .catalogue = {{.name = "a", .version = "1.1"},
                   {.name = "a", .version = "3.0"},
                   {.name = "a", .version = "2.0"}},
     .installed = {{.name = "a", .version = "1.2"}},
     .planned = "a_x86_64_3.0"},
    {.title = "ExplicitOlderVersionDowngrades",
     .catalogue = {{.name = "a", .version = "1.0"}, {.name = "a", .version = "2.0"}},
     .installed = {{.name = "a", .version = "1.5"}},
     .version = "1.0",
     .planned = "a_x86_64_1.0"},
    {.title = "ExplicitSameVersion",
     .catalogue = {{.name = "a", .version = "1.0"}},
     .installed = {{.name = "a", .version = "1.0"}},
     .version = "1.0",
     .planned = "a_x86_64_1.0"},
    {.title = "ExplicitVersionMissing",
     .catalogue = {{.name = "a", .version = "1.0"}},
     .installed = {{.name = "a", .version = "0.9"}},
     .version = "3.0",
     .lines = {{"DEBUG", "a, variant default was not found in the package catalogue"}}},
    {.title = "NotInstalled",
     .catalogue = {{.name = "a"}},
     .installed = {},
     .lines = {{"INFO", "a is not installed"}}},
    {.title = "NotInCatalogue",
     .catalogue = {{.name = "b"}},
     .installed = {{.name = "a"}},
     .lines = {{"DEBUG", "a, variant default was not found in the package catalogue"}}},
    {.title = "InstalledVariantIsKept",
     .catalogue = {{.name = "a", .version = "2.0"},
                   {.name = "a", .version = "1.5", .variant = "x"}},
     .installed = {{.name = "a", .version = "1.0", .variant = "x"}},
     .planned = "a_x_x86_64_1.5",
     .lines = {{"DEBUG", "installed version: a_x_x86_64_1.0, available version: a_x_x86_64_1.5"}}},
    {.title = "InstalledVariantNotInCatalogue",
     .catalogue = {{.name = "a", .version = "2.0"}},
     .installed = {{.name = "a", .version = "1.0", .variant = "x"}},
     .lines = {{"DEBUG", "a, variant x was not found in the package catalogue"}}},
    {.title = "OtherVariantRequestedWhateverItsVersion",
     .catalogue = {{.name = "a", .version = "1.0", .variant = "x"}},
     .installed = {{.name = "a", .version = "2.0"}},
     .variant = "x",
     .planned = "a_x_x86_64_1.0"},
    {.title = "DefaultRequestedFromAVariant",
     .catalogue = {{.name = "a", .version = "1.0"}},
     .installed = {{.name = "a", .version = "2.0", .variant = "x"}},
     .variant = "default",
     .planned = "a_x86_64_1.0"},
    {.title = "PackageFileOfNewerVersion",
     .catalogue = {},
     .installed = {{.name = "a", .version = "1.0"}},
     .file = pkg{.name = "a", .version = "2.0"},
     .planned = "a_x86_64_2.0"},
    {.title = "PackageFileOfSameVersion",
     .catalogue = {},
     .installed = {{.name = "a", .version = "1.0"}},
     .file = pkg{.name = "a", .version = "1.0"},
     .lines = {{"DEBUG", "Nothing to do, keeping a_x86_64_1.0"}}},
    {.title = "PackageFileNotInstalled",
     .catalogue = {},
     .installed = {{.name = "b"}},
     .file = pkg{.name = "a", .version = "2.0"},
     .lines = {{"INFO", "a is not installed"}}},
    {.title = "PackageFileForAnotherArchitecture",
     .catalogue = {},
     .installed = {{.name = "a", .version = "1.0"}},
     .file = pkg{.name = "a", .version = "2.0", .arch = "i686"},
     .lines = {{"INFO", "Package arch i686 doesn't match local arch x86_64, bye"},
               {"DEBUG", "a cannot be updated"}}},
    {.title = "DependenciesAsTheWalkLeftThem",
     // Installed and repeated dependencies stay, and all of them count in the sizes.
     .catalogue = {{.name = "a", .version = "2.0", .depends = {"b", "c", "c"}},
                   {.name = "c", .depends = {"d"}},
                   {.name = "d"}},
     .installed = {{.name = "a"}, {.name = "b", .data_size = 7}},
     .planned = "a_x86_64_2.0",
     .deps = {"b I N a", "c R I a", "d R I c", "c R I a"},
     .file_size = 4000,
     .data_size = 100 + 7 + 300,
     .lines = {{"DEBUG", "zum_chk_install: Found circular dependency c"}}},
    {.title = "NewDependencyOnlyForAnotherArchitecture",
     .catalogue = {{.name = "a", .version = "2.0", .depends = {"b"}},
                   {.name = "b", .arch = "i686"}},
     .installed = {{.name = "a"}},
     .lines = {{"INFO", "zum_chk_install: Failed to resovle dependency b for a"},
               {"DEBUG", "a cannot be updated"}}},
    {.title = "CycleBackToThePackage",
     .catalogue = {{.name = "a", .version = "2.0", .depends = {"b"}},
                   {.name = "b", .depends = {"a"}}},
     .installed = {{.name = "a"}},
     .planned = "a_x86_64_2.0",
     .deps = {"b R I a", "a I N b"}},
};

// The generator names each test after its title instead of its index, so a case can be moved in
// the table without changing the name used to run it.
INSTANTIATE_TEST_SUITE_P(Scenarios, UpdatePlan, testing::ValuesIn(kUpdateCases),
                         [](const auto &info) { return info.param.title; });

// Covers requests that fail before any version is compared: a file whose whole content is five
// bytes, and a call without a handle. The last argument is null in both calls, so the out
// parameter is optional.
TEST(UpdatePlanFile, BrokenPackageFileIsRefused) {
    scenario s;
    s.install({{.name = "a"}});
    // The request is the path that write returns, and the log message is expected to repeat that
    // path in full.
    const std::string bad = s.inventory().tmp().write("bad.zuk", "EZUM2");
    EXPECT_EQ(zum_pre_update(s.h(), s.conn(), bad.c_str(), nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(s.has("INFO", bad + " is not a valid package file"));
    EXPECT_EQ(zum_pre_update(nullptr, s.conn(), "a", nullptr, nullptr, nullptr, nullptr), nullptr);
}

// An action list from hand-made plans: name, action and each dependency's
// "name status action candidate".
struct dep_recipe {
    std::string name;
    // 'U' makes make_plan leave the dependency without a package record; other letters get one.
    char status;
    // 'I' is merged into an action list; 'N' and 0 are not.
    char action;
    std::string candidate;
};

// Builds the plan from malloc-family memory, as the C structures expect, and hands it to the
// caller to release. Fields that are not set here stay zero or null through calloc.
zut *make_plan(const std::string &name, char action, const std::vector<dep_recipe> &deps) {
    auto *t = static_cast<zut *>(std::calloc(1, sizeof(zut)));
    t->request = strdup(name.c_str());
    t->action = action;
    t->mark = 'N';
    // The planned package has version 2.0 and its dependencies 1.0, so a description such as
    // n_x86_64_1.0 shows which of the two an item came from.
    t->package = zuitest::make_record(name.c_str(), "2.0").release();
    t->ndeps = static_cast<int>(deps.size());
    if (!deps.empty()) {
        // One slot more than there are dependencies, left null by calloc, ends the array. Without
        // dependencies deps stays null and ndeps is 0.
        t->deps = static_cast<zud **>(std::calloc(deps.size() + 1, sizeof(zud *)));
        for (std::size_t i = 0; i < deps.size(); ++i) {
            auto *d = static_cast<zud *>(std::calloc(1, sizeof(zud)));
            d->name = strdup(deps[i].name.c_str());
            d->candidate = strdup(deps[i].candidate.c_str());
            d->status = deps[i].status;
            d->action = deps[i].action;
            if (deps[i].status != 'U')
                d->package = zuitest::make_record(deps[i].name.c_str(), "1.0").release();
            t->deps[i] = d;
        }
    }
    return t;
}

// Plan a yields three items: a itself, n and l. Dependency i has action N and x has none, so both
// are left out. Plan b then adds b and m, while n is already listed and keeps a as its origin,
// which brings the total to 5.
TEST(ActionList, MergesPlansOncePerName) {
    zuitest::log_capture log;
    zua **list = nullptr;
    plantest::owned_plan a(make_plan(
        "a", 'U',
        {{"n", 'R', 'I', "a"}, {"i", 'I', 'N', "a"}, {"l", 'L', 'I', "n"}, {"x", 'U', 0, "a"}}));
    plantest::owned_plan b(make_plan("b", 'U', {{"n", 'R', 'I', "b"}, {"m", 'R', 'I', "b"}}));
    EXPECT_EQ(zum_zua_list_add_zut(a.get(), &list), 3);
    // Freeing the first plan before the second merge and the comparison would expose any item that
    // still pointed into it.
    a.reset(); // the list holds copies
    EXPECT_EQ(zum_zua_list_add_zut(b.get(), &list), 5);
    // Ownership is taken after the last merge that adds items, because a growing list may move and
    // the pointer held here would then be out of date.
    plantest::owned_actions owned(list);
    EXPECT_EQ(
        plantest::describe(list),
        (std::vector<std::string>{"U N a_x86_64_2.0 a", "I R n_x86_64_1.0 a", "I L l_x86_64_1.0 n",
                                  "U N b_x86_64_2.0 b", "I R m_x86_64_1.0 b"}));
    // Merging the same plan again returns the unchanged total, not the number of items added, and
    // logs that nothing was new.
    EXPECT_EQ(zum_zua_list_add_zut(b.get(), &list), 5);
    EXPECT_EQ(log.texts("DEBUG"), (std::vector<std::string>{"No new additions"}));

    // The lookup goes by name: n counts as known although its version 9 differs from the listed
    // 1.0. A null list makes any record new, and a null record is never new.
    zuitest::owned_info n = zuitest::make_record("n", "9");
    zuitest::owned_info z = zuitest::make_record("z", "9");
    EXPECT_EQ(zum_zua_list_new_zui(list, n.get()), 0);
    EXPECT_EQ(zum_zua_list_new_zui(list, z.get()), 1);
    EXPECT_EQ(zum_zua_list_new_zui(nullptr, z.get()), 1);
    EXPECT_EQ(zum_zua_list_new_zui(list, nullptr), 0);
    // A null plan leaves the list as it is and returns its size; a null list pointer gives 0.
    EXPECT_EQ(zum_zua_list_add_zut(nullptr, &list), 5);
    EXPECT_EQ(zum_zua_list_add_zut(b.get(), nullptr), 0);
}

// The first n wins and keeps candidate a, the second is dropped, and so is the dependency named
// like the planned package itself. That leaves two items.
TEST(ActionList, RepeatedDependencyInOnePlanIsAddedOnce) {
    zua **list = nullptr;
    plantest::owned_plan a(
        make_plan("a", 'I', {{"n", 'R', 'I', "a"}, {"n", 'R', 'I', "b"}, {"a", 'R', 'I', "n"}}));
    EXPECT_EQ(zum_zua_list_add_zut(a.get(), &list), 2);
    plantest::owned_actions owned(list);
    EXPECT_EQ(plantest::describe(list),
              (std::vector<std::string>{"I N a_x86_64_2.0 a", "I R n_x86_64_1.0 a"}));
}

// Many plans merged into one list, and into a second one in between, against a plain
// reckoning of what each list must hold.
TEST(ActionList, ManyPlansAgainstAPlainReckoning) {
    // A fixed seed makes each run draw the same plans, so a failure can be repeated.
    std::mt19937 rng(7);
    zua **lists[2] = {nullptr, nullptr};
    // want holds the expected items in merge order and names the package names already taken, one
    // of each per list.
    std::vector<std::string> want[2];
    std::set<std::string> names[2];
    for (int round = 0; round < 600; ++round) {
        // About one round in five goes to the second list, so a lookup kept from the first list
        // would give wrong answers when the lists alternate.
        const int which = rng() % 5 == 0 ? 1 : 0;
        const std::string name = "p" + std::to_string(rng() % 400);
        std::vector<dep_recipe> deps;
        const int k = static_cast<int>(rng() % 4);
        for (int j = 0; j < k; ++j)
            deps.push_back(
                {"d" + std::to_string(rng() % 200), "RLI"[rng() % 3], rng() % 3 ? 'I' : 'N', name});
        plantest::owned_plan t(make_plan(name, 'U', deps));
        // insert reports whether the name was new, which is the rule under test: first come, first
        // kept.
        if (names[which].insert(name).second)
            want[which].push_back("U N " + name + "_x86_64_2.0 " + name);
        // The action is tested before the insert, so a dependency seen with N does not take up its
        // name, and a later plan can still add it with I.
        for (const auto &d : deps)
            if (d.action != 'N' && names[which].insert(d.name).second)
                want[which].push_back(std::string("I ") + d.status + " " + d.name + "_x86_64_1.0 " +
                                      name);
        ASSERT_EQ(zum_zua_list_add_zut(t.get(), &lists[which]),
                  static_cast<int>(want[which].size()));
        if (round == 300) {
            // A list released and started again does not confuse the lookups.
            zum_zua_list_free(lists[1]);
            // The next merge starts from null, and the allocator may give the new list the address
            // of the old one, so anything remembered by address would mislead.
            lists[1] = nullptr;
            want[1].clear();
            names[1].clear();
        }
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plantest::describe(lists[i]), want[i]);
        zum_zua_list_free(lists[i]);
    }
}

// What the update view does: plan the update of every installed package and merge.
TEST(ActionList, UpdateOfEveryInstalledPackage) {
    scenario s;
    s.catalogue({{.name = "a", .version = "2.0", .depends = {"lib", "tool"}},
                 {.name = "b", .version = "2.0", .depends = {"lib"}},
                 {.name = "c", .version = "1.0"},
                 {.name = "lib", .version = "1.0"},
                 {.name = "tool", .version = "1.0", .depends = {"lib"}}});
    s.install({{.name = "a"}, {.name = "b"}, {.name = "c"}, {.name = "tool", .version = "0.5"}});
    zu::unique_arr names(zum_list_arr(s.h(), 1));
    zua **list = nullptr;
    int count = 0;
    // The condition covers a null array as well as the null that ends it.
    for (char **n = names.get(); n && *n; ++n) {
        zut *t = zum_pre_update(s.h(), s.conn(), *n, nullptr, nullptr, nullptr, nullptr);
        // The return value is the size of the whole list, so it is assigned and not summed. A
        // package with nothing to update, here c, yields no plan and leaves count alone.
        if (t) count = zum_zua_list_add_zut(t, &list);
        zut_free(t);
    }
    plantest::owned_actions owned(list);
    // tool is an installed dependency of a: never merged from a's plan, only as its own
    // update.
    EXPECT_EQ(plantest::describe(list),
              (std::vector<std::string>{"U N a_x86_64_2.0 a", "I R lib_x86_64_1.0 a",
                                        "U N b_x86_64_2.0 b", "U N tool_x86_64_1.0 tool"}));
    // Four items come from three plans: lib is needed by a, b and tool but enters once, with a.
    EXPECT_EQ(count, 4);
}

} // namespace
