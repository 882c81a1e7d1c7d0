// Lists of records: the searches over all entries and the sort by one key.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ekva_testutil.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"

using zumtest::make_rec;
using zumtest::pairs;

namespace {

// A new list (caller: ekva_list_free) of records made from the tables.
ekva **make_list(const std::vector<pairs> &recs) {
    // One slot more than there are records, zeroed by calloc, leaves the null pointer that ends
    // the list: four records take five slots. release() hands each record over to the list, so
    // whoever frees the list frees the records too.
    auto **list = static_cast<ekva **>(std::calloc(recs.size() + 1, sizeof(ekva *)));
    for (size_t i = 0; i < recs.size(); ++i) list[i] = make_rec(recs[i]).release();
    return list;
}

// Reads the ids in list order, so that a whole order can be compared as one vector. A null list
// gives an empty vector, and a record without an id shows as "?" and so still holds its place.
std::vector<std::string> ids(ekva **list) {
    std::vector<std::string> out;
    for (size_t i = 0; list && list[i]; ++i) {
        const char *id = ekva_getval(list[i], "id");
        out.emplace_back(id ? id : "?");
    }
    return out;
}

// The sort as it was first written: a bubble sort that swaps only on strcmp > 0.
void bubble(std::vector<std::pair<std::string, std::string>> &v) {
    // Each pass carries the largest remaining text to position pass - 1, so the next pass can stop
    // one place earlier. Equal neighbours are not swapped, which makes this a stable reference
    // order.
    for (size_t pass = v.size(); pass > 1; --pass)
        for (size_t i = 0; i + 1 < pass; ++i)
            if (std::strcmp(v[i].first.c_str(), v[i + 1].first.c_str()) > 0)
                std::swap(v[i], v[i + 1]);
}

} // namespace

TEST(EkvaListSort, AscendingByteWiseAndStable) {
    // "A" comes before "a" and "a" before "b" by byte value, which puts 4 and 2 in front. Records
    // 1 and 3 tie on "b" and keep their input order. The key is spelled in three ways, so the sort
    // must find it without regard to case.
    zu::unique_ekva_list list(make_list({{{"id", "1"}, {"ezukName", "b"}},
                                         {{"id", "2"}, {"ezukName", "a"}},
                                         {{"id", "3"}, {"EZUKNAME", "b"}},
                                         {{"id", "4"}, {"ezukname", "A"}}}));
    // The sort takes the address of the list pointer, so the owner lets go before the call and
    // afterwards takes back whatever pointer is there.
    ekva **l = list.release();
    ekva_list_sort(&l, "ezukName");
    list.reset(l);
    EXPECT_EQ(ids(l), (std::vector<std::string>{"4", "2", "1", "3"}));
}

TEST(EkvaListSort, RecordWithoutTheKeySortsAsEmptyText) {
    // No key, an empty value and an absent value all compare as empty text, so 2, 3 and 4 tie,
    // stay in input order and come before "b".
    zu::unique_ekva_list list(make_list({{{"id", "1"}, {"k", "b"}},
                                         {{"id", "2"}},
                                         {{"id", "3"}, {"k", ""}},
                                         {{"id", "4"}, {"k", std::nullopt}}}));
    ekva **l = list.get();
    ekva_list_sort(&l, "k");
    EXPECT_EQ(ids(l), (std::vector<std::string>{"2", "3", "4", "1"}));
}

TEST(EkvaListSort, SameOrderAsTheBubbleSort) {
    // Few distinct texts, so that ties are plentiful.
    std::vector<std::pair<std::string, std::string>> ref;
    std::vector<pairs> recs;
    // The fixed seed gives the same texts on every run, and unsigned arithmetic wraps without
    // undefined behaviour. With 300 records over seven texts, at least one text occurs 43 times or
    // more.
    unsigned seed = 12345;
    const char *texts[] = {"b", "a", "B", "ab", "", "a ", "ba"};
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string text = texts[(seed >> 16) % 7];
        ref.emplace_back(text, std::to_string(i));
        // The id is the input position, so comparing ids checks the order of the texts and the
        // order within ties at once.
        recs.push_back({{"id", std::to_string(i)}, {"sortkey", text}});
    }
    bubble(ref);
    std::vector<std::string> expected;
    for (const auto &r : ref) expected.push_back(r.second);

    zu::unique_ekva_list list(make_list(recs));
    ekva **l = list.get();
    ekva_list_sort(&l, "SORTKEY");
    EXPECT_EQ(ids(l), expected);
}

TEST(EkvaListSort, ShortAndMissingListsAreLeftAlone) {
    // A null address, a null list and a single record that lacks the key must all pass through
    // unchanged.
    ekva_list_sort(nullptr, "k");
    ekva **none = nullptr;
    ekva_list_sort(&none, "k");
    EXPECT_EQ(none, nullptr);
    zu::unique_ekva_list one(make_list({{{"id", "1"}}}));
    ekva **l = one.get();
    ekva_list_sort(&l, "k");
    EXPECT_EQ(ids(l), (std::vector<std::string>{"1"}));
}

TEST(EkvaListSearch, CountsEveryMatchingEntryOverTheList) {
    // The index runs over matching entries, not over records: "x" matches once in record 2 (n =
    // 0), twice in record 3 (n = 1 and 2) and once in record 4 (n = 3). Key and value must match
    // exactly here, unlike in the sort, so "ezukNAME" and "X" in record 4 do not count, and the
    // absent value in record 5 is passed over.
    zu::unique_ekva_list list(make_list({
        {{"id", "1"}, {"ezukName", "y"}},
        {{"id", "2"}, {"ezukName", "x"}},
        {{"id", "3"}, {"ezukName", "x"}, {"ezukName", "x"}},
        {{"id", "4"}, {"ezukName", "x"}, {"ezukNAME", "x"}, {"ezukName", "X"}},
        {{"id", "5"}, {"ezukName", std::nullopt}},
    }));
    struct Case {
        const char *key, *value;
        unsigned n;
        const char *id; // nullptr: none
    };
    const std::vector<Case> cases = {
        {"ezukName", "x", 0, "2"},     {"ezukName", "x", 1, "3"},     {"ezukName", "x", 2, "3"},
        {"ezukName", "x", 3, "4"},     {"ezukName", "x", 4, nullptr}, {"ezukName", "y", 0, "1"},
        {"ezukname", "x", 0, nullptr}, {"ezukName", "X", 0, "4"},
    };
    for (const auto &c : cases) {
        ekva *rec = ekva_list_get_ekva_seq(list.get(), c.key, c.value, c.n);
        if (!c.id) {
            EXPECT_EQ(rec, nullptr) << c.key << c.value << c.n;
        } else {
            EXPECT_STREQ(ekva_getval(rec, "id"), c.id) << c.key << c.value << c.n;
        }
    }
    // The search without an index is the one with n = 0, and both return the same pointer into the
    // list, not just an equal record.
    EXPECT_EQ(ekva_list_get_ekva(list.get(), "ezukName", "x"),
              ekva_list_get_ekva_seq(list.get(), "ezukName", "x", 0));
    EXPECT_EQ(ekva_list_cnt_ekva(list.get(), "ezukName", "x"), 4);
    EXPECT_EQ(ekva_list_cnt_ekva(list.get(), "ezukName", "z"), 0);
    EXPECT_EQ(ekva_list_cnt_ekva(nullptr, "ezukName", "x"), 0);
    EXPECT_EQ(ekva_list_get_ekva(nullptr, "ezukName", "x"), nullptr);
    EXPECT_EQ(ekva_list_get_ekva(list.get(), nullptr, "x"), nullptr);
}
