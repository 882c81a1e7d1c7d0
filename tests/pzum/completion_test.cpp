// The bash completion, sourced into a real bash, completes commands, options and the
// package names it asks the real pzum for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Each line of lines is one command line as words (the last one being completed, possibly
// empty); the answer is the completions of each, one per line, ended by "--".
run_result complete(const pzum_box &box, const std::vector<std::vector<std::string>> &lines,
                    bool with_root = true) {
    // The script takes the path of the completion file as $1 and defines try, which fakes what
    // bash sets up when Tab is pressed: its arguments become COMP_WORDS and the index of the last
    // one COMP_CWORD, so three words give index 2. COMPREPLY is emptied before each call, or the
    // candidates of one line could show up in the answer of the next.
    std::string script = "source \"$1\"\n"
                         "try() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));\n"
                         "  COMPREPLY=(); _pzum; printf '%s\\n' \"${COMPREPLY[@]}\"; echo --; }\n";
    for (const auto &words : lines) {
        script += "try";
        // Words are put in single quotes, so an empty word becomes '' and still counts as the one
        // being completed. A word must not contain a single quote itself, as it would end the
        // quoting.
        for (const std::string &w : words) script += " '" + w + "'";
        script += "\n";
    }
    run_opts o;
    o.exe = "/bin/bash";
    o.with_root = with_root;
    // After -c and the script, bash takes the next argument as $0 and the one after it as $1, so
    // the word "bash" has to stand before the path of the completion file.
    return box.run({"--norc", "-c", script, "bash", PZUM_BASH_COMPLETION}, o);
}

// The answers of complete, one sorted list per command line.
std::vector<std::vector<std::string>> answers(const run_result &r) {
    // One list is open from the start and each "--" opens the next, so two command lines leave
    // three lists, the last of them empty. Blank lines are skipped because printf with an empty
    // COMPREPLY still prints one; a line without candidates therefore gives an empty list.
    std::vector<std::vector<std::string>> out(1);
    for (const std::string &line : r.out_lines()) {
        if (line == "--")
            out.emplace_back();
        else if (!line.empty())
            out.back().push_back(line);
    }
    // Drops the list opened by the final "--". If the script stopped early, this drops the
    // unfinished answer instead, and the size checks in the tests notice the shortfall.
    out.pop_back();
    // The order of the candidates is not under test, so the expected lists have to be written in
    // sorted order.
    for (auto &one : out) std::sort(one.begin(), one.end());
    return out;
}

using names = std::vector<std::string>;

TEST(PzumBashCompletion, CompletesCommandsOptionsAndPackageNames) {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    pzum_box box;
    // The names are chosen for their prefixes: "vi" fits viewer and vim-tiny but not editor, and
    // "vie" fits viewer alone.
    box.build({.name = "editor", .data = {{"/usr/bin/editor", "#e\n", 0755}}});
    box.build({.name = "viewer", .data = {{"/usr/bin/viewer", "#v\n", 0755}}});
    box.build({.name = "vim-tiny", .data = {{"/usr/bin/vim-tiny", "#v\n", 0755}}});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    // Only editor is installed while the other two stay in the catalogue, which is what lets the
    // answers for remove and install differ.
    ASSERT_EQ(box.run({"--yes", "install", "editor"}).status, 0);

    const std::string pzum = PZUM_EXE;
    const run_result r = complete(box, {{pzum, "ins"},
                                        {pzum, "re"},
                                        {pzum, "remove", "ed"},
                                        {pzum, "remove", "vi"},
                                        {pzum, "install", "vi"},
                                        {pzum, "--yes", "install", "vie"},
                                        {pzum, "--format", "c"},
                                        {pzum, "--color", "=", "ne"},
                                        {pzum, "remove", "--p"},
                                        {pzum, "plan", "u"}});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto got = answers(r);
    // Stops the test before the indexing below could run past the end of the answers; there must
    // be one list per command line.
    ASSERT_EQ(got.size(), 10u) << show(r);
    EXPECT_EQ(got[0], names{"install"});
    EXPECT_EQ(got[1], (names{"recover", "refresh", "reinstall", "remove", "repo"}));
    EXPECT_EQ(got[2], names{"editor"});
    EXPECT_EQ(got[3], names{}); // not installed
    EXPECT_EQ(got[4], (names{"viewer", "vim-tiny"}));
    // The option in front of the command must not be mistaken for the command: after --yes,
    // install still completes package names.
    EXPECT_EQ(got[5], names{"viewer"});
    EXPECT_EQ(got[6], names{"csv"});
    // Bash treats "=" as a word break, so --color=ne reaches a completion function as three words,
    // and the value has to be completed across the separate "=".
    EXPECT_EQ(got[7], names{"never"});
    EXPECT_EQ(got[8], names{"--purge"});
    EXPECT_EQ(got[9], names{"upgrade"});
}

TEST(PzumBashCompletion, CompletesRepoActionsAndTheConfiguredRepositories) {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    pzum_box box;
    box.build({.name = "editor"});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const std::string pzum = PZUM_EXE;
    const run_result r = complete(box, {{pzum, "repo", "e"},
                                        {pzum, "repo", "disable", ""},
                                        {pzum, "change"},
                                        {pzum, "changelog", "ed"}});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto got = answers(r);
    ASSERT_EQ(got.size(), 4u) << show(r);
    EXPECT_EQ(got[0], names{"enable"});
    // The empty last word matches anything, so this answer is the full list of repositories
    // offered, and the box has just the one.
    EXPECT_EQ(got[1], names{box.repo()});
    EXPECT_EQ(got[2], names{"changelog"});
    // The package was never installed here, so changelog has to offer names from the catalogue.
    EXPECT_EQ(got[3], names{"editor"});
}

TEST(PzumBashCompletion, UndoIsACommandAndTakesTheHistorysIds) {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    pzum_box box;
    box.build({.name = "editor", .data = {{"/usr/bin/editor", "#e\n", 0755}}});
    box.index();
    ASSERT_EQ(box.run({"--yes", "install", "editor"}).status, 0);
    const run_result r = complete(box, {{PZUM_EXE, "un"}, {PZUM_EXE, "undo", ""}});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto got = answers(r);
    ASSERT_EQ(got.size(), 2u) << show(r);
    EXPECT_EQ(got[0], (names{"undo", "unhold"}));
    // The box has seen one installation, so the empty word after undo offers a single id.
    EXPECT_EQ(got[1], names{"1"});
}

TEST(PzumBashCompletion, AsksTheSystemRootTheLineNames) {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    pzum_box box;
    box.build({.name = "editor", .data = {{"/usr/bin/editor", "#e\n", 0755}}});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    ASSERT_EQ(box.run({"--yes", "install", "editor"}).status, 0);
    // The box is told not to supply its root here, so the installed package can be found only if
    // the completion passes on the --root given in the line being completed.
    const run_result r = complete(box, {{PZUM_EXE, "--root", box.root(), "remove", "e"}}, false);
    ASSERT_EQ(r.status, 0) << show(r);
    const auto got = answers(r);
    ASSERT_EQ(got.size(), 1u) << show(r);
    EXPECT_EQ(got[0], names{"editor"});
}

} // namespace
} // namespace zumtest
