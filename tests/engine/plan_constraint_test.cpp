// Dependencies with version constraints ("lib>=1.2"): the texts themselves, and planning,
// where an installed package or a catalogue record meets one only with a version that
// satisfies it.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "plan_fixture.h"

namespace {

using plantest::pkg;
using plantest::scenario;

// A null version stands for a package whose version is not known; it does not meet "lib>=1.2".
struct text_case {
    const char *dep;
    const char *version;
    int met;
    const char *name; // the name the text names
    int valid;
};

// Version parts compare as numbers, so 1.10 is above 1.2 and 1.5, and a version with a further
// part is the greater: 2.0.1 fails "lib<=2".
TEST(DependencyText, NamesConstraintsAndTheVersionOrder) {
    const text_case cases[] = {
        {"lib", "0.1", 1, "lib", 1},
        {"lib>=1.2", "1.2", 1, "lib", 1},
        {"lib>=1.2", "1.10", 1, "lib", 1},
        {"lib>=1.2", "1.1", 0, "lib", 1},
        {"lib=1.2", "1.2", 1, "lib", 1},
        {"lib=1.2", "1.2.1", 0, "lib", 1},
        {"lib<2", "1.9", 1, "lib", 1},
        {"lib<2", "2", 0, "lib", 1},
        {"lib<=2", "2", 1, "lib", 1},
        {"lib<=2", "2.0.1", 0, "lib", 1},
        {"lib>1.5", "1.10", 1, "lib", 1},
        {"lib>1.5", "1.5", 0, "lib", 1},
        {"lib>=1.2", nullptr, 0, "lib", 1},
        // Not of the form: the whole text is the name, as it always was, and never valid.
        {"lib>=", "1", 1, "lib>=", 0},
        {"lib=>1", "1", 1, "lib=>1", 0},
        {">=1", "1", 1, ">=1", 0},
        {"lib==1", "1", 1, "lib==1", 0},
        {"lib>=1 2", "1", 1, "lib>=1 2", 0},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.dep);
        // A malformed text counts as met by the version in its row, so zuk_dep_met alone cannot
        // reveal it; only zuk_dep_valid tells "lib==1" from a good dependency.
        EXPECT_EQ(zuk_dep_met(c.dep, c.version), c.met);
        EXPECT_EQ(std::string(zu::dep_name(c.dep)), c.name);
        EXPECT_EQ(zuk_dep_names(c.dep, c.name), 1);
        EXPECT_EQ(zuk_dep_valid(c.dep), c.valid);
    }
    // The constraint comes back with its operator, and a plain name gives an empty string, not
    // null.
    EXPECT_STREQ(zuk_dep_constraint("lib<=2"), "<=2");
    EXPECT_STREQ(zuk_dep_constraint("lib"), "");
    EXPECT_EQ(zuk_dep_valid(""), 0);
    // Entries match on the name with the constraint cut off: "lib" finds "lib>=1", while the mere
    // prefix "li" finds nothing. The list ends with a null.
    char a[] = "x", b[] = "lib>=1", *list[] = {a, b, nullptr};
    EXPECT_EQ(zuk_dep_list_has(list, "lib"), 1);
    EXPECT_EQ(zuk_dep_list_has(list, "li"), 0);
}

// Describes one plan to install a, whose single dependency is on lib. An empty chosen means that
// no plan may come back, and status is then not looked at.
struct constraint_case {
    std::string title;
    std::string dep;                         // what a depends on
    std::optional<std::string> installed;    // installed version of lib
    std::vector<std::string> catalogue = {}; // versions of lib on offer
    std::string chosen = "";                 // version chosen; "" when the plan fails
    char status = 0;                         // of the chosen one
};

// GoogleTest uses this to print the parameter, so a failure shows the title.
std::ostream &operator<<(std::ostream &os, const constraint_case &c) {
    return os << c.title;
}

class ConstraintPlan : public testing::TestWithParam<constraint_case> {};

TEST_P(ConstraintPlan, Scenario) {
    const constraint_case &c = GetParam();
    scenario s;
    // Offers keep the order of the row, so the newest fitting one has to be found by version, not
    // by place: of 1.5, 2.0 and 1.8, "lib<2" takes 1.8.
    std::vector<pkg> cat = {{.name = "a", .depends = {c.dep}}};
    for (const std::string &v : c.catalogue) cat.push_back({.name = "lib", .version = v});
    s.catalogue(cat);
    if (c.installed) s.install({{.name = "lib", .version = *c.installed}});

    zut *stored = nullptr;
    plantest::owned_plan t(
        zum_pre_install(s.h(), s.conn(), "a", nullptr, nullptr, nullptr, &stored));
    if (c.chosen.empty()) {
        EXPECT_EQ(t, nullptr);
        // The failure names the dependency with its constraint.
        EXPECT_TRUE(
            s.has("INFO", "zum_chk_install: Failed to resovle dependency " + c.dep + " for a"))
            << testing::PrintToString(s.logged("INFO"));
        // An installed version that does not fit ends the plan even if the catalogue has one that
        // does: with 1.0 installed and 2.0 on offer, "lib>=1.2" fails, and the log says which
        // version stood in the way.
        if (c.installed) {
            EXPECT_TRUE(s.has("INFO", "lib " + *c.installed + " is installed, a needs " + c.dep))
                << testing::PrintToString(s.logged("INFO"));
        }
        return;
    }
    ASSERT_NE(t, nullptr) << testing::PrintToString(s.logged("INFO"));
    // The plan leaves out what is installed; the walk has the record of every dependency.
    EXPECT_EQ(t->ndeps, c.status == ZUD_INSTALLED ? 0 : 1);
    zud **deps = nullptr;
    int total = 0;
    // Walks the dependencies again from the planned package, because an installed lib is absent
    // from the plan and its version could not be checked there.
    ASSERT_EQ(zum_chk_install(s.h(), t->package, s.conn(), nullptr, &total, &deps), 0);
    ASSERT_NE(deps, nullptr);
    ASSERT_NE(deps[0], nullptr);
    EXPECT_STREQ(deps[0]->name, "lib");
    ASSERT_NE(deps[0]->package, nullptr);
    EXPECT_EQ(deps[0]->package->version, c.chosen);
    EXPECT_EQ(deps[0]->status, c.status);
    // One dependency gives one entry, even when several catalogue records satisfy it.
    EXPECT_EQ(deps[1], nullptr);
    // The caller owns both the records and the array. The records go first, as the array is what
    // leads to them.
    for (zud **p = deps; *p; ++p) zud_free(*p);
    std::free(deps);
}

// An installed version that fits wins over a newer offer: plain "lib" stays at 0.5 although 2.0 is
// on offer. With nothing installed the newest fitting record is taken, so "lib=1.2" passes over
// 2.0.
const std::vector<constraint_case> kConstraintCases = {
    {"PlainNameTakesTheInstalledOne", "lib", "0.5", {"2.0"}, "0.5", ZUD_INSTALLED},
    {"PlainNameTakesTheNewest", "lib", {}, {"1.0", "2.0"}, "2.0", ZUD_CATALOGUE},
    {"AtLeastMetByInstalled", "lib>=1.2", "1.2", {"2.0"}, "1.2", ZUD_INSTALLED},
    {"AtLeastNotMetByInstalled", "lib>=1.2", "1.0", {"2.0"}, ""},
    {"AtLeastMetByCatalogue", "lib>=1.2", {}, {"1.0", "1.10"}, "1.10", ZUD_CATALOGUE},
    {"AtLeastNotMetByCatalogue", "lib>=2", {}, {"1.0", "1.9"}, ""},
    {"ExactMetByInstalled", "lib=1.2", "1.2", {}, "1.2", ZUD_INSTALLED},
    {"ExactNotMetByInstalled", "lib=1.2", "1.3", {"1.2"}, ""},
    {"ExactPicksAnOlderRecord", "lib=1.2", {}, {"1.0", "1.2", "2.0"}, "1.2", ZUD_CATALOGUE},
    {"ExactNotInCatalogue", "lib=1.2", {}, {"1.1", "1.3"}, ""},
    {"BelowMetByInstalled", "lib<2", "1.9", {"2.0"}, "1.9", ZUD_INSTALLED},
    {"BelowNotMetByInstalled", "lib<2", "2.0", {"1.0"}, ""},
    {"BelowPicksTheNewestBelow", "lib<2", {}, {"1.5", "2.0", "1.8"}, "1.8", ZUD_CATALOGUE},
    {"AtMostMetByCatalogue", "lib<=1.5", {}, {"1.5", "2.0"}, "1.5", ZUD_CATALOGUE},
    {"AtMostNotMet", "lib<=1.5", {}, {"1.6"}, ""},
    {"AboveMetByInstalled", "lib>1.5", "1.10", {}, "1.10", ZUD_INSTALLED},
    {"AboveNotMetByCatalogue", "lib>1.5", {}, {"1.5", "1.4"}, ""},
};

// Titles become part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Constraints, ConstraintPlan, testing::ValuesIn(kConstraintCases),
                         [](const auto &info) { return info.param.title; });

} // namespace
