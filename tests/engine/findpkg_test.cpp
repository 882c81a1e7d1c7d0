// Catalogue searches: the cache walk, the backend call, and the list of what may be
// installed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/zuc.h"
#include "foundation/handles.h"
#include "inventory_fixture.h"
#include "support/log_capture.h"

namespace {

using cattest::cache_scope;
using cattest::catalogue;
using cattest::entry;
using cattest::owned_list;
using cattest::unames;

// Attribute patterns of the usual kind.
zu::unique_ekva patterns(const std::vector<std::pair<const char *, const char *>> &items) {
    // The record is handed to unique_ekva after the last addition. Until then a plain pointer is
    // needed, because ekva_addval takes its address and may change it.
    ekva *rec = ekva_new(8, EKVA_DUPS);
    for (const auto &[key, value] : items) ekva_addval(&rec, key, value, EKVA_APPEND);
    return zu::unique_ekva(rec);
}

std::vector<std::string> debug_with(const zumtest::log_capture &log, const std::string &prefix) {
    std::vector<std::string> out;
    for (const auto &l : log.at("DEBUG"))
        if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text.substr(prefix.size()));
    return out;
}

// Something that is not a list, to see that a result was left alone.
zuk_info **untouched() {
    // Static, so that each call gives the same address to compare with. It differs from null and
    // from any allocated list, which lets a test tell "set to null" from "not set". It is not heap
    // memory and must not reach owned_list, which would free it.
    static zuk_info *marker[1];
    return marker;
}

// A stand-in backend module: remembers what it was asked, answers with two records.
struct backend_call {
    // The defaults describe a module that has not been called. backend_scope resets the record to
    // them, so calls counts from the start of a scope.
    int calls = 0;
    void *conn = nullptr;
    std::string name, variant, version;
    int five = 0;
    ekva *attrs = nullptr;
};
// At namespace level because the hook is a plain function pointer and has no place for state of
// its own.
backend_call last_call;

int fake_findpkg(void *conn, const char *name, const char *variant, const char *version, int five,
                 ekva *attrs, zuk_info ***result) {
    ++last_call.calls;
    last_call.conn = conn;
    // A std::string cannot be made from a null pointer, so a missing argument is recorded as the
    // text "(null)".
    last_call.name = name ? name : "(null)";
    last_call.variant = variant ? variant : "(null)";
    last_call.version = version ? version : "(null)";
    last_call.five = five;
    // Kept for comparing the address, not for reading: the attributes belong to the caller and may
    // be gone by the time the test looks.
    last_call.attrs = attrs;
    // Two records and a terminator. calloc zeroes the third slot, which is what ends the list.
    auto **list = static_cast<zuk_info **>(std::calloc(3, sizeof(zuk_info *)));
    list[0] = cattest::make_entry({"remote", "1.0"});
    list[1] = cattest::make_entry({"remote", "2.0"});
    *result = list;
    // The count must agree with the list, since zum_findpkg passes both on to the test.
    return 2;
}

class backend_scope {
  public:
    // saved_ takes the old hook in the initializer list, before the body replaces it. Passing
    // nullptr stands for a program with no module loaded.
    explicit backend_scope(zuc_findpkg_fn fn) : saved_(zum_zuc_findpkg) {
        zum_zuc_findpkg = fn;
        last_call = {};
    }
    ~backend_scope() { zum_zuc_findpkg = saved_; }
    backend_scope(const backend_scope &) = delete;
    backend_scope &operator=(const backend_scope &) = delete;

  private:
    zuc_findpkg_fn saved_;
};

// ---------------------------------------------------------------------------------------
// zum_findpkg

class FindpkgCacheTest : public testing::Test {
  protected:
    // The names are mixed on purpose. The vim records stand at positions 0, 2 and 5 with versions
    // 9.0, 9.1 and 8.0, so a result in that order shows a sort by name alone that keeps catalogue
    // order among equals. Only the first record has a description.
    catalogue cat_{{"vim", "9.0", nullptr, 4, nullptr, "Vi IMproved, a text editor"},
                   {"bash", "5.1"},
                   {"vim", "9.1", "gtk"},
                   {"Vim", "1.0"},
                   {"bash", "5.2"},
                   {"vim", "8.0"},
                   {"libfoo", "1.0"},
                   {"libfoo-dev", "1.0"}};
    cache_scope cache_{cat_.list()};
};

struct search_case {
    const char *label;
    const char *name;
    const char *variant;
    const char *version;
    // Key and pattern pairs. An empty vector is passed on as a null pointer, not as an empty
    // record.
    std::vector<std::pair<const char *, const char *>> attrs; // empty: none
    std::vector<std::string> want;
};

// Searches over the cache of FindpkgCacheTest, and what each finds.
std::vector<search_case> cache_searches() {
    // The lists in want are in the order the search must return. Capitals sort first, so Vim
    // precedes bash. Names are matched as patterns over their full length, which is why "vi" finds
    // nothing and "v\im" finds vim, while versions are compared literally. In the last case the
    // name is emacs and yet vim is found: once attribute patterns are given, they decide and the
    // name does not.
    return {
        {"all",
         nullptr,
         nullptr,
         nullptr,
         {},
         {"Vim_x86_64_1.0", "bash_x86_64_5.1", "bash_x86_64_5.2", "libfoo_x86_64_1.0",
          "libfoo-dev_x86_64_1.0", "vim_x86_64_9.0", "vim_gtk_x86_64_9.1", "vim_x86_64_8.0"}},
        {"exact name",
         "vim",
         nullptr,
         nullptr,
         {},
         {"vim_x86_64_9.0", "vim_gtk_x86_64_9.1", "vim_x86_64_8.0"}},
        {"default variant", "vim", "default", nullptr, {}, {"vim_x86_64_9.0", "vim_x86_64_8.0"}},
        {"empty variant", "vim", "", nullptr, {}, {"vim_x86_64_9.0", "vim_x86_64_8.0"}},
        {"named variant", "vim", "gtk", nullptr, {}, {"vim_gtk_x86_64_9.1"}},
        {"exact version", "vim", nullptr, "8.0", {}, {"vim_x86_64_8.0"}},
        {"version is not a pattern", "vim", nullptr, "8.*", {}, {}},
        {"wildcard", "lib*", nullptr, nullptr, {}, {"libfoo_x86_64_1.0", "libfoo-dev_x86_64_1.0"}},
        {"bracket",
         "[Vv]im",
         "default",
         nullptr,
         {},
         {"Vim_x86_64_1.0", "vim_x86_64_9.0", "vim_x86_64_8.0"}},
        {"escaped letter", "v\\im", "gtk", nullptr, {}, {"vim_gtk_x86_64_9.1"}},
        {"prefix is no match", "vi", nullptr, nullptr, {}, {}},
        {"name case counts", "VIM", nullptr, nullptr, {}, {}},
        {"description filter",
         "emacs",
         nullptr,
         nullptr,
         {{"ezukDescription", "*editor*"}},
         {"vim_x86_64_9.0"}},
    };
}

// The count and the unique names found, after checking that the result was set.
std::pair<int, std::vector<std::string>> search(const search_case &c) {
    zu::unique_ekva attrs;
    if (!c.attrs.empty()) attrs = patterns(c.attrs);
    // Starting from the marker shows whether the function wrote to raw at all.
    zuk_info **raw = untouched();
    const int n =
        zum_findpkg(cattest::connection(), c.name, c.variant, c.version, 5, attrs.get(), &raw);
    EXPECT_NE(raw, untouched()) << "the result is always set";
    // If raw was not written, the marker is replaced by null here, so that owned_list does not
    // free a static array.
    owned_list found(raw == untouched() ? nullptr : raw);
    if (n == 0) {
        EXPECT_EQ(found, nullptr);
    }
    return {n, unames(found.get())};
}

// Count and names are compared as one pair, so a wrong count fails even where the list is right.
TEST_F(FindpkgCacheTest, MatchesAndSortsByNameKeepingCatalogueOrder) {
    for (const search_case &c : cache_searches()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(search(c), std::make_pair(static_cast<int>(c.want.size()), c.want));
    }
}

// Drops whatever index a test made, however it ends.
struct index_scope {
    // A test that stops at a fatal assertion would otherwise leave the index behind for the tests
    // after it.
    ~index_scope() { zum_cache_unindex(nullptr); }
};

// Runs the same table as the walk, wildcards and attribute filters included, so the two ways must
// agree on the order of the records as well as on the selection.
TEST_F(FindpkgCacheTest, IndexedCacheAnswersAsTheWalk) {
    index_scope scope;
    ASSERT_EQ(zum_cache_index(cat_.list()), 0);
    for (const search_case &c : cache_searches()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(search(c), std::make_pair(static_cast<int>(c.want.size()), c.want));
    }
}

TEST(FindpkgIndex, ServesOnlyItsCacheUntilDropped) {
    index_scope scope;
    catalogue cat;
    // Room for the later additions, so that the list does not move. The index is tied to the list
    // it was made for, and a new address would make the test say nothing about it.
    cat.reserve(4);
    cat.add({"foo", "1.0"});
    cat.add({"bar", "1.0"});
    cache_scope cache(cat.list());
    ASSERT_EQ(zum_cache_index(cat.list()), 0);
    // A record added behind the index's back is not seen: the index, not a walk, answered.
    zuk_info **before = cat.list();
    cat.add({"foo", "2.0"});
    // Confirms that the list stayed where it was; without this the next results could come from a
    // walk over an unindexed list.
    ASSERT_EQ(cat.list(), before);
    // The wanted names stay empty in these two, because search() does not look at them.
    const search_case foo{"foo", "foo", nullptr, nullptr, {}, {}};
    const search_case fo_{"fo?", "fo?", nullptr, nullptr, {}, {}};
    const std::vector<std::string> one = {"foo_x86_64_1.0"};
    const std::vector<std::string> both = {"foo_x86_64_1.0", "foo_x86_64_2.0"};
    EXPECT_EQ(search(foo), std::make_pair(1, one));
    EXPECT_EQ(search(fo_), std::make_pair(2, both)) << "a wildcard walks";
    {
        catalogue other{{"foo", "3.0"}};
        cache_scope other_cache(other.list());
        // With another cache current, the index of the first must not be used: the answer is 3.0
        // from the other catalogue, not 1.0.
        EXPECT_EQ(search(foo).second, std::vector<std::string>{"foo_x86_64_3.0"});
    }
    // Makes the first catalogue the current cache again after the inner scope has ended, as the
    // checks below depend on it.
    zuc_cache = cat.list();
    // The temporary catalogue lives until the end of this statement, long enough for the call. Its
    // list has no index, so nothing should be dropped.
    zum_cache_unindex(cattest::catalogue{{"x", "1"}}.list());
    EXPECT_EQ(search(foo), std::make_pair(1, one)) << "another cache's unindex keeps it";
    zum_cache_unindex(cat.list());
    // Now both records appear, since without the index the cache is walked and the record added
    // late is seen.
    EXPECT_EQ(search(foo), std::make_pair(2, both));
    EXPECT_EQ(zum_cache_index(nullptr), -1);
}

TEST_F(FindpkgCacheTest, LogsTheSearchTheSortAndTheCount) {
    {
        zumtest::log_capture log;
        zuk_info **raw = nullptr;
        EXPECT_EQ(zum_findpkg(cattest::connection(), "vim", "gtk", nullptr, 5, nullptr, &raw), 1);
        owned_list found(raw);
        EXPECT_EQ(debug_with(log, "zum_findpkg: "),
                  (std::vector<std::string>{"Searching the catalogue cache for vim, variant gtk",
                                            "1 packages found"}));
        // Checked through the timing message, of which just the fixed beginning is compared
        // because the duration varies.
        EXPECT_TRUE(debug_with(log, "zum_zui_list_sort(): bsort took ").empty())
            << "one record needs no sort";
    }
    zumtest::log_capture log;
    zuk_info **raw = nullptr;
    // A null name means all eight records, and the log shows it as "(null)". With more than one
    // record, exactly one sort is logged.
    EXPECT_EQ(zum_findpkg(cattest::connection(), nullptr, nullptr, nullptr, 5, nullptr, &raw), 8);
    owned_list found(raw);
    EXPECT_EQ(
        debug_with(log, "zum_findpkg: "),
        (std::vector<std::string>{"Searching the catalogue cache for (null)", "8 packages found"}));
    EXPECT_EQ(debug_with(log, "zum_zui_list_sort(): bsort took ").size(), 1u);
}

TEST_F(FindpkgCacheTest, ResultsAreCopiesAndTheModuleIsNotAsked) {
    backend_scope backend(fake_findpkg);
    zuk_info **raw = nullptr;
    ASSERT_EQ(zum_findpkg(cattest::connection(), "bash", nullptr, nullptr, 5, nullptr, &raw), 2);
    owned_list found(raw);
    EXPECT_EQ(last_call.calls, 0);
    EXPECT_NE(found.get()[0], cat_[1]);
    // The strings are copied as well as the record; a shared name would be freed twice.
    EXPECT_NE(found.get()[0]->name, cat_[1]->name);
    // The result is freed first and the cache read afterwards, which would touch freed memory if
    // the two shared the name.
    found.reset();
    EXPECT_STREQ(cat_[1]->name, "bash");
    // Without a place for the list the count is still given.
    EXPECT_EQ(zum_findpkg(cattest::connection(), "bash", nullptr, nullptr, 5, nullptr, nullptr), 2);
}

// The cache holds a matching record, so the empty answer comes from the missing connection. Here
// the result is set to null; it is not left alone.
TEST(Findpkg, WithoutConnectionNothingAndAnError) {
    catalogue cat{{"foo", "1.0"}};
    cache_scope cache(cat.list());
    zumtest::log_capture log;
    zuk_info **raw = untouched();
    EXPECT_EQ(zum_findpkg(nullptr, "foo", nullptr, nullptr, 5, nullptr, &raw), 0);
    EXPECT_EQ(raw, nullptr);
    EXPECT_TRUE(log.has("ERROR", "zuc-http: Not connected"));
}

TEST(Findpkg, WithoutCacheTheModuleGetsTheSevenArguments) {
    backend_scope backend(fake_findpkg);
    zu::unique_ekva attrs = patterns({{"ezukDescription", "*"}});
    zuk_info **raw = nullptr;
    EXPECT_EQ(zum_findpkg(cattest::connection(), "rem*", "x", "2.0", 5, attrs.get(), &raw), 2);
    owned_list found(raw);
    EXPECT_EQ(last_call.calls, 1);
    EXPECT_EQ(last_call.conn, cattest::connection());
    EXPECT_EQ(last_call.name, "rem*");
    EXPECT_EQ(last_call.variant, "x");
    EXPECT_EQ(last_call.version, "2.0");
    EXPECT_EQ(last_call.five, 5);
    EXPECT_EQ(last_call.attrs, attrs.get());
    EXPECT_EQ(unames(found.get()),
              (std::vector<std::string>{"remote_x86_64_1.0", "remote_x86_64_2.0"}));
}

// A connection alone is not enough: with neither a cache nor a module there is nothing to ask, and
// the answer is 0, a null list and an error in the log.
TEST(Findpkg, WithoutCacheOrModuleNothingAndAnError) {
    backend_scope backend(nullptr);
    zumtest::log_capture log;
    zuk_info **raw = untouched();
    EXPECT_EQ(zum_findpkg(cattest::connection(), "foo", nullptr, nullptr, 5, nullptr, &raw), 0);
    EXPECT_EQ(raw, nullptr);
    EXPECT_TRUE(log.has("ERROR", "zum_findpkg: No catalogue backend loaded"));
}

// ---------------------------------------------------------------------------------------
// zum_findpkg_new

class FindpkgNewTest : public testing::Test {
  protected:
    // One installed package, bash, is enough to show what is left out. The larger tests add more
    // to inv_ after the handle has been opened.
    void SetUp() override {
        inv_.add({"bash", "bash"});
        h_ = inv_.open();
        // A fatal failure in SetUp keeps googletest from running the test body, which uses the
        // handle without checking it.
        ASSERT_NE(h_, nullptr);
    }
    // The new packages of the cache for name and variant, with their count.
    std::pair<int, std::vector<std::string>> find_new(zuk_info **cache, int newest,
                                                      const char *name = nullptr,
                                                      const char *variant = nullptr) {
        // The cache is in place for this one call and ends with it, so a test can ask about
        // several catalogues in turn.
        cache_scope cache_in(cache);
        zuk_info **raw = untouched();
        const int n =
            zum_findpkg_new(h_.get(), cattest::connection(), name, variant, nullptr, newest, &raw);
        // The word "untouched" stands for a result that was not written, to tell it from one that
        // was set and holds no packages. It also keeps the marker out of owned_list.
        if (raw == untouched()) return {n, {"untouched"}};
        owned_list found(raw);
        return {n, unames(found.get())};
    }

    // Declared before h_, so the handle is closed before the inventory it was opened on goes away.
    zumtest::inventory inv_;
    zumtest::owned_handle h_;
};

// Installed goes by name alone: bash 9.0 is skipped without a look at its version. Variants are
// judged separately, so foo x 1.5 is offered next to foo 2.0.
TEST_F(FindpkgNewTest, NewestOfEachVariantAndNothingInstalled) {
    catalogue cat{{"foo", "1.0"}, {"foo", "2.0"}, {"foo", "1.5", "x"}, {"bash", "9.0"}};
    zumtest::log_capture log;
    EXPECT_EQ(find_new(cat.list(), 1), (std::pair<int, std::vector<std::string>>{
                                           2, {"foo_x86_64_2.0", "foo_x_x86_64_1.5"}}));
    EXPECT_EQ(debug_with(log, "zum_findpkg_new: "),
              (std::vector<std::string>{"Skipping bash_x86_64_9.0, it is installed",
                                        "Skipping foo_x86_64_1.0, older than the newest version",
                                        "Adding foo_x86_64_2.0", "Adding foo_x_x86_64_1.5"}));
    // Each record not installed asks zum_findone for its own name and variant.
    EXPECT_EQ(
        debug_with(log, "zum_findone: Checking for "),
        (std::vector<std::string>{"foo (no variant specified).", "foo (no variant specified).",
                                  "foo (x variant specified)."}));
}

// With newest set to 0 no versions are compared, so zum_findone is not asked. Four messages
// remain, one for each record: bash skipped and three added.
TEST_F(FindpkgNewTest, WithoutNewestOnlyEveryRecordNotInstalled) {
    catalogue cat{{"foo", "1.0"}, {"foo", "2.0"}, {"foo", "1.5", "x"}, {"bash", "9.0"}};
    zumtest::log_capture log;
    EXPECT_EQ(find_new(cat.list(), 0),
              (std::pair<int, std::vector<std::string>>{
                  3, {"foo_x86_64_1.0", "foo_x86_64_2.0", "foo_x_x86_64_1.5"}}));
    EXPECT_TRUE(debug_with(log, "zum_findone: ").empty());
    EXPECT_EQ(debug_with(log, "zum_findpkg_new: ").size(), 4u);
}

TEST_F(FindpkgNewTest, SearchArgumentsNarrowTheList) {
    catalogue cat{{"foo", "1.0"},      {"foo", "2.0"},  {"foo", "1.5", "x"},
                  {"foo", "1.7", "x"}, {"food", "1.0"}, {"bar", "1.0"}};
    EXPECT_EQ(find_new(cat.list(), 1, "foo", "x"),
              (std::pair<int, std::vector<std::string>>{1, {"foo_x_x86_64_1.7"}}));
    EXPECT_EQ(find_new(cat.list(), 1, "foo*", "default"),
              (std::pair<int, std::vector<std::string>>{2, {"foo_x86_64_2.0", "food_x86_64_1.0"}}));
}

// A caller has to set its pointer before the call, because a search without a match returns 0 and
// does not write to it. When records are found but all are installed, the count is also 0, but the
// result is written.
TEST_F(FindpkgNewTest, NothingFoundLeavesTheResultAlone) {
    catalogue cat{{"foo", "1.0"}};
    EXPECT_EQ(find_new(cat.list(), 1, "nothing"),
              (std::pair<int, std::vector<std::string>>{0, {"untouched"}}));
    // Found, but all installed: an empty list.
    catalogue installed{{"bash", "1.0"}, {"bash", "2.0"}};
    EXPECT_EQ(find_new(installed.list(), 1), (std::pair<int, std::vector<std::string>>{0, {}}));
}

TEST_F(FindpkgNewTest, ForeignArchitecturesNeverShowNorHideOthers) {
    catalogue cat{{"foo", "3.0", nullptr, ZUM_ARCH_I686},
                  {"foo", "2.0"},
                  {"foo", "2.5", nullptr, ZUM_ARCH_ANY},
                  {"bar", "1.0", nullptr, ZUM_ARCH_MIPS},
                  {"baz", "1.0", nullptr, ZUM_ARCH_UNKNOWN}};
    zumtest::log_capture log;
    EXPECT_EQ(find_new(cat.list(), 1),
              (std::pair<int, std::vector<std::string>>{1, {"foo_any_2.5"}}));
    EXPECT_TRUE(log.has("DEBUG", "Package arch i686 doesn't match local arch x86_64, skipping"));
    EXPECT_TRUE(log.has("DEBUG", "Package arch mips doesn't match local arch x86_64, skipping"));
    EXPECT_TRUE(log.has("DEBUG", "Package arch (null) doesn't match local arch x86_64, skipping"));
    EXPECT_EQ(find_new(cat.list(), 0),
              (std::pair<int, std::vector<std::string>>{2, {"foo_x86_64_2.0", "foo_any_2.5"}}));
}

// Take bar: the record with variant "default" asks for that variant and gets 0.5 as the answer,
// which is not itself, so it is not offered. The record 0.5 asks without a variant, overrides the
// other as a mere fallback, and is offered.
TEST_F(FindpkgNewTest, RecordsWithMissingFields) {
    catalogue cat{{nullptr, "1.0"},
                  {"foo", nullptr},
                  {"foo", "0.1"},
                  {"bar", "1.0", "default"},
                  {"bar", "0.5"}};
    zumtest::log_capture log;
    // A record without a version is older than any other; one without a name is never
    // offered; the variant called "default" is not the default variant, and asking for it
    // by that name asks for the default variant.
    EXPECT_EQ(find_new(cat.list(), 1),
              (std::pair<int, std::vector<std::string>>{2, {"bar_x86_64_0.5", "foo_x86_64_0.1"}}));
    EXPECT_TRUE(log.has("DEBUG", "zum_findpkg_new: Skipping _x86_64_1.0, it has no name"));
    EXPECT_TRUE(log.has("DEBUG", "zum_findone: Checking for bar (default variant specified)."));
}

// A catalogue of every kind of tie and variant, shuffled: the list must be exactly what
// asking zum_findone once per record gives, with the same messages.
TEST_F(FindpkgNewTest, SameChoicesAndMessagesAsOneQuestionPerRecord) {
    const char *variants[] = {nullptr, "", "x", "y", "default"};
    // "1.0" is listed twice to make ties more frequent, and the forms with leading zeros bring in
    // the fractional comparison.
    const char *versions[] = {"1", "1.0", "1.01", "1.10", "1.9", "2", "01", "1.0"};
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        // A linear congruential generator with a fixed seed gives the same catalogue in every run.
        // Unsigned overflow wraps, as intended, and the shift discards the lowest bits, which
        // repeat after a few steps: next(8) on the raw value would cycle every 8 calls.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<entry> entries;
    std::vector<std::string> names, creators;
    names.reserve(300);
    // A name gets at most 8 records, since 1 + next(8) lies between 1 and 8, so this is never
    // outgrown. Growing would move the strings and leave the pointers in entries dangling.
    creators.reserve(300 * 8); // the entries point into it
    for (int k = 0; k < 300; ++k) names.push_back("pkg" + std::to_string(k));
    for (int k = 0; k < 300; ++k) {
        const std::uint32_t count = 1 + next(8);
        for (std::uint32_t r = 0; r < count; ++r) {
            // A unique creator for each record tells apart those that agree in name, variant and
            // version, so that a tie broken the wrong way is noticed.
            creators.push_back("c" + std::to_string(creators.size()));
            entries.push_back({names[k].c_str(), versions[next(8)], variants[next(5)],
                               ZUM_ARCH_X86_64, creators.back().c_str()});
        }
    }
    // A shuffle from the back: next(i) is between 0 and i - 1, so the last open place is swapped
    // with itself or an earlier one.
    for (std::size_t i = entries.size(); i > 1; --i) std::swap(entries[i - 1], entries[next(i)]);
    for (int k = 0; k < 300; k += 15) inv_.add({names[k], names[k]});
    catalogue cat;
    for (const entry &e : entries) cat.add(e);
    cache_scope cache(cat.list());

    auto identity = [](zuk_info *const *list) {
        std::vector<std::string> out;
        for (std::size_t i = 0; list && list[i]; ++i)
            out.push_back(std::string(zuk_puname(list[i])) + "/" + list[i]->creator);
        return out;
    };

    // The list as the definition reads, one zum_findone per record.
    std::vector<std::string> want, want_messages;
    {
        zuk_info **raw = nullptr;
        // Sorted as in zum_findpkg_new, which matters because the first of equal records wins and
        // the messages follow the list.
        zum_findpkg(cattest::connection(), nullptr, nullptr, nullptr, 5, nullptr, &raw);
        owned_list found(raw);
        zu::unique_arr inst(zum_list_arr(h_.get(), 0));
        zumtest::log_capture log;
        for (int i = 0; raw[i]; ++i) {
            if (in_array(inst.get(), raw[i]->name)) continue;
            // An empty variant is asked for as null, not as "default": the first admits a fallback
            // and the second does not, so the messages would differ.
            const char *v = raw[i]->variant && *raw[i]->variant ? raw[i]->variant : nullptr;
            // A record belongs in the list if the answer to its own question is the record itself,
            // compared by position.
            if (zum_findone(raw[i]->name, v, raw) == i)
                want.push_back(std::string(zuk_puname(raw[i])) + "/" + raw[i]->creator);
        }
        want_messages = debug_with(log, "zum_findone: ");
    }
    // Guards against a comparison of two nearly empty lists, which would pass without showing
    // much.
    ASSERT_GT(want.size(), 200u);

    {
        zumtest::log_capture log;
        zuk_info **raw = nullptr;
        const int n =
            zum_findpkg_new(h_.get(), cattest::connection(), nullptr, nullptr, nullptr, 1, &raw);
        owned_list found(raw);
        EXPECT_EQ(n, static_cast<int>(want.size()));
        EXPECT_EQ(identity(found.get()), want);
        EXPECT_EQ(debug_with(log, "zum_findone: "), want_messages);
    }
    // No one reads debug messages: the same list.
    zuk_info **raw = nullptr;
    const int n =
        zum_findpkg_new(h_.get(), cattest::connection(), nullptr, nullptr, nullptr, 1, &raw);
    owned_list found(raw);
    EXPECT_EQ(n, static_cast<int>(want.size()));
    EXPECT_EQ(identity(found.get()), want);
}

// A distribution-sized catalogue: 10,000 names with five records each, in rounds that mix
// the names, some installed, some with a newest record for another machine, some without a
// default variant.
TEST_F(FindpkgNewTest, LargeCatalogue) {
    constexpr int kNames = 10000;
    std::vector<std::string> names;
    names.reserve(kNames);
    for (int k = 0; k < kNames; ++k) {
        char buf[16];
        // Five digits with leading zeros, so that sorting by name is sorting by number and the
        // expected list can be built by counting up.
        std::snprintf(buf, sizeof buf, "pkg%05d", k);
        names.emplace_back(buf);
    }
    for (int k = 0; k < kNames; k += 50) inv_.add({names[k], names[k]});

    // Round r holds record r of every name, names in a different order each round.
    struct shape {
        const char *version;
        bool variant; // gtk
    };
    // Version 1.10 is in rounds 2 and 4 to make a tie, and for gtk 0.10 must beat 0.9, which a
    // comparison of plain text would get wrong.
    const shape rounds[] = {
        {"1.9", false}, {"0.10", true}, {"1.10", false}, {"0.9", true}, {"1.10", false}};
    const char *tags[] = {"r0", "r1", "r2", "r3", "r4"};
    catalogue cat;
    for (int r = 0; r < 5; ++r)
        for (int j = 0; j < kNames; ++j) {
            // 7919 shares no factor with 10000, so j runs through every name once per round, and r
            // shifts the start: round 0 begins 0, 7919, 5838 and round 1 begins with 4729. The
            // largest value is about 80 million and fits an int.
            const int k = (j * 7919 + r * 104729) % kNames;
            // Names ending in 7 get x wherever the round is not a gtk one, which leaves them
            // without any default record.
            const char *variant = rounds[r].variant ? "gtk" : (k % 10 == 7 ? "x" : nullptr);
            // For names ending in 5 the first 1.10 belongs to another machine, so the equal record
            // of round 4 has to be taken.
            const int arch = (k % 10 == 5 && r == 2) ? ZUM_ARCH_I686 : ZUM_ARCH_X86_64;
            cat.add({names[static_cast<std::size_t>(k)].c_str(), rounds[r].version, variant, arch,
                     tags[r]});
        }
    ASSERT_EQ(cat.size(), 50000u);

    // Per name: gtk 0.10 (r1), then the newest other record, the first of equal ones (r2),
    // or r4 when r2 is for another machine.
    std::vector<std::string> want;
    for (int k = 0; k < kNames; ++k) {
        if (k % 50 == 0) continue;
        const std::string &n = names[static_cast<std::size_t>(k)];
        // gtk comes first for every name because its record is from round 1, while the other
        // choice is from round 2 or 4, and the sort keeps catalogue order within a name.
        want.push_back(n + "_gtk_x86_64_0.10/r1");
        if (k % 10 == 7)
            want.push_back(n + "_x_x86_64_1.10/r2");
        else
            want.push_back(n + "_x86_64_1.10/" + std::string(k % 10 == 5 ? "r4" : "r2"));
    }

    cache_scope cache(cat.list());
    zuk_info **raw = nullptr;
    const int count =
        zum_findpkg_new(h_.get(), cattest::connection(), nullptr, nullptr, nullptr, 1, &raw);
    owned_list found(raw);
    // Fatal, because the loop below reads as many records as count says.
    ASSERT_EQ(count, static_cast<int>(want.size()));
    std::vector<std::string> got;
    for (int i = 0; i < count; ++i)
        got.push_back(std::string(zuk_puname(raw[i])) + "/" + raw[i]->creator);
    EXPECT_EQ(got, want);

    // Single choices over the same cache.
    for (int k = 1; k < kNames; k += 997) {
        // Eleven names spread over the catalogue, from 1 to 9971 in steps of 997.
        SCOPED_TRACE(names[static_cast<std::size_t>(k)]);
        cattest::owned_zui one(zum_findone_zuc(h_.get(), names[static_cast<std::size_t>(k)].c_str(),
                                               "gtk", nullptr, cattest::connection()));
        ASSERT_NE(one, nullptr);
        EXPECT_STREQ(one->version, "0.10");
        EXPECT_STREQ(one->creator, "r1");
    }

    // With the cache indexed, each name asked once for each of its variants: the same
    // records as the list of new packages holds.
    index_scope scope;
    ASSERT_EQ(zum_cache_index(cat.list()), 0);
    std::vector<std::string> chosen;
    for (int k = 0; k < kNames; ++k) {
        if (k % 50 == 0) continue;
        const char *name = names[static_cast<std::size_t>(k)].c_str();
        // In the order of the expected list. For names with a default record the null variant
        // gives that record, as it overrides the gtk fallback.
        for (const char *v : {"gtk", k % 10 == 7 ? "x" : nullptr}) {
            cattest::owned_zui one(
                zum_findone_zuc(h_.get(), name, v, nullptr, cattest::connection()));
            // A missing answer is recorded as "none", so that the later entries keep their places
            // and the comparison points to the right name.
            chosen.push_back(one ? std::string(zuk_puname(one.get())) + "/" + one->creator
                                 : "none");
        }
    }
    EXPECT_EQ(chosen, want);
}

} // namespace
