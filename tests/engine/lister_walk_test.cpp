// The walks behind the engine's lists, as a front-end building its own list sees them: the
// verdict of every record, the records it may keep, where the walk stops, and the one
// description filter.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "foundation/handles.h"
#include "inventory_fixture.h"
#include "support/log_capture.h"

namespace {

using cattest::cache_scope;
using cattest::catalogue;

// What a receiver of zum_findpkg_new_walk heard.
struct heard {
    std::vector<int> counts;
    std::vector<std::string> records; // "uname verdict [chosen's version]"
    // Compared with the size of records after the push, so 2 keeps two records and answers 0 on
    // the second.
    std::size_t stop_after = 0;       // 0: never stop

    static const char *word(zum_new_verdict v) {
        switch (v) {
        case ZUM_NEW_OFFERED:
            return "offered";
        case ZUM_NEW_FOREIGN:
            return "foreign";
        case ZUM_NEW_NAMELESS:
            return "nameless";
        case ZUM_NEW_INSTALLED:
            return "installed";
        case ZUM_NEW_OLDER:
            return "older";
        }
        // Reached only by a value outside the five verdicts; the odd word then shows up in the
        // failed comparison.
        return "?";
    }
    // Calls are collected in a vector, so a test can tell no call from a call with 0, and one call
    // from two.
    static void found(int count, void *data) {
        static_cast<heard *>(data)->counts.push_back(count);
    }
    // The record is noted before the answer is worked out, so the one that stops the walk is still
    // in records. A nonzero answer asks for the next record, 0 ends the walk.
    static int record(const zuk_info *zui, zum_new_verdict v, const zuk_info *chosen, void *data) {
        auto &self = *static_cast<heard *>(data);
        std::string line = std::string(zuk_puname(zui)) + " " + word(v);
        if (chosen) line += std::string(" ") + (chosen->version ? chosen->version : "(null)");
        self.records.push_back(line);
        return self.stop_after == 0 || self.records.size() < self.stop_after;
    }
};

class FindpkgNewWalk : public testing::Test {
  protected:
    void SetUp() override {
        // The one installed package; a catalogue record of the same name gets the installed
        // verdict.
        inv_.add({"tool", "tool"});
        h_ = inv_.open();
        // A fatal failure here keeps the test body from running with a null handle.
        ASSERT_NE(h_, nullptr);
    }
    std::pair<int, heard> walk(zuk_info **cache, int newest, std::size_t stop_after = 0,
                               bool with_found = true) {
        // The walk is not passed the list; it finds it through this scope, which must therefore
        // outlive the call.
        cache_scope in(cache);
        heard h;
        h.stop_after = stop_after;
        // The receiver points at the local h, which is safe to copy out afterwards because the
        // callbacks run during the call.
        const zum_new_receiver to{with_found ? heard::found : nullptr, heard::record, &h};
        const int n = zum_findpkg_new_walk(h_.get(), cattest::connection(), nullptr, nullptr,
                                           nullptr, newest, &to);
        return {n, h};
    }
    // Declared before the handle so that it is destroyed after it: the handle closes while its
    // inventory still exists.
    zumtest::inventory inv_;
    zumtest::owned_handle h_;
};

TEST_F(FindpkgNewWalk, EveryRecordWithItsVerdictInSearchOrder) {
    // A newer foreign build neither shows nor hides the native one.
    catalogue cat{{"app", "1.0"},   {"app", "2.0", nullptr, ZUM_ARCH_I686},
                  {"app", "0.9"},   {"far", "1.0", nullptr, ZUM_ARCH_MIPS},
                  {nullptr, "1.0"}, {"tool", "3.0"}};
    struct walk_case {
        int newest;
        std::vector<std::string> records;
    };
    // The nameless record is fifth in the catalogue but comes first in the walk. With newest set,
    // app 0.9 loses to 1.0, not to the higher 2.0, which is foreign. With newest 0 it is offered
    // too; the other verdicts do not change.
    const std::vector<walk_case> cases = {
        {1,
         {"_x86_64_1.0 nameless", "app_x86_64_1.0 offered", "app_i686_2.0 foreign",
          "app_x86_64_0.9 older 1.0", "far_mips_1.0 foreign", "tool_x86_64_3.0 installed"}},
        {0,
         {"_x86_64_1.0 nameless", "app_x86_64_1.0 offered", "app_i686_2.0 foreign",
          "app_x86_64_0.9 offered", "far_mips_1.0 foreign", "tool_x86_64_3.0 installed"}},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.newest);
        // A fresh capture per case, so the first walk's message cannot satisfy the second case.
        zumtest::log_capture log;
        auto [n, h] = walk(cat.list(), c.newest);
        EXPECT_EQ(n, 6);
        EXPECT_EQ(h.counts, std::vector<int>{6});
        EXPECT_EQ(h.records, c.records);
        EXPECT_TRUE(
            log.has("DEBUG", "Package arch i686 doesn't match local arch x86_64, skipping"));
    }
}

TEST_F(FindpkgNewWalk, TheReceiverStopsTheWalkAndMayGoWithoutACount) {
    catalogue cat{{"a", "1.0"}, {"b", "1.0"}, {"c", "1.0"}};
    auto [n, h] = walk(cat.list(), 1, 2, false);
    // The result is the number found, not the number handed over: three match, though the receiver
    // stopped after two.
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(h.counts.empty());
    EXPECT_EQ(h.records,
              (std::vector<std::string>{"a_x86_64_1.0 offered", "b_x86_64_1.0 offered"}));
}

TEST_F(FindpkgNewWalk, NothingFoundIsNothingHeard) {
    catalogue empty;
    auto [n, h] = walk(empty.list(), 1);
    EXPECT_EQ(n, 0);
    // With no records the count callback is not called at all, not even with 0.
    EXPECT_TRUE(h.counts.empty());
    EXPECT_TRUE(h.records.empty());
    // Both callbacks may be null: the walk still returns its count. A null receiver, further down,
    // gives 0 although the same single record is in scope.
    const zum_new_receiver none{nullptr, nullptr, nullptr};
    catalogue one{{"a", "1.0"}};
    cache_scope in(one.list());
    EXPECT_EQ(
        zum_findpkg_new_walk(h_.get(), cattest::connection(), nullptr, nullptr, nullptr, 1, &none),
        1);
    EXPECT_EQ(zum_findpkg_new_walk(h_.get(), cattest::connection(), nullptr, nullptr, nullptr, 1,
                                   nullptr),
              0);
}

// What a taker of zum_list_zui_walk kept, in the order it got them.
struct kept {
    std::vector<std::string> names;
    std::size_t room = 100;
    static int take(zuk_info *zui, void *data) {
        auto &self = *static_cast<kept *>(data);
        // The taker owns the record from here on, so it is released on the refusing path as well
        // as after its name is copied.
        zu::unique_zui owned(zui);
        // Answering 0 both stops the walk and leaves this record out of its count.
        if (self.names.size() >= self.room) return 0;
        self.names.emplace_back(owned->name);
        return 1;
    }
};

class InstalledWalk : public testing::Test {
  protected:
    void SetUp() override {
        inv_.add({.dir = "vim", .name = "vim", .description = "a text editor"});
        inv_.add({.dir = "bash", .name = "bash", .description = "The GNU shell"});
        inv_.add({.dir = "ed", .name = "ed", .description = "line editor"});
        h_ = inv_.open();
        ASSERT_NE(h_, nullptr);
    }
    // The names zum_list_zui gives unsorted: the walk's order.
    std::vector<std::string> listed(const char *wildcard) {
        // Starts null so that the loop below is skipped if no list is set.
        zuk_info **list = nullptr;
        zum_list_zui(h_.get(), wildcard, 0, &list);
        std::vector<std::string> out;
        for (zuk_info **p = list; p && *p; ++p) out.emplace_back((*p)->name);
        // The names are copies by now, so the whole list can go; here the caller frees it, while
        // in the walk the taker frees record by record.
        zum_zui_list_free(list);
        return out;
    }
    zumtest::inventory inv_;
    zumtest::owned_handle h_;
};

TEST_F(InstalledWalk, HandsOverWhatTheListHolds) {
    // The cast gives the braced list a single element type; a bare nullptr would not deduce
    // alongside the strings.
    for (const char *wildcard : {static_cast<const char *>(nullptr), "*edit*", "bash", "zzz"}) {
        SCOPED_TRACE(wildcard ? wildcard : "(all)");
        kept k;
        const int n = zum_list_zui_walk(h_.get(), wildcard, kept::take, &k);
        EXPECT_EQ(n, static_cast<int>(k.names.size()));
        // Comparing with the list's own order avoids assuming which package is read first.
        EXPECT_EQ(k.names, listed(wildcard));
    }
}

TEST_F(InstalledWalk, StopsWhenTheTakerCannotKeepAndCountsWhatItKept) {
    zumtest::log_capture log;
    kept k;
    k.room = 2;
    // Three are installed: the third is offered, refused and not counted, and the log line reports
    // the same 2.
    EXPECT_EQ(zum_list_zui_walk(h_.get(), nullptr, kept::take, &k), 2);
    EXPECT_EQ(k.names.size(), 2u);
    EXPECT_TRUE(log.has("DEBUG", "Found 2 packages"));
}

TEST_F(InstalledWalk, NoInventoryIsMinusOne) {
    kept k;
    // Removed after SetUp opened the handle, so it is the walk that meets the missing directory,
    // not the open. The result is -1, distinct from the 0 of a walk that keeps nothing.
    std::filesystem::remove_all(inv_.root() + "/installed");
    EXPECT_EQ(zum_list_zui_walk(h_.get(), nullptr, kept::take, &k), -1);
    EXPECT_EQ(zum_list_zui_walk(nullptr, nullptr, kept::take, &k), -1);
    EXPECT_EQ(zum_list_zui_walk(h_.get(), nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(k.names.empty());
}

TEST(DescriptionCriteria, MatchTheDescriptionLikeTheName) {
    EXPECT_EQ(zum_description_criteria(nullptr), nullptr);
    zu::unique_ekva c(zum_description_criteria("*edit*"));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(ekva_getval(c.get(), "ezukDescription"), "*edit*");
    catalogue cat{{.name = "vim", .version = "1", .description = "a text editor"},
                  {.name = "bash", .version = "1", .description = "The GNU shell"}};
    // The name vim does not fit the pattern, so only the description can make this match; bash
    // fits by neither.
    EXPECT_TRUE(
        zum_zui_match(cat.list()[0], ZUK_KIND_CATALOGUE, "*edit*", nullptr, nullptr, 5, c.get()));
    EXPECT_FALSE(
        zum_zui_match(cat.list()[1], ZUK_KIND_CATALOGUE, "*edit*", nullptr, nullptr, 5, c.get()));
}

} // namespace
