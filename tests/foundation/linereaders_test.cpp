// fgets_words and _read_file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ekva_testutil.h"
#include "foundation/handles.h"
#include "foundation/lconf.h"
#include "support/tmpdir.h"

namespace {

using words = std::optional<std::vector<std::string>>;

// The results of calling fgets_words `calls` times on a stream holding text.
std::vector<words> read_words(const std::string &text, int calls) {
    // fmemopen reads straight from this buffer, so it has to live until the stream is closed.
    std::string buf = text;
    FILE *fp = fmemopen(buf.data(), buf.size(), "r");
    std::vector<words> out;
    for (int i = 0; i < calls; ++i) {
        zu::unique_arr arr(fgets_words(fp));
        // A null result becomes nullopt. It stands for a line without words as well as for the end
        // of the input, so the number of calls is fixed beforehand and not ended by a null.
        out.push_back(arr ? words(zumtest::strings(arr.get())) : std::nullopt);
    }
    std::fclose(fp);
    return out;
}

using W = std::vector<std::string>;

} // namespace

// Blanks at the start or before a '#' leave an empty word: "  a  b # c" gives "", "a", "b", "".
// One carriage return is dropped, and only right before a line feed. A NUL ends the text of a
// line, but the rest of that line is still consumed.
TEST(FgetsWords, SplitsAtRunsOfBlanks) {
    struct Case {
        std::string text;
        std::vector<words> expected;
    };
    const std::vector<Case> cases = {
        {"  a  b # c\n", {W{"", "a", "b", ""}, std::nullopt}},
        {"a b\n", {W{"a", "b"}}},
        {"a\t \tb\tc\n", {W{"a", "b", "c"}}},
        {"#comment\n\nlast", {std::nullopt, std::nullopt, W{"last"}, std::nullopt}},
        {"a#b c\n", {W{"a"}}},
        {" \n", {W{"", ""}}},
        {"dos line\r\n", {W{"dos", "line"}}},
        {"\r\n", {std::nullopt}},
        {"cr at end\r", {W{"cr", "at", "end\r"}}},
        {"kept \r\r\n", {W{"kept", "\r"}}},
        {std::string("a\0b c\nd\n", 8), {W{"a"}, W{"d"}}},
        {"", {std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_words(c.text, static_cast<int>(c.expected.size())), c.expected);
    }
    EXPECT_EQ(fgets_words(nullptr), nullptr);
}

// The first line has 305001 bytes before its line feed. The second call must start at "next", not
// in the remains of the long line.
TEST(FgetsWords, LinesOfAnyLength) {
    const std::string a(300000, 'a'), b(5000, 'b');
    auto got = read_words(a + " " + b + "\nnext\n", 2);
    EXPECT_EQ(got, (std::vector<words>{W{a, b}, W{"next"}}));
}

TEST(ReadFile, WholeFileWithSpareBytes) {
    zumtest::TmpDir tmp;
    const std::string content("bin\0ary\nbytes", 13);
    // Starts at a wrong value so that a length left unset is noticed.
    unsigned int len = 77;
    zu::unique_str buf(_read_file(tmp.write("f", content).c_str(), &len));
    ASSERT_NE(buf, nullptr);
    ASSERT_EQ(len, content.size());
    EXPECT_EQ(std::string(buf.get(), len), content);
    // Room for the terminator the callers store, and the other spare bytes.
    std::memset(buf.get() + len, 0, 10);

    len = 77;
    buf.reset(_read_file(tmp.write("empty", "").c_str(), &len));
    // An empty file still gives a buffer, which sets it apart from a failure, where the result is
    // null.
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 0u);
    std::memset(buf.get(), 0, 10);
}

// A directory counts as a failure just like a missing file or a null path, and the length is set
// to 0 in each case.
TEST(ReadFile, FailuresGiveNullAndZero) {
    zumtest::TmpDir tmp;
    for (const std::string &path : {tmp.file("missing"), tmp.path().string()}) {
        unsigned int len = 77;
        EXPECT_EQ(_read_file(path.c_str(), &len), nullptr) << path;
        EXPECT_EQ(len, 0u) << path;
    }
    unsigned int len = 77;
    EXPECT_EQ(_read_file(nullptr, &len), nullptr);
    EXPECT_EQ(len, 0u);
}
