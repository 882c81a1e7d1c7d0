// Choosing from a list at the terminal: answers, defaults, re-asking, end of input, own values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/zumui.h"
#include "ui_support.h"

namespace {

using zumtest::make_ekva;
using zumtest::ScriptedStdin;
using zumtest::UiTest;

// The five answers offered when a file of a package is already on the file system.
const std::vector<zumtest::Entry> kFileChoices = {
    {"r", "replace this file"}, {"R", "replace all files"},  {"l", "leave this file"},
    {"L", "leave all files"},   {"a", "abort installation"},
};

class Select : public UiTest {
  protected:
    // The base class sets vote_mode to 2 first; then the handle is made on the default front-end,
    // since open_ui is called without one.
    void SetUp() override {
        UiTest::SetUp();
        open_ui();
    }
    // Asks with input as standard input; what was printed on standard error is kept in err.
    std::optional<std::string> ask(const std::string &input, ekva *choices, const char *def,
                                   int allow_own = 0) {
        ScriptedStdin in(input);
        testing::internal::CaptureStderr();
        const char *key = zumui_select(ui_, "Choose your action", choices, def, allow_own);
        err = testing::internal::GetCapturedStderr();
        // Has to be read while the scripted input is still in place. It shows how much of the
        // input the call left for the next reader.
        left = ScriptedStdin::rest();
        // A null result becomes nullopt, because a std::string cannot be built from a null
        // pointer. Any other key is copied, so it no longer depends on the list.
        if (!key) return std::nullopt;
        return std::string(key);
    }
    // Both are overwritten by each call of ask, so they must be checked before the next one.
    std::string err, left;
};

// An exact match wins over one that differs only in case: with the keys y, Y and Y the answer y
// gives the first. When only a is offered, A is accepted for it.
TEST_F(Select, KeysThatDifferOnlyInCaseCanEachBeChosen) {
    struct Case {
        std::vector<zumtest::Entry> list;
        std::string input;
        const char *def;
        std::optional<std::string> key;
    };
    const std::vector<Case> cases = {
        {kFileChoices, "r\n", "r", "r"},
        {kFileChoices, "R\n", "r", "R"},
        {kFileChoices, "\n", "r", "r"},
        {kFileChoices, "L\n", nullptr, "L"},
        {{{"a", "abort"}}, "A\n", nullptr, "a"},
        {{{"y", "yes"}, {"Y", "yes to all"}, {"Y", "the last one"}}, "y\n", nullptr, "y"},
        // Two keys match without case, neither exactly: the last one.
        {{{"x", "one"}, {"X", "two"}}, "x\n", nullptr, "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        auto list = make_ekva(c.list);
        EXPECT_EQ(ask(c.input, list.get(), c.def), c.key);
    }
}

// Comparing two char pointers with EXPECT_EQ compares addresses, not text. The result therefore
// points into the list and is valid only as long as the list is.
TEST_F(Select, TheResultIsTheKeyStoredInTheList) {
    auto list = make_ekva({{"a", "first"}, {"B", "second"}, {"b", "third"}});
    ScriptedStdin in("b\n");
    testing::internal::CaptureStderr();
    const char *key = zumui_select(ui_, "t", list.get(), nullptr, 0);
    testing::internal::GetCapturedStderr();
    // Entries start at index 1, so index 3 is the third one, the exact match b, and not B at index
    // 2.
    EXPECT_EQ(key, list.get()[3]->key);

    // No exact match: the last of the keys equal without case.
    ScriptedStdin in2("A\n");
    // Both keys have the same text, so only the address can tell which of them was returned.
    auto two = make_ekva({{"a", "x"}, {"a", "y"}});
    testing::internal::CaptureStderr();
    key = zumui_select(ui_, "t", two.get(), nullptr, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(key, two.get()[2]->key);
}

TEST_F(Select, PrintsTheQuestionOnStandardError) {
    auto list = make_ekva({{"r", "replace"}, {"a", "abort"}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(ask("a\n", list.get(), "r"), "a");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The default appears in brackets after "Choice"; without one, as in the second call, the
    // brackets are left out too.
    EXPECT_EQ(err, "\nChoose your action\n\nr: replace\na: abort\n\nChoice [r]: \n<a> chosen\n");

    EXPECT_EQ(ask("r\n", list.get(), nullptr), "r");
    EXPECT_EQ(err, "\nChoose your action\n\nr: replace\na: abort\n\nChoice: \n<r> chosen\n");
}

TEST_F(Select, AsksAgainUntilTheAnswerIsValid) {
    // An entry without a description is still listed, with nothing after the colon, although
    // choosing it is refused.
    const std::string question = "\nChoose your action\n\nr: replace\nn: \n\nChoice: ";
    auto list = make_ekva({{"r", "replace"}, {"n", std::nullopt}});
    // "n" has no description and so cannot be chosen.
    EXPECT_EQ(ask("x\n\nn\nr\nleft over\n", list.get(), nullptr), "r");
    // The whole question is printed again for each attempt. Here there are four: x is unknown, the
    // empty line has no default to fall back on, n cannot be chosen, and r ends the loop.
    EXPECT_EQ(err, question + "\n<x> chosen\ninvalid choice: x\n" + question +
                       "\n<> chosen\nYou must choose a value\n" + question +
                       "\n<n> chosen\ninvalid choice: n\n" + question + "\n<r> chosen\n");
    // Input is consumed only up to the accepted answer's line; what follows stays available for
    // later questions.
    EXPECT_EQ(left, "left over\n");
}

// At the end of input the default is taken as the answer and checked like a typed one. So l is
// returned, while z, which is not in the list, gives null instead of another round.
TEST_F(Select, EndOfInputGivesTheDefaultOrNull) {
    struct Case {
        std::string name, input;
        const char *def;
        std::optional<std::string> key;
        std::string last_message;
    };
    const std::vector<Case> cases = {
        {"default", "", "l", "l", "<> chosen\n"},
        {"default after a bad answer", "q\n", "l", "l", "<> chosen\n"},
        {"no default", "", nullptr, std::nullopt, "You must choose a value\n"},
        {"default not in the list", "", "z", std::nullopt, "invalid choice: z\n"},
        {"a last line without newline", "R", nullptr, "R", "<R> chosen\n"},
        {"garbage then the end", "q\nqq\n\x01\x02\n", nullptr, std::nullopt,
         "You must choose a value\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto list = make_ekva(kFileChoices);
        EXPECT_EQ(ask(c.input, list.get(), c.def), c.key);
        // Keeps the subtraction below from wrapping when less was printed than expected.
        ASSERT_GE(err.size(), c.last_message.size());
        EXPECT_EQ(err.substr(err.size() - c.last_message.size()), c.last_message);
    }
}

TEST_F(Select, LongAndBinaryAnswersAreCut) {
    auto list = make_ekva(kFileChoices);
    // The length is given explicitly, because a string built from the literal alone would stop at
    // the NUL after the first r.
    std::string binary("r\0r\n", 4);
    const std::string input =
        std::string(100000, 'r') + "\n" + binary + std::string(31, 'x') + "\n" + "a\n";
    // The line with the NUL must not pass for a plain r, or the call would return r before
    // reaching a.
    EXPECT_EQ(ask(input, list.get(), nullptr), "a");
    // Answers are cut to 30 characters: this line finds exactly 30 before the newline, and the
    // checks for 31 below find none.
    EXPECT_NE(err.find("invalid choice: " + std::string(30, 'r') + "\n"), std::string::npos);
    EXPECT_NE(err.find("invalid choice: " + std::string(30, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(err.find(std::string(31, 'r')), std::string::npos);
    EXPECT_EQ(err.find(std::string(31, 'x')), std::string::npos);
    // The rest of an overlong line is thrown away with it, not read as further answers.
    EXPECT_EQ(left, "");
}

// A default is cut to 32 characters, a different limit from the 30 for typed answers. The
// 40-character key no longer equals the cut default, so even the default of an existing entry
// gives null.
TEST_F(Select, ALongDefaultIsCut) {
    const std::string key(40, 'k');
    auto list = make_ekva({{key, "a long key"}, {"k", "short"}});
    EXPECT_EQ(ask("", list.get(), key.c_str()), std::nullopt);
    EXPECT_NE(err.find("invalid choice: " + std::string(32, 'k') + "\n"), std::string::npos);
}

// With allow_own set, choosing the last entry reads one more line and stores it as that entry's
// description in the list itself. An empty line repeats the question, and the end of input gives
// null and leaves the description alone.
TEST_F(Select, AnOwnValueReplacesTheLastDescription) {
    struct Case {
        std::string name, input;
        std::optional<std::string> key, description;
    };
    const std::vector<Case> cases = {
        {"own value", "o\n/opt/tool\n", "o", "/opt/tool"},
        {"upper case answer", "O\nmine\n", "o", "mine"},
        {"empty value asks again", "o\n\nk\n", "k", "enter a value"},
        {"end of input", "o\n", std::nullopt, "enter a value"},
        {"the other choice", "k\nnot read\n", "k", "enter a value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since a successful own value changes the list.
        auto list = make_ekva({{"k", "keep"}, {"o", "enter a value"}});
        EXPECT_EQ(ask(c.input, list.get(), nullptr, 1), c.key);
        EXPECT_EQ(std::string(list.get()[2]->value), c.description);
    }
    // Without allow-own the last choice is an ordinary one.
    auto list = make_ekva({{"k", "keep"}, {"o", "other"}});
    EXPECT_EQ(ask("o\nnot a value\n", list.get(), nullptr, 0), "o");
    EXPECT_STREQ(list.get()[2]->value, "other");
    EXPECT_EQ(left, "not a value\n");
}

TEST_F(Select, OwnValuePrompt) {
    auto list = make_ekva({{"o", "other"}});
    EXPECT_EQ(ask("o\nv\n", list.get(), nullptr, 1), "o");
    EXPECT_EQ(err, "\nChoose your action\n\no: other\n\nChoice: \n<o> chosen\n"
                   "\nEnter your own value: ");
}

// The waiting input says a, which differs from both defaults tried, so reading it would show in
// the result as well as in the unread rest.
TEST_F(Select, VoteModeThreeAnswersTheDefaultSilently) {
    auto list = make_ekva(kFileChoices);
    vote_mode = 3;
    const char *def = "r";
    for (const char *d : {def, static_cast<const char *>(nullptr)}) {
        ScriptedStdin in("a\n");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Compares addresses: the very pointer passed as the default comes back, null included.
        EXPECT_EQ(zumui_select(ui_, "Choose", list.get(), d, 0), d);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(ScriptedStdin::rest(), "a\n");
    }
}

TEST_F(Select, WithoutAHandleTheDefault) {
    auto list = make_ekva(kFileChoices);
    ScriptedStdin in("a\n");
    testing::internal::CaptureStderr();
    EXPECT_STREQ(zumui_select(nullptr, "Choose", list.get(), "l", 0), "l");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Without a list no answer can be valid. The typed a fails, then the empty line and the end of
// input each fall back on the default a and fail too, which makes three rounds before null is
// returned.
TEST_F(Select, AnEmptyListEndsWithTheInput) {
    EXPECT_EQ(ask("a\n\n", nullptr, "a"), std::nullopt);
    EXPECT_EQ(err, "\nChoose your action\n\n\nChoice [a]: \n<a> chosen\ninvalid choice: a\n"
                   "\nChoose your action\n\n\nChoice [a]: \n<> chosen\ninvalid choice: a\n"
                   "\nChoose your action\n\n\nChoice [a]: \n<> chosen\ninvalid choice: a\n");
}

} // namespace
