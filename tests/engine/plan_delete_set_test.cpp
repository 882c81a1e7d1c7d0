// Removal planned over a whole request, and the dependencies nobody needs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plan_delete.h"
#include "plan_fixture.h"

namespace {

using plantest::pkg;
using plantest::scenario;

// Type D marks a package installed as a dependency, with head as the package it came in for.
// Packages written without this helper keep type X, which counts as explicitly installed and is
// not taken along.
pkg dep_of(const std::string &name, const std::string &head,
           std::vector<std::string> depends = {}) {
    return {.name = name, .depends = std::move(depends), .type = "D", .head = head};
}

// Owns a null-terminated list of plans. Copying is barred because two owners would free the same
// list; a null list, as a refused request gives, is fine.
struct owned_plans {
    explicit owned_plans(zut **p) : plans(p) {}
    ~owned_plans() { zum_zut_list_free(plans); }
    owned_plans(const owned_plans &) = delete;
    owned_plans &operator=(const owned_plans &) = delete;
    zut **plans;
};

// Each plan as "head: dep<-candidate ...", in the order they run; checks each plan's shape.
std::vector<std::string> describe(zut **plans) {
    // A null list and an empty one both come out as no lines, so callers check the pointer first.
    std::vector<std::string> out;
    for (zut **p = plans; p && *p; ++p) {
        const zut *t = *p;
        EXPECT_EQ(t->action, 'D');
        EXPECT_EQ(t->source, 'L');
        EXPECT_STREQ(t->request, t->package->name);
        std::string line = t->package->name;
        // The total must cover the head package and all that goes with it. At the default size of
        // 100, flask with its five dependencies comes to 600.
        std::int64_t data = t->package->data_size;
        int n = 0;
        for (zud **d = t->deps; d && *d; ++d, ++n) {
            EXPECT_EQ((*d)->status, 'I');
            EXPECT_EQ((*d)->action, 'D');
            line += (n == 0 ? ": " : " ") + std::string((*d)->name) + "<-" + (*d)->candidate;
            data += (*d)->package->data_size;
        }
        // The count and the terminating null have to agree on where the list ends.
        EXPECT_EQ(t->ndeps, n);
        EXPECT_EQ(t->tot_data_size, data);
        out.push_back(line);
    }
    return out;
}

// With planned false the result must be null, which is not the same as an empty list, and plans is
// ignored. The ui text is compared either way.
struct set_case {
    std::string title;
    std::vector<pkg> installed;
    std::vector<std::string> request;
    int nodeps = 0;
    bool planned = true;
    std::vector<std::string> plans = {};
    std::string ui = "";
};

std::ostream &operator<<(std::ostream &os, const set_case &c) {
    return os << c.title;
}

// Printed for named packages in the order of the request, not in the order the plans run, and not
// for dependencies that merely go along.
std::string free_line(const std::string &name) {
    return name + " can be deleted, nothing depends on it\n";
}

// markupsafe has two users, werkzeug and jinja2, but records only jinja2 as its head. It may go
// only once both of them do.
const std::vector<pkg> kFlask = {
    {.name = "flask", .depends = {"werkzeug", "jinja2", "itsdangerous", "click"}},
    dep_of("werkzeug", "flask", {"markupsafe"}),
    dep_of("jinja2", "flask", {"markupsafe"}),
    dep_of("itsdangerous", "flask"),
    dep_of("click", "flask"),
    dep_of("markupsafe", "jinja2"),
};

// Users go before what they need, whatever the request order: "b", "a" runs as a, then b. A shared
// dependency waits for its last user, so s goes with b's plan though its candidate is a. The
// candidate need not be the recorded head either: markupsafe lists werkzeug. One name that is
// needed from outside or not installed refuses the whole request, and then only the reason is
// printed, with no line for the names that could have gone.
const std::vector<set_case> kSetCases = {
    {.title = "SharedDependencyOfTwoNamedGoes",
     .installed = {{.name = "a", .depends = {"s"}},
                   {.name = "b", .depends = {"s"}},
                   dep_of("s", "a")},
     .request = {"a", "b"},
     .plans = {"a", "b: s<-a"},
     .ui = free_line("a") + free_line("b")},
    {.title = "SharedDependencyOfOneNamedAndOneOtherStays",
     .installed = {{.name = "a", .depends = {"s"}},
                   {.name = "b", .depends = {"s"}},
                   dep_of("s", "a")},
     .request = {"a"},
     .plans = {"a"},
     .ui = free_line("a")},
    {.title = "NamedNeededByNamedGoesAfterIt",
     .installed = {{.name = "a", .depends = {"b"}}, {.name = "b"}},
     .request = {"b", "a"},
     .plans = {"a", "b"},
     .ui = free_line("b") + free_line("a")},
    {.title = "NamedDependencyGoesAlongWithItsUser",
     .installed = {{.name = "a", .depends = {"b"}}, dep_of("b", "a")},
     .request = {"b", "a"},
     .plans = {"a: b<-a"},
     .ui = free_line("b") + free_line("a")},
    {.title = "NeededByOneOutsideBlocks",
     .installed = {{.name = "a", .depends = {"b"}}, {.name = "b"}, {.name = "c"}},
     .request = {"c", "b"},
     .planned = false,
     .ui = "b cannot be deleted, a depends on it\n"},
    {.title = "ExplicitDependencyNeverTaken",
     .installed = {{.name = "a", .depends = {"b", "c"}},
                   {.name = "b", .depends = {"c"}},
                   dep_of("c", "a")},
     .request = {"a"},
     .plans = {"a"},
     .ui = free_line("a")},
    {.title = "FlaskTakesMarkupsafeAlong",
     .installed = kFlask,
     .request = {"flask"},
     .plans = {"flask: werkzeug<-flask jinja2<-flask itsdangerous<-flask click<-flask "
               "markupsafe<-werkzeug"},
     .ui = free_line("flask")},
    {.title = "DependencyOfADependencyThatGoesToo",
     .installed = {{.name = "a", .depends = {"b", "c"}}, dep_of("b", "a"), dep_of("c", "a", {"b"})},
     .request = {"a"},
     .plans = {"a: c<-a b<-c"},
     .ui = free_line("a")},
    {.title = "WithoutDependencies",
     .installed = kFlask,
     .request = {"flask"},
     .nodeps = 1,
     .plans = {"flask"},
     .ui = free_line("flask")},
    {.title = "DependenciesThatNeedEachOther",
     .installed = {dep_of("a", "b", {"b"}), dep_of("b", "a", {"a"})},
     .request = {"a", "b"},
     .plans = {"a: b<-a"},
     .ui = free_line("a") + free_line("b")},
    {.title = "CircularDependentStillAllowed",
     .installed = {{.name = "a"}, dep_of("b", "a", {"a"}), {.name = "c", .depends = {"b"}}},
     .request = {"a"},
     .plans = {"a"},
     .ui = free_line("a")},
    {.title = "NotInstalled",
     .installed = {{.name = "a"}},
     .request = {"a", "x"},
     .planned = false,
     .ui = "x is not installed, skipping\n"},
};

class DeleteSetPlan : public testing::TestWithParam<set_case> {};

TEST_P(DeleteSetPlan, Scenario) {
    const set_case &c = GetParam();
    scenario s;
    s.install(c.installed);
    // These pointers borrow from the request strings in the parameter, which outlives the call.
    std::vector<const char *> names;
    for (const std::string &n : c.request) names.push_back(n.c_str());
    owned_plans got(
        zum_pre_delete_set(s.h(), names.data(), static_cast<int>(names.size()), c.nodeps));
    // Compared before the branch, so that refused requests have their message checked too.
    EXPECT_EQ(s.ui_text(), c.ui);
    if (!c.planned) {
        EXPECT_EQ(got.plans, nullptr);
        return;
    }
    // Stops here on a refusal, which describe would otherwise show as an empty list of plans.
    ASSERT_NE(got.plans, nullptr);
    EXPECT_EQ(describe(got.plans), c.plans);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DeleteSetPlan, testing::ValuesIn(kSetCases),
                         [](const auto &info) { return info.param.title; });

// The shape that left markupsafe behind: one package's removal plan keeps what it always kept.
TEST(DeleteSetPlan, SinglePackagePlanKeepsItsOwnRules) {
    // Uses the same packages as FlaskTakesMarkupsafeAlong. There markupsafe is the fifth to go;
    // here only flask's four direct dependencies are listed and markupsafe stays.
    scenario s;
    s.install(kFlask);
    plantest::owned_plan t(zum_pre_delete(s.h(), "flask", 0, nullptr));
    ASSERT_NE(t, nullptr);
    // Qualified because the describe in this file takes whole plans, while this one writes each
    // dependency as name, status, action and candidate.
    EXPECT_EQ(plantest::describe(t->deps),
              (std::vector<std::string>{"werkzeug I D flask", "jinja2 I D flask",
                                        "itsdangerous I D flask", "click I D flask"}));
}

// A count of zero is refused even though the array holds a name, and so is a null handle.
TEST(DeleteSetPlan, RefusesWithoutNames) {
    scenario s;
    s.install({{.name = "a"}});
    const char *names[] = {"a"};
    EXPECT_EQ(zum_pre_delete_set(s.h(), names, 0, 0), nullptr);
    EXPECT_EQ(zum_pre_delete_set(nullptr, names, 1, 0), nullptr);
    EXPECT_EQ(zum_pre_autoremove(nullptr), nullptr);
    // Freeing null must do nothing, since owned_plans does so after every refusal.
    zum_zut_list_free(nullptr);
}

// What app, tool and kept reach stays: core is needed by old, but also by lib, which app needs.
// The head of old is not installed and no explicit package leads to it, so it goes and takes
// oldlib. r1 and r2 need only each other; that does not keep them, and they form one plan headed
// by r1.
TEST(Autoremove, TakesEveryDependencyNoExplicitPackageReaches) {
    scenario s;
    s.install({{.name = "app", .depends = {"lib"}},
               dep_of("lib", "app", {"core"}),
               dep_of("core", "lib"),
               dep_of("old", "gone", {"oldlib", "core"}),
               dep_of("oldlib", "old"),
               dep_of("r1", "r2", {"r2"}),
               dep_of("r2", "r1", {"r1"}),
               {.name = "tool", .depends = {"kept"}},
               {.name = "kept"}});
    owned_plans got(zum_pre_autoremove(s.h()));
    ASSERT_NE(got.plans, nullptr);
    EXPECT_EQ(describe(got.plans), (std::vector<std::string>{"old: oldlib<-old", "r1: r2<-r1"}));
}

TEST(Autoremove, NothingToDoIsAnEmptyList) {
    scenario s;
    s.install({{.name = "app", .depends = {"lib"}}, dep_of("lib", "app"), {.name = "solo"}});
    owned_plans got(zum_pre_autoremove(s.h()));
    // Nothing to remove is a success: the list exists and its first entry is the ending null. A
    // null list is what a missing handle gives.
    ASSERT_NE(got.plans, nullptr);
    EXPECT_EQ(got.plans[0], nullptr);
}

} // namespace
