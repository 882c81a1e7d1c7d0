// The record: creation, the duplicate-key modes, growth, lookups, copies and the header.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ekva_testutil.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"
#include "foundation/strlist.h"

using zumtest::entries;
using zumtest::header;
using zumtest::make_rec;
using zumtest::opt_str;
using zumtest::pairs;

TEST(EkvaNew, AcceptsOnlyPositiveCapacityAndModesOneToFour) {
    struct Case {
        int cap, mode;
        const char *header; // nullptr: no record
    };
    // The rows sit on both sides of each limit: capacities -1 and 0 and modes 0 and 5 are refused,
    // while capacity 1 and modes 1 and 4 are accepted.
    const std::vector<Case> cases = {
        {0, 2, nullptr},
        {5, 0, nullptr},
        {5, 5, nullptr},
        {-1, 1, nullptr},
        {1, 1, "#EKVA_10:1:1"},
        {5, 4, "#EKVA_10:5:4"},
        {1024, 2, "#EKVA_10:1024:2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.cap) + ":" + std::to_string(c.mode));
        zu::unique_ekva rec(ekva_new(c.cap, c.mode));
        if (!c.header) {
            EXPECT_EQ(rec, nullptr);
            continue;
        }
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(header(rec.get()), c.header);
        // Slot 0 is the header: its key holds capacity and mode as text and its value stays null.
        // The null pointer in slot 1 ends the array, so a new record counts as empty although it
        // has one slot in use.
        EXPECT_EQ(rec.get()[0]->value, nullptr);
        EXPECT_EQ(rec.get()[1], nullptr);
        EXPECT_EQ(ekva_nument(rec.get()), 0);
    }
}

TEST(EkvaNew, InitMakesReplaceRecords) {
    EXPECT_EQ(ekva_init(0), nullptr);
    zu::unique_ekva rec(ekva_init(7));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(header(rec.get()), "#EKVA_10:7:2");
}

// Name=a and then NAME=b, added with one mode.
TEST(EkvaAddval, RepeatedKeyFollowsTheMode) {
    // The result of an addition is the number of slots in use, header included: 2 after the first
    // entry, then 3 if the second one was appended or 2 if it met the existing entry.
    struct Case {
        int mode;
        int second_result;
        pairs expected;
    };
    // Modes 0, 3, 4 and 7 append the second spelling. Mode 1 keeps the first value, and mode 2
    // overwrites the value but leaves the key spelled "Name".
    const std::vector<Case> cases = {
        {0, 3, {{"Name", "a"}, {"NAME", "b"}}},
        {3, 3, {{"Name", "a"}, {"NAME", "b"}}},
        {4, 3, {{"Name", "a"}, {"NAME", "b"}}},
        {1, 2, {{"Name", "a"}}},
        {2, 2, {{"Name", "b"}}},
        {7, 3, {{"Name", "a"}, {"NAME", "b"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ekva *rec = ekva_new(4, 3);
        EXPECT_EQ(ekva_addval(&rec, "Name", "a", c.mode), 2);
        EXPECT_EQ(ekva_addval(&rec, "NAME", "b", c.mode), c.second_result);
        // ekva_addval receives the address of rec so that it can change the pointer, so ownership
        // is taken only after the last addition.
        zu::unique_ekva owner(rec);
        EXPECT_EQ(entries(rec), c.expected);
        EXPECT_EQ(ekva_cntval(rec, "name"), static_cast<int>(c.expected.size()));
        EXPECT_STREQ(ekva_getval(rec, "name"), c.expected[0].second->c_str());
        if (c.expected.size() == 2) {
            EXPECT_STREQ(ekva_getone(rec, "name", 1), "b");
        }
        // Index 2 lies past the last match in every row, since no mode leaves more than two
        // entries.
        EXPECT_EQ(ekva_getone(rec, "name", 2), nullptr);
        // The mode given to a call applies to that call alone: the header still shows the record's
        // own mode 3.
        EXPECT_EQ(header(rec), "#EKVA_10:4:3");
    }
}

TEST(EkvaAddval, ReplaceGivesEveryMatchingEntryTheNewValue) {
    auto rec = make_rec({{"dep", "x"}, {"other", "o"}, {"DEP", "y"}});
    ekva *r = rec.release();
    // Both spellings of the key take the new value and nothing is appended, so the result stays at
    // 4: the header and three entries.
    EXPECT_EQ(ekva_addval(&r, "Dep", "z", EKVA_REPLACE), 4);
    EXPECT_EQ(entries(r), (pairs{{"dep", "z"}, {"other", "o"}, {"DEP", "z"}}));
    EXPECT_EQ(ekva_addval(&r, "dep", nullptr, EKVA_REPLACE), 4);
    EXPECT_EQ(entries(r), (pairs{{"dep", std::nullopt}, {"other", "o"}, {"DEP", std::nullopt}}));
    // An absent value is added as absent.
    EXPECT_EQ(ekva_addval(&r, "new", nullptr, EKVA_REPLACE), 5);
    EXPECT_EQ(entries(r).back(), (std::pair<std::string, opt_str>{"new", std::nullopt}));
    ekva_free(r);
}

TEST(EkvaAddval, CapacityDoublesWhenAnAdditionFindsTheRecordFull) {
    // Capacity in the header after the given number of additions to a capacity-1 record.
    const std::vector<std::pair<int, int>> steps = {{1, 1},  {2, 2},   {3, 4},    {4, 4},    {5, 8},
                                                    {9, 16}, {17, 32}, {65, 128}, {100, 128}};
    // The second addition finds one of one places used and doubles to 2, the third doubles to 4,
    // the fifth to 8. An addition that exactly fills the record does not grow it, so capacity 4
    // still stands after the fourth.
    ekva *rec = ekva_new(1, 3);
    int added = 0;
    for (const auto &[count, cap] : steps) {
        while (added < count) {
            std::string key = "k" + std::to_string(added);
            // With `added` entries already present, one more entry and the header make added + 2
            // slots in use.
            ASSERT_EQ(ekva_addval(&rec, key.c_str(), "v", 0), added + 2);
            ++added;
        }
        EXPECT_EQ(header(rec), "#EKVA_10:" + std::to_string(cap) + ":3") << count;
    }
    EXPECT_EQ(ekva_nument(rec), 100);
    EXPECT_STREQ(ekva_getval(rec, "K99"), "v");
    ekva_free(rec);
}

TEST(EkvaAddval, TheCapacityTestRunsAlsoWhenNothingIsAdded) {
    // The walk tests the capacity before each position, so an update of a full record
    // still doubles it.
    ekva *rec = ekva_new(1, 1);
    // One entry fills capacity 1 without growing it, which sets up the full record for the next
    // call.
    ASSERT_EQ(ekva_addval(&rec, "a", "1", 0), 2);
    // The value stays "1" and the result stays at 2; only the capacity in the header, now 2, shows
    // that the call met a full record.
    EXPECT_EQ(ekva_addval(&rec, "A", "2", EKVA_KEEP), 2);
    EXPECT_EQ(header(rec), "#EKVA_10:2:1");
    EXPECT_EQ(entries(rec), (pairs{{"a", "1"}}));
    ekva_free(rec);
}

TEST(EkvaAddval, RefusesMissingArguments) {
    ekva *none = nullptr;
    // Zero means refusal. It can't be mistaken for success, because a successful addition leaves
    // at least one slot in use.
    EXPECT_EQ(ekva_addval(nullptr, "a", "b", 0), 0);
    EXPECT_EQ(ekva_addval(&none, "a", "b", 0), 0);
    ekva *rec = ekva_new(2, 3);
    EXPECT_EQ(ekva_addval(&rec, nullptr, "b", 0), 0);
    EXPECT_EQ(ekva_nument(rec), 0);
    ekva_free(rec);
}

TEST(EkvaAddval, ArrayWithoutHeaderTakesTheEntryFirst) {
    // A single zeroed slot is an array with nothing but its end mark, so there is no header and
    // the first entry lands in slot 0. The results are therefore one lower than for a record from
    // ekva_new.
    auto *rec = static_cast<ekva *>(std::calloc(1, sizeof(ekva)));
    ASSERT_EQ(ekva_addval(&rec, "a", "1", 0), 1);
    EXPECT_STREQ(rec[0]->key, "a");
    ASSERT_EQ(ekva_addval(&rec, "b", "2", 0), 2);
    EXPECT_EQ(ekva_addval(&rec, "A", "3", EKVA_REPLACE), 2);
    // Without a header nothing is skipped.
    EXPECT_EQ(ekva_nument(rec), 2);
    EXPECT_STREQ(ekva_getval(rec, "a"), "3");
    EXPECT_STREQ(ekva_getkey(rec, "2"), "b");
    // Slot 0 holds an ordinary entry, so there is no mode to read for the copy and none is made.
    EXPECT_EQ(ekva_copy(rec), nullptr);
    ekva_free(rec);
}

TEST(EkvaLookup, GettersOnMissingRecordOrKey) {
    // On a null record the getters return null and the counters 0, the same results as for a key
    // that isn't there.
    EXPECT_EQ(ekva_getval(nullptr, "a"), nullptr);
    EXPECT_EQ(ekva_getone(nullptr, "a", 0), nullptr);
    EXPECT_EQ(ekva_getvals(nullptr, "a"), nullptr);
    EXPECT_EQ(ekva_getkey(nullptr, "a"), nullptr);
    EXPECT_EQ(ekva_cntval(nullptr, "a"), 0);
    EXPECT_EQ(ekva_nument(nullptr), 0);
    auto rec = make_rec({{"a", "1"}});
    EXPECT_EQ(ekva_getval(rec.get(), "b"), nullptr);
    EXPECT_EQ(ekva_getval(rec.get(), nullptr), nullptr);
    EXPECT_EQ(ekva_getvals(rec.get(), "b"), nullptr);
    EXPECT_EQ(ekva_cntval(rec.get(), "b"), 0);
}

TEST(EkvaLookup, HeaderTakesPartInKeyLookupsButNotInCounting) {
    auto rec = make_rec({{"a", "1"}}, EKVA_DUPS, 4);
    // The header is an entry like the others to a key lookup, and its text matches without regard
    // to case. Its value is null, so ekva_getval gives the same answer as for a missing key, and
    // only the count of 1 tells the two apart.
    EXPECT_EQ(ekva_cntval(rec.get(), "#ekva_10:4:3"), 1);
    EXPECT_EQ(ekva_getval(rec.get(), "#EKVA_10:4:3"), nullptr);
    EXPECT_EQ(ekva_nument(rec.get()), 1);
}

TEST(EkvaLookup, GetvalsCopiesEveryValueInOrder) {
    auto rec = make_rec({{"dep", "x"}, {"a", "1"}, {"DEP", std::nullopt}, {"Dep", "y"}});
    zu::unique_arr vals(ekva_getvals(rec.get(), "dep"));
    // An absent value is represented by an empty string.
    EXPECT_EQ(zumtest::strings(vals.get()), (std::vector<std::string>{"x", "", "y"}));
    // The strings in the result are copies, not pointers into the record. The first value is
    // compared with slot 1 because slot 0 is the header.
    EXPECT_NE(vals.get()[0], rec.get()[1]->value);
}

TEST(EkvaLookup, GetkeyMatchesValuesWithoutCase) {
    // The absent value stands first, so the search has to step over it before it compares. Of the
    // two matches the earlier entry wins, and asking for a null value does not find the entry
    // whose value is absent.
    auto rec = make_rec({{"none", std::nullopt}, {"first", "Value"}, {"second", "value"}});
    EXPECT_STREQ(ekva_getkey(rec.get(), "VALUE"), "first");
    EXPECT_EQ(ekva_getkey(rec.get(), "other"), nullptr);
    EXPECT_EQ(ekva_getkey(rec.get(), nullptr), nullptr);
}

TEST(EkvaCopies, DupKeepsHeaderAndCopiesEntries) {
    // Four additions take the capacity from 1 to 2 to 4, so the source ends exactly full with
    // header 4:4, and the duplicate must show that grown capacity.
    ekva *src = ekva_new(1, 4);
    for (const char *k : {"a", "b", "c"}) ekva_addval(&src, k, k, 0);
    ekva_addval(&src, "n", nullptr, 0);
    zu::unique_ekva owner(src);
    ekva *dup = ekva_dup(src);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(header(dup), "#EKVA_10:4:4");
    EXPECT_EQ(entries(dup), entries(src));
    EXPECT_NE(dup[1]->key, src[1]->key);
    // The copy has its own block sized to its capacity: it grows on its own.
    for (int i = 0; i < 5; ++i) ekva_addval(&dup, ("x" + std::to_string(i)).c_str(), "v", 0);
    EXPECT_EQ(header(dup), "#EKVA_10:16:4");
    EXPECT_EQ(ekva_nument(src), 4);
    ekva_free(dup);
    EXPECT_EQ(ekva_dup(nullptr), nullptr);
}

TEST(EkvaCopies, CopyIsSizedToTheEntries) {
    // make_rec adds with mode 0, so both "a" entries are stored even though the record's own mode
    // is replace. The copy has to carry over both and set its capacity to 3, not 50.
    auto src = make_rec({{"a", "1"}, {"b", std::nullopt}, {"a", "2"}}, EKVA_REPLACE, 50);
    ekva *copy = ekva_copy(src.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(header(copy), "#EKVA_10:3:2");
    EXPECT_EQ(entries(copy), entries(src.get()));
    // The copy is exactly full, so the very next addition doubles it from 3 to 6.
    ekva_addval(&copy, "c", "3", 0);
    EXPECT_EQ(header(copy), "#EKVA_10:6:2");
    ekva_free(copy);
}

TEST(EkvaCopies, CopyNeedsEntriesAndAValidMode) {
    zu::unique_ekva empty(ekva_new(3, 1));
    EXPECT_EQ(ekva_copy(empty.get()), nullptr);
    EXPECT_EQ(ekva_copy(nullptr), nullptr);
    auto rec = make_rec({{"a", "1"}});
    // The header's key is swapped for another malloc'd string, so the record can still be freed in
    // the usual way. Mode 9 lies outside 1 to 4, and that alone must stop the copy.
    std::free(rec.get()[0]->key);
    rec.get()[0]->key = strdup("#EKVA_10:4:9");
    EXPECT_EQ(ekva_copy(rec.get()), nullptr);
}

TEST(EkvaHeader, ParsesCapacityAndMode) {
    struct Case {
        const char *text;
        int result, cap, mode; // cap and mode start at 77
    };
    // The start value 77 shows whether the outputs were written. Without the exact, case-sensitive
    // prefix they stay untouched. With the prefix but a bad number both become 0, even if the
    // capacity itself was readable, as in "#EKVA_10:5:". Ranges are not checked, so -3 and 7 pass,
    // and text after the mode is ignored.
    const std::vector<Case> cases = {
        {"#EKVA_10:1024:2", 1, 1024, 2},
        {"#EKVA_10:-3:7", 1, -3, 7},
        {"#EKVA_10:5:1trailing", 1, 5, 1},
        {"#EKVA_10:x:2", 0, 0, 0},
        {"#EKVA_10:5", 0, 0, 0},
        {"#EKVA_10:5:", 0, 0, 0},
        {"#EKVA_10:99999999999:1", 0, 0, 0},
        {"EKVA_10:5:2", 0, 77, 77},
        {"#ekva_10:5:2", 0, 77, 77},
        {"", 0, 77, 77},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int cap = 77, mode = 77;
        EXPECT_EQ(_ekva_parse_header(c.text, &cap, &mode), c.result);
        EXPECT_EQ(cap, c.cap);
        EXPECT_EQ(mode, c.mode);
    }
    EXPECT_EQ(_ekva_parse_header(nullptr, nullptr, nullptr), 0);
    // Both outputs are optional: with null pointers the call still reports whether the text is a
    // header.
    EXPECT_EQ(_ekva_parse_header("#EKVA_10:1:2", nullptr, nullptr), 1);
}
