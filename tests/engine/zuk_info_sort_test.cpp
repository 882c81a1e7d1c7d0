// Ordering record lists by name.
#include "engine/zuk_info.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "zuk_info_testutil.h"

namespace {

using zumtest::log_capture;

// Lets a unique_ptr release the records together with their array, which delete[] on the array
// would not do.
struct list_freer {
    void operator()(zuk_info **list) const { zum_zui_list_free(list); }
};
using owned_list = std::unique_ptr<zuk_info *[], list_freer>;

// A NULL-terminated list of records with the given names; the versions number them from 0,
// so that the order of equal names can be checked.
owned_list make_list(const std::vector<std::string> &names) {
    // The extra slot stays null from calloc and ends the list. For no names the result is a list
    // of one null slot, not a null pointer.
    auto **list = static_cast<zuk_info **>(std::calloc(names.size() + 1, sizeof(zuk_info *)));
    // release() passes each record to the list, which frees it later. The version text is a
    // temporary that ends with this statement, so the record must hold its own copy.
    for (size_t i = 0; i < names.size(); ++i)
        list[i] = zuitest::make_record(names[i].c_str(), std::to_string(i).c_str()).release();
    return owned_list(list);
}

// name/version of each record, in list order.
std::vector<std::string> order(zuk_info **list) {
    // Stops at the null slot. For the names b, a the unsorted list gives "b/0", "a/1".
    std::vector<std::string> out;
    for (; *list; ++list) out.push_back(std::string((*list)->name) + "/" + (*list)->version);
    return out;
}

// The bubble sort the list sort must agree with: passes over n-1, n-2, ... pairs, swapping
// only when the left name is strictly greater.
std::vector<std::string> bubble_sorted(const std::vector<std::string> &names) {
    std::vector<std::pair<std::string, size_t>> v;
    // The index plays the part of the version that make_list assigns, so both results can be
    // compared as text.
    for (size_t i = 0; i < names.size(); ++i) v.emplace_back(names[i], i);
    // After each pass the greatest remaining name stands at the end, so the next pass is one
    // shorter. Equal names are never swapped, which keeps them in input order: b, a, b, A ends as
    // A/3, a/1, b/0, b/2. An empty input skips the loop.
    for (size_t pass = v.size(); pass > 1; --pass)
        for (size_t i = 0; i + 1 < pass; ++i)
            if (std::strcmp(v[i].first.c_str(), v[i + 1].first.c_str()) > 0)
                std::swap(v[i], v[i + 1]);
    std::vector<std::string> out;
    for (const auto &[name, i] : v) out.push_back(name + "/" + std::to_string(i));
    return out;
}

using sorter = void (*)(zuk_info ***);

// "zum_zui_list_sort(): bsort took <digits>.<5 digits> seconds" and a line feed.
bool is_timing_line(const std::string &s) {
    const std::string head = "zum_zui_list_sort(): bsort took ";
    const std::string tail = " seconds\n";
    // The 7 is the shortest number allowed: one digit, the dot and five digits. The length check
    // also keeps head and tail from overlapping, so the substr length below cannot wrap around.
    if (s.size() < head.size() + tail.size() + 7 || !s.starts_with(head) || !s.ends_with(tail))
        return false;
    const std::string number = s.substr(head.size(), s.size() - head.size() - tail.size());
    const size_t dot = number.find('.');
    // At least one digit must come before the dot and exactly five after it: "0.00012" has 7
    // characters with the dot at 1, and 7 - 1 - 1 = 5.
    if (dot == 0 || dot == std::string::npos || number.size() - dot - 1 != 5) return false;
    // Only the first dot is skipped, so a second one fails as a non-digit. The cast is needed
    // because isdigit is undefined for negative char values.
    for (size_t i = 0; i < number.size(); ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(number[i]))) return false;
    return true;
}

TEST(ZukInfoSort, StableByteWiseOrder) {
    for (sorter sort : {zum_zui_list_bsort, zum_zui_list_sort}) {
        // Built anew for each function, since the sort reorders the array itself.
        owned_list list = make_list({"b", "a", "b", "A"});
        zuk_info **p = list.get();
        sort(&p);
        // The array must stay where it is: list still owns this address and frees it at the end of
        // the scope.
        EXPECT_EQ(p, list.get());
        // Capitals come first in byte order, and the two records named b keep their order 0, 2.
        EXPECT_EQ(order(p), (std::vector<std::string>{"A/3", "a/1", "b/0", "b/2"}));
    }
}

TEST(ZukInfoSort, AgreesWithTheBubbleSortOnManyTies) {
    // The fixed seed yields the same lists on every run, so a failing round can be repeated.
    std::mt19937 rng(7);
    // Ten names for up to 199 records force many ties. The pool also covers the empty name, a name
    // that is a prefix of another, and bytes above 0x7f, which strcmp ranks after ASCII.
    const std::vector<std::string> pool = {"bash", "Bash",     "b", "ba",  "zlib",
                                           "gcc",  "gcc-libs", "",  "a b", "\xc3\xa9t\xc3\xa9"};
    for (int round = 0; round < 20; ++round) {
        // The length runs from 0 to 199, so empty lists can occur too.
        std::vector<std::string> names(static_cast<size_t>(rng() % 200));
        for (auto &n : names) n = pool[rng() % pool.size()];
        owned_list list = make_list(names);
        zuk_info **p = list.get();
        zum_zui_list_bsort(&p);
        EXPECT_EQ(order(p), bubble_sorted(names)) << round;
    }
}

TEST(ZukInfoSort, SortLogsTheTimeTaken) {
    log_capture log;
    owned_list list = make_list({"b", "a"});
    zuk_info **p = list.get();
    zum_zui_list_sort(&p);
    EXPECT_EQ(order(p), (std::vector<std::string>{"a/1", "b/0"}));
    const auto debug = log.texts("DEBUG");
    // Must stop the test on failure, because the next line reads debug[0].
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_TRUE(is_timing_line(debug[0])) << debug[0];
}

// Only the names are compared with the expected order, so equal names may come out either way
// round.
TEST(ZukInfoSort, QuickSortOrdersByName) {
    const std::vector<std::string> names = {"m", "b", "z", "a", "b", "M", "a", "q"};
    owned_list list = make_list(names);
    zuk_info **p = list.get();
    zum_zui_list_qsort(&p);
    std::vector<std::string> got;
    for (zuk_info **q = p; *q; ++q) got.emplace_back((*q)->name);
    std::vector<std::string> want = names;
    // std::string compares chars as unsigned bytes, the same order as strcmp.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // Every record is still there once.
    std::vector<std::string> all = order(p);
    // Each name/version text is unique in the input, so after sorting, two equal neighbours would
    // mean a record was duplicated. The count then shows that none was lost.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), names.size());
}

// The function takes addresses of list slots, not records, as a qsort comparison does. Slots 0 and
// 2 hold different versions of "a" and still compare equal, so the version plays no part.
TEST(ZukInfoSort, CompareSlots) {
    owned_list list = make_list({"a", "b", "a"});
    zuk_info **p = list.get();
    EXPECT_LT(zui_compare(&p[0], &p[1]), 0);
    EXPECT_GT(zui_compare(&p[1], &p[0]), 0);
    EXPECT_EQ(zui_compare(&p[0], &p[2]), 0);
}

// Goes through the four smallest inputs: no list pointer, a pointer to a null list, a list holding
// only its end mark, and a single record.
TEST(ZukInfoSort, ShortAndMissingListsAreLeftAlone) {
    for (sorter sort : {zum_zui_list_bsort, zum_zui_list_sort, zum_zui_list_qsort}) {
        sort(nullptr);
        zuk_info **none = nullptr;
        sort(&none);
        EXPECT_EQ(none, nullptr);
        owned_list empty = make_list({});
        zuk_info **e = empty.get();
        sort(&e);
        EXPECT_EQ(e[0], nullptr);
        owned_list one = make_list({"x"});
        zuk_info **o = one.get();
        sort(&o);
        EXPECT_EQ(order(o), (std::vector<std::string>{"x/0"}));
    }
}

} // namespace
