// Reading an intent journal back: what a crash can leave of it, and what is acted on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/journal.h"

namespace {

using zu::journal::step;
using zu::journal::txn_kind;

// The shared start of the journals: format line, transaction line with kind, name and puname, and
// one finished step. If nothing in an appended tail is accepted, the result is step::unpack with
// no created paths.
const std::string kHead = "zum-intent 1\ntxn install tool tool_x86_64_1.0\nstep unpack\n";

TEST(JournalParse, ReadsAWholeInstallJournal) {
    // The second path holds all three escapes: \s gives a space, a doubled backslash gives one,
    // and \n gives a newline. The two numbers after registration come back as the identity.
    const std::optional<zu::journal::record> r =
        zu::journal::parse(kHead + "step scripts\nstep copy\ncreate /usr/bin/tool\n"
                                   "create /usr/share/a\\sb\\\\c\\nd\nstep registration 2049 77\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, txn_kind::install);
    EXPECT_EQ(r->name, "tool");
    EXPECT_EQ(r->puname, "tool_x86_64_1.0");
    EXPECT_EQ(r->last, step::registration);
    EXPECT_EQ(r->created, (std::vector<std::string>{"/usr/bin/tool", "/usr/share/a b\\c\nd"}));
    EXPECT_EQ(r->reg, (zu::journal::identity{2049, 77}));
}

TEST(JournalParse, ReadsTheSwapOfAnUpdate) {
    // Each text has the digits at positions 0 and 2 with a space between, so "0 1" must read as
    // has_index false and had_index true. Trying both orders catches swapped flags.
    for (const char *flags : {"0 1", "1 0"}) {
        const std::optional<zu::journal::record> r = zu::journal::parse(
            std::string("zum-intent 1\ntxn update app app_x86_64_2.0\nstep unpack\nstep copy\n"
                        "step swap 3 4 ") +
            flags + "\nstep rollback\n");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind, txn_kind::update);
        // The last step moves on to rollback, while the identity and flags read from the swap line
        // before it are kept.
        EXPECT_EQ(r->last, step::rollback);
        EXPECT_EQ(r->reg, (zu::journal::identity{3, 4}));
        EXPECT_EQ(r->has_index, flags[0] == '1');
        EXPECT_EQ(r->had_index, flags[2] == '1');
    }
}

// The directories a copy step makes, and those that go after the commit step that follows
// their records; prune records after the commit step belong to no step and end the reading.
TEST(JournalParse, ReadsTheDirectoriesMadeAndThoseToRemove) {
    const std::optional<zu::journal::record> r = zu::journal::parse(
        std::string("zum-intent 1\ntxn update app app_x86_64_2.0\nstep unpack\nstep copy\n"
                    "mkdir /var/lib/app\nmkdir /var/lib/app/new\\sdir\nprune /var/lib/app/old\n"
                    "step swap 3 4 1 1\nprune /late\n"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->last, step::swap);
    EXPECT_EQ(r->made_dirs, (std::vector<std::string>{"/var/lib/app", "/var/lib/app/new dir"}));
    EXPECT_EQ(r->prune, (std::vector<std::string>{"/var/lib/app/old"}));

    const std::optional<zu::journal::record> early =
        zu::journal::parse(kHead + "mkdir /a\nstep copy\nmkdir b\n");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->last, step::unpack);
    EXPECT_TRUE(early->made_dirs.empty());
}

// Text that cannot be the start of a journal: nothing had been changed when it was written.
TEST(JournalParse, RefusesWhatIsNoJournal) {
    // Both header lines must be complete. The text ending in "install a b" lacks only its final
    // newline and is refused as cut off; the others fail on version, kind, number of fields or an
    // unknown escape.
    for (const char *text :
         {"", "zum-intent 1\n", "zum-intent 2\ntxn install a b\n", "zum-intent 1\ntxn install a b",
          "zum-intent 1\ntxn upgrade a b\n", "zum-intent 1\ntxn install a\n",
          "zum-intent 1\ntxn install a b c\n", "zum-intent 1\ntxn install a\\x b\n"})
        EXPECT_FALSE(zu::journal::parse(text)) << text;
}

// The reading ends at the first line that was cut off or does not make sense there; what
// came before it counts.
TEST(JournalParse, StopsAtTheFirstLineThatDoesNotFit) {
    struct row {
        const char *label;
        std::string tail;
        step last;
        std::size_t created;
    };
    // "create /b" without a newline looks whole but might be the start of a longer path, so one
    // path counts. After the relative path, the valid "create /b" is not read either, giving zero.
    const std::vector<row> rows = {
        {"cut off step", "step copy\ncreate /a\nstep regis", step::copy, 1},
        {"cut off path", "step copy\ncreate /a\ncreate /b", step::copy, 1},
        {"create before copy", "create /a\nstep copy\n", step::unpack, 0},
        {"relative path", "step copy\ncreate a\ncreate /b\n", step::copy, 0},
        {"bad escape", "step copy\ncreate /a\\t\n", step::copy, 0},
        {"step backwards", "step copy\nstep unpack\nstep registration 1 2\n", step::copy, 0},
        {"unknown step", "step sideways\nstep copy\n", step::unpack, 0},
        {"registration without identity", "step copy\nstep registration 5\n", step::copy, 0},
        {"identity not a number", "step copy\nstep registration 5 x\n", step::copy, 0},
        {"swap without index flags", "step copy\nstep swap 1 2 1\n", step::copy, 0},
        {"swap with a bad flag", "step copy\nstep swap 1 2 yes 0\n", step::copy, 0},
    };
    for (const row &r : rows) {
        const std::optional<zu::journal::record> got = zu::journal::parse(kHead + r.tail);
        // A bad tail must not discard the valid head, so a record is required in each row.
        ASSERT_TRUE(got) << r.label;
        EXPECT_EQ(got->last, r.last) << r.label;
        EXPECT_EQ(got->created.size(), r.created) << r.label;
    }
}

} // namespace
