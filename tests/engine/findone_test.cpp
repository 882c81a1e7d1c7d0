// Choosing one record among versions and variants, in a list and in the catalogue.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "engine/findpkg.h"
#include "support/log_capture.h"

namespace {

using cattest::catalogue;
using cattest::entry;

// The texts of the DEBUG messages that begin with prefix, prefix removed.
std::vector<std::string> debug_with(const zumtest::log_capture &log, const std::string &prefix) {
    // Keeps the order in which the messages were logged, so that a test can compare a whole
    // sequence of decisions and not just the presence of one.
    std::vector<std::string> out;
    for (const auto &l : log.at("DEBUG"))
        if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text.substr(prefix.size()));
    return out;
}

// One question to zum_findone with its full explanation. The records are built anew from list for
// each case, so cases do not influence one another.
struct choice_case {
    const char *label;
    std::vector<entry> list;
    const char *name;
    const char *variant;
    // An index into list, counted from 0 in the order the records are written, or -1 when nothing
    // is chosen. As 0 is a valid choice, a caller has to test for a negative value, not for zero.
    int want;
    // Compared whole, in order and to the letter, including the spelling of each text. A changed
    // wording in the function needs the same change here, and an extra message fails a case as
    // surely as a missing one.
    std::vector<std::string> messages; // after "zum_findone: "
};

// googletest finds this by argument type and uses it to print the parameter. Without it a failing
// case would be shown as a dump of the struct's bytes instead of its label.
void PrintTo(const choice_case &c, std::ostream *os) {
    *os << c.label;
}

class FindoneTest : public testing::TestWithParam<choice_case> {};

// The log is opened after the catalogue is filled and covers the one call. The first message
// states the question; after it, each record whose name matches adds one message, while a record
// of another name adds none.
TEST_P(FindoneTest, ChoosesAndExplainsEveryDecision) {
    const choice_case &c = GetParam();
    catalogue cat;
    for (const entry &e : c.list) cat.add(e);
    zumtest::log_capture log;
    // The answer and the messages are both non-fatal checks, so a wrong choice is reported
    // together with the reasoning that led to it.
    EXPECT_EQ(zum_findone(c.name, c.variant, cat.list()), c.want);
    EXPECT_EQ(debug_with(log, "zum_findone: "), c.messages);
}

// The opening message when variant is null. This is the one kind of question in which a record of
// another variant may serve as a fallback.
const char *kNone = "Checking for foo (no variant specified).";
// The opening message for "default" and for an empty variant alike; neither accepts a fallback.
const char *kDefault = "Checking for foo (default variant specified).";

INSTANTIATE_TEST_SUITE_P(
    Variants, FindoneTest,
    testing::Values(
        choice_case{"newer_by_version_order",
                    {{"foo", "1.9"}, {"foo", "1.10"}},
                    "foo",
                    nullptr,
                    1,
                    {kNone, "Initiallly selecting default variant for foo_x86_64_1.9",
                     "Replacing foo_x86_64_1.9 with foo_x86_64_1.10 in the default variant, as "
                     "this is newer"}},
        choice_case{"equal_versions_keep_the_first",
                    {{"foo", "1.0", nullptr, 4, "first"}, {"foo", "1.0", nullptr, 4, "second"}},
                    "foo",
                    nullptr,
                    0,
                    {kNone, "Initiallly selecting default variant for foo_x86_64_1.0",
                     "Keeping foo_x86_64_1.0 instead of foo_x86_64_1.0 in the default variant, "
                     "first is first"}},
        choice_case{"older_default_is_passed_over",
                    {{"foo", "2.0"}, {"foo", "1.0"}},
                    "foo",
                    nullptr,
                    0,
                    {kNone, "Initiallly selecting default variant for foo_x86_64_2.0",
                     "Keeping foo_x86_64_2.0 instead of foo_x86_64_1.0 in the default variant, "
                     "as this is older"}},
        choice_case{"default_overrides_a_newer_fallback",
                    {{"foo", "2.0", "x"}, {"foo", "1.0"}},
                    "foo",
                    nullptr,
                    1,
                    {kNone, "Initiallly selecting fallback variant x for foo_x_x86_64_2.0",
                     "Default variant found: foo_x86_64_1.0, overriding fallback variant x: "
                     "foo_x_x86_64_2.0"}},
        choice_case{"fallback_alone_takes_its_newest",
                    {{"foo", "1.0", "x"}, {"foo", "1.2", "x"}},
                    "foo",
                    nullptr,
                    1,
                    {kNone, "Initiallly selecting fallback variant x for foo_x_x86_64_1.0",
                     "Replacing foo_x_x86_64_1.0 with foo_x_x86_64_1.2 in the fallback variant "
                     "x, as this is newer"}},
        choice_case{"fallback_equal_and_older",
                    {{"foo", "1.2", "x", 4, "first"}, {"foo", "1.2", "x"}, {"foo", "1.0", "x"}},
                    "foo",
                    nullptr,
                    0,
                    {kNone, "Initiallly selecting fallback variant x for foo_x_x86_64_1.2",
                     "Keeping foo_x_x86_64_1.2 instead of foo_x_x86_64_1.2 in the fallback "
                     "variant x, first is first",
                     "Keeping foo_x_x86_64_1.2 instead of foo_x_x86_64_1.0 in the fallback "
                     "variant x, as this is older"}},
        choice_case{"two_fallback_variants_drop_both",
                    {{"foo", "1.0", "x"}, {"foo", "1.0", "y"}},
                    "foo",
                    nullptr,
                    -1,
                    {kNone, "Initiallly selecting fallback variant x for foo_x_x86_64_1.0",
                     "Skipping both foo_y_x86_64_1.0 and foo_x_x86_64_1.0 and set no fallback "
                     "allowed, as only one fallback can exist"}},
        choice_case{
            "after_both_dropped_no_other_variant_counts",
            {{"foo", "1.0", "x"}, {"foo", "1.0", "y"}, {"foo", "1.0", "z"}, {"foo", "3.0", "x"}},
            "foo",
            nullptr,
            -1,
            {kNone, "Initiallly selecting fallback variant x for foo_x_x86_64_1.0",
             "Skipping both foo_y_x86_64_1.0 and foo_x_x86_64_1.0 and set no fallback "
             "allowed, as only one fallback can exist",
             "Initiallly skipping foo_z_x86_64_1.0 due to variant mismatch",
             "Initiallly skipping foo_x_x86_64_3.0 due to variant mismatch"}},
        choice_case{"after_both_dropped_a_default_is_chosen",
                    {{"foo", "1.0", "x"}, {"foo", "1.0", "y"}, {"foo", "0.1"}},
                    "foo",
                    nullptr,
                    2,
                    {kNone, "Initiallly selecting fallback variant x for foo_x_x86_64_1.0",
                     "Skipping both foo_y_x86_64_1.0 and foo_x_x86_64_1.0 and set no fallback "
                     "allowed, as only one fallback can exist",
                     "Initiallly selecting default variant for foo_x86_64_0.1"}},
        choice_case{"default_chosen_then_other_variants_kept_out",
                    {{"foo", "1.0"}, {"foo", "2.0", "x"}},
                    "foo",
                    nullptr,
                    0,
                    {kNone, "Initiallly selecting default variant for foo_x86_64_1.0",
                     "Keeping foo_x86_64_1.0 instead of foo_x_x86_64_2.0 of variant x, no "
                     "fallback allowed (anymore)"}},
        choice_case{"default_requested_ignores_variants",
                    {{"foo", "2.0", "x"}, {"foo", "1.0"}, {"foo", "3.0", "x"}},
                    "foo",
                    "default",
                    1,
                    {kDefault, "Initiallly skipping foo_x_x86_64_2.0 due to variant mismatch",
                     "Initiallly selecting default variant for foo_x86_64_1.0",
                     "Keeping foo_x86_64_1.0 instead of foo_x_x86_64_3.0 of variant x, no "
                     "fallback allowed (anymore)"}},
        choice_case{"empty_variant_is_the_default_request",
                    {{"foo", "1.0", "x"}, {"foo", "1.2", "x"}},
                    "foo",
                    "",
                    -1,
                    {kDefault, "Initiallly skipping foo_x_x86_64_1.0 due to variant mismatch",
                     "Initiallly skipping foo_x_x86_64_1.2 due to variant mismatch"}},
        choice_case{"named_variant_without_records_of_it",
                    {{"foo", "1.0"}, {"foo", "2.0"}},
                    "foo",
                    "x",
                    -1,
                    {"Checking for foo (x variant specified).",
                     "Initiallly skipping foo_x86_64_1.0 due to variant mismatch",
                     "Initiallly skipping foo_x86_64_2.0 due to variant mismatch"}},
        choice_case{"named_variant_among_others",
                    {{"foo", "1.0"},
                     {"foo", "1.0", "x"},
                     {"foo", "2.0", "y"},
                     {"foo", "3.0"},
                     {"foo", "1.1", "x"},
                     {"foo", "1.1", "x", 4, "second"},
                     {"foo", "0.9", "x"}},
                    "foo",
                    "x",
                    4,
                    {"Checking for foo (x variant specified).",
                     "Initiallly skipping foo_x86_64_1.0 due to variant mismatch",
                     "Initiallly selecting x variant for foo_x_x86_64_1.0",
                     "Skipping foo_y_x86_64_2.0 of y variant, as foo_x_x86_64_1.0 was in the "
                     "relevant x variant",
                     "Skipping foo_x86_64_3.0 of default variant, as foo_x_x86_64_1.0 was in the "
                     "relevant x variant",
                     "Replacing foo_x_x86_64_1.0 with foo_x_x86_64_1.1 in the x variant, as this "
                     "is newer",
                     "Keeping foo_x_x86_64_1.1 instead of foo_x_x86_64_1.1 in the x variant, "
                     "first is first",
                     "Keeping foo_x_x86_64_1.1 instead of foo_x_x86_64_0.9 in the x variant, as "
                     "this is older"}},
        choice_case{"other_names_are_passed_over_silently",
                    {{"bar", "9.0"}, {"foo", "1.0"}, {"foobar", "5.0"}, {"foo", "1.1"}},
                    "foo",
                    nullptr,
                    3,
                    {kNone, "Initiallly selecting default variant for foo_x86_64_1.0",
                     "Replacing foo_x86_64_1.0 with foo_x86_64_1.1 in the default variant, as "
                     "this is newer"}},
        choice_case{"names_compare_exactly_not_as_wildcards",
                    {{"foo", "1.0"}, {"Foo", "2.0"}},
                    "fo*",
                    nullptr,
                    -1,
                    {"Checking for fo* (no variant specified)."}},
        choice_case{"empty_list", {}, "foo", "x", -1, {"Checking for foo (x variant specified)."}},
        choice_case{"empty_record_variant_is_the_default",
                    {{"foo", "2.0", "x"}, {"foo", "1.0", ""}},
                    "foo",
                    nullptr,
                    1,
                    {kNone, "Initiallly selecting fallback variant x for foo_x_x86_64_2.0",
                     "Default variant found: foo__x86_64_1.0, overriding fallback variant x: "
                     "foo_x_x86_64_2.0"}},
        choice_case{"record_without_version_is_the_oldest",
                    {{"foo", nullptr}, {"foo", "0"}, {"foo", nullptr}},
                    "foo",
                    nullptr,
                    1,
                    {kNone, "Initiallly selecting default variant for foo_x86_64_",
                     "Replacing foo_x86_64_ with foo_x86_64_0 in the default variant, as this is "
                     "newer",
                     "Keeping foo_x86_64_0 instead of foo_x86_64_ in the default variant, as "
                     "this is older"}},
        choice_case{"record_without_name_is_never_a_candidate",
                    {{nullptr, "9.0"}, {"foo", "1.0"}},
                    "foo",
                    nullptr,
                    1,
                    {kNone, "Initiallly selecting default variant for foo_x86_64_1.0"}}),
    [](const testing::TestParamInfo<choice_case> &info) { return std::string(info.param.label); });

// Missing input gives the same -1 as a search without a match, so a caller cannot tell the two
// apart by the result. Each call has just one argument missing, so neither check can hide behind
// the other.
TEST(Findone, NullListAndNullNameChooseNothing) {
    catalogue cat{{"foo", "1.0"}};
    EXPECT_EQ(zum_findone("foo", nullptr, nullptr), -1);
    EXPECT_EQ(zum_findone(nullptr, nullptr, cat.list()), -1);
}

// Digit runs compare as numbers, a run with leading zeros as a fraction: each version of a
// chain is older than the next.
TEST(Findone, VersionOrderIsStrverscmp) {
    // The first chain holds the leading-zero cases, where "010" is older than "09" and both are
    // older than "0". The second shows that a tilde has no special rank: '-' comes before '~' in
    // ASCII, so "2.0~rc1" counts as newer than "2.0-1", unlike in version schemes where a tilde
    // marks something older.
    const std::vector<std::vector<const char *>> chains = {
        {"000", "00", "01", "010", "09", "0", "1", "9", "10"},
        {"1.9", "1.10", "1.10a", "1.10b", "2.0-1", "2.0~rc1"},
    };
    for (const auto &order : chains)
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            // Names the pair in a failure message, as the index alone would not tell which of the
            // two chains it belongs to.
            SCOPED_TRACE(std::string(order[i]) + " < " + order[i + 1]);
            // With the newer version second the answer must move to index 1. If the two compared
            // as equal, the first would be kept and this would fail.
            catalogue up{{"foo", order[i]}, {"foo", order[i + 1]}};
            EXPECT_EQ(zum_findone("foo", nullptr, up.list()), 1);
            // The same pair reversed must stay at index 0. Together the two questions show a
            // strict order, not just that the last or the first record wins.
            catalogue down{{"foo", order[i + 1]}, {"foo", order[i]}};
            EXPECT_EQ(zum_findone("foo", nullptr, down.list()), 0);
        }
}

// The catalogue side: the search, the count, then the choice.
class FindoneZucTest : public testing::Test {
  protected:
    // Five of the six names match "fo*" and four are exactly foo. The foo for i686 has the highest
    // version, 9.0, so a choice made before the architecture check would give the wrong record on
    // x86_64. The bar record is for "any" and serves the machines that have nothing of their own.
    catalogue cat_{{"foo", "1.0"},
                   {"foo", "1.2"},
                   {"foo", "1.1", "x"},
                   {"foobar", "3.0"},
                   {"foo", "9.0", nullptr, ZUM_ARCH_I686},
                   {"bar", "1.0", nullptr, ZUM_ARCH_ANY}};
    // Declared after cat_ because it takes that catalogue's list. Members are destroyed in reverse
    // order, so the scope ends while the records still exist.
    cattest::cache_scope cache_{cat_.list()};
    zum_handle h_ = cattest::machine();
};

// The search returns foo 1.0, 1.2, x 1.1 and the i686 9.0. The last falls to the architecture
// check, and of the rest 1.2 is the newest without a variant.
TEST_F(FindoneZucTest, ReturnsACopyOfTheChosenRecord) {
    zumtest::log_capture log;
    cattest::owned_zui zui(zum_findone_zuc(&h_, "foo", nullptr, nullptr, cattest::connection()));
    ASSERT_NE(zui, nullptr);
    EXPECT_STREQ(zuk_puname(zui.get()), "foo_x86_64_1.2");
    // The result is released by owned_zui at the end of the test, so it must not be the cache's
    // own record, which belongs to cat_.
    EXPECT_NE(zui.get(), cat_[1]);
    EXPECT_STREQ(cat_[1]->version, "1.2") << "the cache stays as it was";
    // The count is 4 and not 3: it is taken before the i686 record is dropped.
    EXPECT_TRUE(log.has("DEBUG", "Number of packages returned for foo: 4"));
    EXPECT_TRUE(log.has("DEBUG", "Package arch i686 doesn't match local arch x86_64, skipping"));
    EXPECT_TRUE(log.has("DEBUG", "zum_findone: Checking for foo (no variant specified)."));
}

// One question to zum_findone_zuc over the shared catalogue. In the three string arguments a null
// stands for no restriction, except that name is given in every case here.
struct zuc_case {
    const char *label;
    const char *name;
    const char *variant;
    const char *version;
    // The value 0 selects a null handle, not a machine with architecture 0; the test makes that
    // translation.
    int arch;         // of the machine; 0: no engine handle
    const char *want; // unique name, or NULL
};

// The version narrows the search itself, so asking for 1.0 gives 1.0 although 1.2 is there, and
// asking for 5.0 leaves nothing to choose from. A machine gets packages of its own architecture or
// of "any"; without a handle only "any" is left, which gives bar but no foo.
TEST_F(FindoneZucTest, VariantVersionAndArchitecture) {
    const std::vector<zuc_case> cases = {
        {"named variant", "foo", "x", nullptr, ZUM_ARCH_X86_64, "foo_x_x86_64_1.1"},
        {"exact version", "foo", nullptr, "1.0", ZUM_ARCH_X86_64, "foo_x86_64_1.0"},
        {"version not in catalogue", "foo", nullptr, "5.0", ZUM_ARCH_X86_64, nullptr},
        {"foreign newest never chosen", "foo", "default", nullptr, ZUM_ARCH_X86_64,
         "foo_x86_64_1.2"},
        {"the other machine gets its own", "foo", nullptr, nullptr, ZUM_ARCH_I686, "foo_i686_9.0"},
        {"any fits every machine", "bar", nullptr, nullptr, ZUM_ARCH_MIPS, "bar_any_1.0"},
        {"without a handle only any", "foo", nullptr, nullptr, 0, nullptr},
        {"without a handle any still fits", "bar", nullptr, nullptr, 0, "bar_any_1.0"},
        {"wildcard finds but chooses nothing", "fo*", nullptr, nullptr, ZUM_ARCH_X86_64, nullptr},
        {"unknown name", "baz", nullptr, nullptr, ZUM_ARCH_X86_64, nullptr},
    };
    for (const zuc_case &c : cases) {
        SCOPED_TRACE(c.label);
        // A handle is made in each round, even for architecture 0, where it goes unused because
        // the call below passes null.
        zum_handle h = cattest::machine(c.arch);
        cattest::owned_zui zui(zum_findone_zuc(c.arch ? &h : nullptr, c.name, c.variant, c.version,
                                               cattest::connection()));
        if (c.want) {
            // Fatal, since the next line reads the record through the pointer.
            ASSERT_NE(zui, nullptr);
            EXPECT_STREQ(zuk_puname(zui.get()), c.want);
        } else {
            EXPECT_EQ(zui, nullptr) << (zui ? zuk_puname(zui.get()) : "");
        }
    }
}

// The name is treated in two ways. The search takes "fo*" as a pattern and finds the four foo
// records and foobar; the choice then compares names exactly, and no record is literally called
// "fo*". Hence a count of 5 and still no result.
TEST_F(FindoneZucTest, WildcardCountsWhatItFound) {
    zumtest::log_capture log;
    EXPECT_EQ(zum_findone_zuc(&h_, "fo*", nullptr, nullptr, cattest::connection()), nullptr);
    EXPECT_TRUE(log.has("DEBUG", "Number of packages returned for fo*: 5"));
    EXPECT_TRUE(log.has("DEBUG", "zum_findone: Checking for fo* (no variant specified)."));
}

// The cache is in place here, but the connection is checked regardless. The failed search counts
// as 0 records, and the caller sees a null result together with the logged error.
TEST_F(FindoneZucTest, WithoutConnectionNothing) {
    zumtest::log_capture log;
    EXPECT_EQ(zum_findone_zuc(&h_, "foo", nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.has("ERROR", "zuc-http: Not connected"));
    EXPECT_TRUE(log.has("DEBUG", "Number of packages returned for foo: 0"));
}

} // namespace
