// String arrays: counting, lookup, copies, appending, joining and splitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/strlist.h"
#include "support/strarr.h"

namespace {

using Strings = std::vector<std::string>;

using zumtest::make_arr;
using zumtest::strings_of;

// Checks the functions on string arrays that end with a null pointer. Inputs come from make_arr
// and results are read back with strings_of, so the cases can compare plain vectors. Arrays and
// strings that the functions return are held in zu::unique_arr and zu::unique_str, which free them
// at the end of the scope. A null array and an empty one are different inputs throughout, and many
// cases pin down what each gives.
TEST(StrList, CountAndLookup) {
    auto abb = make_arr({"a", "b", "b"});
    auto empty = make_arr({});
    EXPECT_EQ(arr_count(abb.get()), 3);
    EXPECT_EQ(arr_count(empty.get()), 0);
    EXPECT_EQ(arr_count(nullptr), 0);

    // "b" stands at 1 and 2, and the first position wins. Matching is by whole string and by case,
    // and -1 means not found, since 0 is a valid position.
    EXPECT_EQ(pos_array(abb.get(), "b"), 1);
    EXPECT_EQ(pos_array(abb.get(), "a"), 0);
    EXPECT_EQ(pos_array(abb.get(), "B"), -1);
    EXPECT_EQ(pos_array(abb.get(), "bb"), -1);
    EXPECT_EQ(pos_array(empty.get(), "a"), -1);
    EXPECT_EQ(pos_array(nullptr, "a"), -1);
    EXPECT_EQ(pos_array(abb.get(), nullptr), -1);

    EXPECT_EQ(in_array(abb.get(), "b"), 1);
    EXPECT_EQ(in_array(abb.get(), "A"), 0);
    EXPECT_EQ(in_array(abb.get(), ""), 0);
    EXPECT_EQ(in_array(nullptr, "a"), 0);
    EXPECT_EQ(in_array(abb.get(), nullptr), 0);
}

TEST(StrList, CopyIsDeep) {
    auto orig = make_arr({"one", "two"});
    zu::unique_arr copy(arr_copy(orig.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(strings_of(copy.get()), (Strings{"one", "two"}));
    EXPECT_NE(copy.get(), orig.get());
    // The strings must be separate too, not just the array that points to them; the write through
    // orig would otherwise show up in the copy.
    EXPECT_NE(copy.get()[0], orig.get()[0]);
    orig.get()[0][0] = 'X';
    EXPECT_STREQ(copy.get()[0], "one");

    auto empty = make_arr({});
    zu::unique_arr empty_copy(arr_copy(empty.get()));
    ASSERT_TRUE(empty_copy);
    EXPECT_NE(empty_copy.get(), empty.get());
    // An empty array is copied to a new array holding just the closing null, while a null array
    // gives null.
    EXPECT_EQ(empty_copy.get()[0], nullptr);

    EXPECT_EQ(arr_copy(nullptr), nullptr);
}

TEST(StrList, TailAppendsCopies) {
    // The pointer that arr_tail returns is the one to use from then on, so ownership is released
    // before the call and taken up again on the result. Keeping the first owner as well could free
    // the array twice.
    char **arr = make_arr({"a", "b"}).release();
    auto tail = make_arr({"c"});
    arr = arr_tail(arr, tail.get());
    zu::unique_arr owner(arr);
    EXPECT_EQ(strings_of(arr), (Strings{"a", "b", "c"}));
    EXPECT_EQ(strings_of(tail.get()), Strings{"c"});
    // The result and the tail each free their own strings, so they must not share any.
    EXPECT_NE(arr[2], tail.get()[0]);
}

TEST(StrList, TailEdgeCases) {
    auto arr = make_arr({"a"});
    // With a null tail the same pointer comes back, so arr can stay the owner without a release.
    EXPECT_EQ(arr_tail(arr.get(), nullptr), arr.get());
    auto tail = make_arr({"x"});
    EXPECT_EQ(arr_tail(nullptr, tail.get()), nullptr);

    auto empty_tail = make_arr({});
    char **same = arr_tail(arr.release(), empty_tail.get());
    arr.reset(same);
    EXPECT_EQ(strings_of(arr.get()), Strings{"a"});

    // Appending an array to itself doubles it.
    char **self = make_arr({"p", "q"}).release();
    // Source and target are the same array here. Copying until the closing null would find no end
    // if the new strings had already overwritten that null.
    self = arr_tail(self, self);
    zu::unique_arr self_owner(self);
    EXPECT_EQ(strings_of(self), (Strings{"p", "q", "p", "q"}));

    char **from_empty = make_arr({}).release();
    auto more = make_arr({"m", "n"});
    from_empty = arr_tail(from_empty, more.get());
    zu::unique_arr from_empty_owner(from_empty);
    EXPECT_EQ(strings_of(from_empty), (Strings{"m", "n"}));
}

TEST(StrList, Join) {
    struct Case {
        Strings items;
        char sep;
        std::string want;
    };
    // Empty strings keep their separators, so "", "b", "" joins to ",b,". An empty array gives an
    // empty string, unlike a null array, which gives null.
    const std::vector<Case> cases = {
        {{"x", "y", "z"}, '|', "x|y|z"}, {{"only"}, ',', "only"},      {{}, ',', ""},
        {{"", "b", ""}, ',', ",b,"},     {{"a b", "c"}, ' ', "a b c"},
    };
    for (const auto &c : cases) {
        auto arr = make_arr(c.items);
        zu::unique_str s(arr2str(arr.get(), c.sep));
        ASSERT_TRUE(s) << c.want;
        EXPECT_EQ(s.get(), c.want);
    }
    EXPECT_EQ(arr2str(nullptr, ','), nullptr);

    // Longer than the first buffer the join starts with.
    Strings many(500, "abcdefgh");
    auto arr = make_arr(many);
    zu::unique_str s(arr2str(arr.get(), ':'));
    ASSERT_TRUE(s);
    // Each of the 500 items takes 8 characters and a separator, except that the last has none:
    // 4499 in all.
    EXPECT_EQ(std::string(s.get()).size(), 500u * 9 - 1);
}

struct SplitCase {
    const char *text;
    char sep;
    // std::nullopt marks text that yields no piece at all: only separators, empty or null.
    std::optional<Strings> want;
};

class Split : public testing::TestWithParam<SplitCase> {};

// One table serves both functions, so they must agree. Empty pieces are dropped, spaces are kept
// unless they are the separator, and quotes have no special meaning even for csv2arr.
TEST_P(Split, StrAndCsvAgree) {
    const auto &c = GetParam();
    zu::unique_arr a(str2arr(c.text, c.sep));
    zu::unique_arr b(csv2arr(c.text, c.sep));
    EXPECT_EQ(strings_of(a.get()), c.want);
    EXPECT_EQ(strings_of(b.get()), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, Split,
    testing::Values(SplitCase{"a,,b,", ',', Strings{"a", "b"}}, SplitCase{",a", ',', Strings{"a"}},
                    SplitCase{"abc", ',', Strings{"abc"}},
                    SplitCase{" a , b ", ',', Strings{" a ", " b "}},
                    SplitCase{"a b  c", ' ', Strings{"a", "b", "c"}},
                    SplitCase{"\"x,y\",z", ',', Strings{"\"x", "y\"", "z"}},
                    SplitCase{",,,", ',', std::nullopt}, SplitCase{",", ',', std::nullopt},
                    SplitCase{"", ',', std::nullopt}, SplitCase{nullptr, ',', std::nullopt}));

TEST(StrList, SplitKeepsAtMostAThousandPieces) {
    for (const int n : {999, 1000, 1001, 1500}) {
        std::string text;
        Strings all;
        for (int i = 0; i < n; ++i) {
            // The number makes each piece unique, as in "b27", so a lost or moved piece is
            // noticed.
            std::string piece(1, static_cast<char>('a' + i % 26));
            piece += std::to_string(i);
            all.push_back(piece);
            text += piece + ",";
        }
        // Pieces past the limit are dropped, not joined to the last one. With a limit of 1000, n =
        // 1001 ends at "l999" and "m1000" is missing.
        const Strings want(all.begin(), all.begin() + std::min(n, ARR_MAX_PIECES));
        zu::unique_arr a(str2arr(text.c_str(), ','));
        zu::unique_arr b(csv2arr(text.c_str(), ','));
        EXPECT_EQ(strings_of(a.get()), want) << n;
        EXPECT_EQ(strings_of(b.get()), want) << n;
    }
}

} // namespace
