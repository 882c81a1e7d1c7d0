// Inventory checks and clean-up: packages left behind by their install head, directories that
// are not packages, leftovers of earlier transactions, and rewriting install information.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/fileops.h"
#include "engine/inventory.h"
#include "engine/repair.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "support/log_capture.h"
#include "support/scripted_stdin.h"
#include "support/tmpdir.h"
#include "ui/zumui.h"

namespace {

namespace fs = std::filesystem;
using zumtest::read_file;

// add() turns one of these into a registered package. With the defaults, {"good"} is a package
// installed in its own right, and {"orphan", "D", "gone"} is one that came in as a dependency of
// gone.
struct pkg {
    std::string name;
    std::string type = "X";
    // Left empty, it keeps the ezukInstallHead line out of inst.txt altogether, instead of writing
    // one without a value.
    std::string head = "";
    std::vector<std::string> depends = {};
    // Times as text in seconds since the epoch, written in the order given.
    std::vector<std::string> updates = {};
};

// An inventory with the three areas the walks read, records written as the transactions
// leave them, and an engine handle on it.
class inventory {
  public:
    inventory() {
        // The architecture matches the one add() writes into each desc.txt.
        conf_ = tmp_.write("zum.conf", "arch_name=x86_64\n");
        root_ = tmp_.file("inv");
        for (const char *d : {"installed", "fileindex", "stagearea"})
            fs::create_directories(root_ + "/" + d);
        h_ = zum_open(root_.c_str(), conf_.c_str());
        // The ASSERT_ macros cannot be used in a constructor, so a failure is thrown. The
        // destructor does not run then, but tmp_ is already complete and gets destroyed.
        if (!h_) throw std::runtime_error("cannot open the test inventory");
    }
    ~inventory() { zum_close(h_); }
    // A copy would hold the same handle, and zum_close would be called on it twice.
    inventory(const inventory &) = delete;
    inventory &operator=(const inventory &) = delete;

    zum_handle *handle() const { return h_; }
    // The constructor does not take the lock, because some tests need the walks to run without it.
    // Tests whose walks change something call this first.
    bool lock() const { return zum_lock(h_) == 0; }
    std::string path(const std::string &rel) const { return root_ + "/" + rel; }

    // Both files are needed for a directory to count as a package: one with desc.txt alone is
    // reported as invalid by zum_chkinst.
    void add(const pkg &p) const {
        std::string desc = "dn: ezukName=" + p.name + "\nezumVersion: 2.0\nezukName: " + p.name +
                           "\nezukVersion: 1.0\nezukArchitecture: x86_64\n"
                           "ezukDescription: a package\n";
        for (const auto &d : p.depends) desc += "ezukDependency: " + d + "\n";
        desc += "ezukDataSize: 100\n";
        // For {"libfoo", "D", "app", {}, {"1700000100"}} inst.txt gets four lines: the install
        // time 1700000000, type D, head app and the update time 1700000100.
        std::string inst = "ezukInstallTime: 1700000000\nezukInstallType: " + p.type + "\n";
        if (!p.head.empty()) inst += "ezukInstallHead: " + p.head + "\n";
        for (const auto &u : p.updates) inst += "ezukUpdateTime: " + u + "\n";
        write("installed/" + p.name + "/desc.txt", desc);
        write("installed/" + p.name + "/inst.txt", inst);
    }
    // A file of size bytes under the inventory root.
    void write(const std::string &rel, const std::string &text) const {
        tmp_.write("inv/" + rel, text);
    }
    // Only the length matters, since the walks report and add up sizes; the letters are filler.
    void sized(const std::string &rel, std::size_t size) const {
        write(rel, std::string(size, 'x'));
    }
    void mkdir(const std::string &rel) const { fs::create_directories(path(rel)); }
    bool exists(const std::string &rel) const {
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link counts as present even if its target
        // is gone, and a link that was deleted is not mistaken for its target.
        return ::lstat(path(rel).c_str(), &st) == 0;
    }

  private:
    // Declared first and so destroyed last: the destructor body closes the handle while the
    // inventory directory still exists.
    zumtest::TmpDir tmp_;
    std::string conf_;
    std::string root_;
    zum_handle *h_ = nullptr;
};

// Standard input reads answers from a pipe for the length of one call.
std::string feeding(const std::string &answers, const std::function<void()> &call) {
    zumtest::ScriptedStdin feed(answers);
    // The questions of the walks go to standard error, so this capture is what the tests count and
    // search. Only one capture per stream can be active at a time, so call must not start another
    // for standard error.
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
}

int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    // The search resumes one character after the last hit, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class RepairTest : public testing::Test {
  protected:
    void SetUp() override {
        // Whatever zumui_init prints while it starts is captured and dropped, which keeps it out
        // of the test output.
        testing::internal::CaptureStderr();
        zumui = zumui_init(nullptr, 0);
        testing::internal::GetCapturedStderr();
        ASSERT_NE(zumui, nullptr);
        // vote_mode and dry_run are globals that the walks read. 2 means that no questions are
        // asked, 1 that they are. They are set here and put back in TearDown, so a test that
        // changes them does not affect the next.
        vote_mode = 2;
        dry_run = 0;
    }
    void TearDown() override {
        zumui_free(zumui);
        vote_mode = 2;
        dry_run = 0;
    }

    // Runs a walk with answers on standard input; returns its result, keeps what it showed
    // (standard output) and what it asked (standard error).
    int run(int (*walk)(zum_handle *), const std::string &answers = "") {
        int rc = 0;
        // The capture of standard output encloses the call of feeding(), which captures standard
        // error inside it. The two streams are separate, so the nesting works, and rc, asked and
        // shown all come from the same walk.
        testing::internal::CaptureStdout();
        asked = feeding(answers, [&] { rc = walk(inv.handle()); });
        shown = testing::internal::GetCapturedStdout();
        return rc;
    }

    // Declared before inv, so the capture is already there when the inventory is opened and still
    // there when it is closed.
    zumtest::log_capture log;
    inventory inv;
    std::string shown;
    std::string asked;
};

// --- the lock and dry runs ---

struct walk_case {
    // The name is also the prefix that the walk puts before its own log messages.
    const char *name;
    int (*walk)(zum_handle *);
};

const walk_case kWalks[] = {
    {"zum_chkhead", zum_chkhead},
    {"zum_chkinst", zum_chkinst},
    {"zum_cleanup", zum_cleanup},
};

TEST_F(RepairTest, WalksWithoutTheLockRefuseAndTouchNothing) {
    inv.mkdir("installed/broken");
    inv.mkdir("installed/.x.old");
    // With questions switched on and answers waiting, a count of zero for Choice shows that the
    // lock is checked before anything is asked.
    vote_mode = 1;
    for (const walk_case &c : kWalks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.walk, "R\nR\nR\n"), -1);
        EXPECT_TRUE(log.has("ERROR", std::string(c.name) + ": no lock on local repository"));
        EXPECT_EQ(count_of(asked, "Choice"), 0);
    }
    EXPECT_TRUE(inv.exists("installed/broken"));
    EXPECT_TRUE(inv.exists("installed/.x.old"));
}

TEST_F(RepairTest, DryRunWithoutTheLockReportsAndCountsButChangesAndAsksNothing) {
    inv.add({"orphan", "D", "gone"});
    inv.mkdir("installed/broken");
    // A leftover directory counts with the size of what is in it: 300 here, and with the 200 and
    // 100 of the next two the total comes to 600 bytes.
    inv.sized("installed/.prev.old/desc.txt", 300);
    inv.sized("fileindex/.orphan.old", 200);
    inv.sized("stagearea/orphan_x86_64_1.0.zuk", 100);
    dry_run = 1;
    vote_mode = 1; // would ask, were it not a dry run

    EXPECT_EQ(run(zum_chkhead, "F\n"), 1);
    EXPECT_NE(shown.find("orphan was installed as a dependency of gone, but gone is no longer "
                         "installed\n"),
              std::string::npos);
    EXPECT_EQ(run(zum_chkinst, "R\n"), 1);
    EXPECT_NE(shown.find("broken is not a valid package dir\n"), std::string::npos);
    // The directory broken is not among the three: the clean-up goes by the names of leftovers,
    // while judging package directories is left to zum_chkinst.
    EXPECT_EQ(run(zum_cleanup, "R\nR\nR\n"), 3);
    EXPECT_EQ(count_of(asked, "Choice"), 0);

    EXPECT_TRUE(log.has("INFO", "installed: found .prev.old of size 300"));
    EXPECT_TRUE(log.has("INFO", "fileindex: found .orphan.old of size 200"));
    EXPECT_TRUE(log.has("INFO", "stagearea: found orphan_x86_64_1.0.zuk of size 100"));
    EXPECT_TRUE(log.has("INFO", "total: 600 bytes"));
    EXPECT_TRUE(log.at("ERROR").empty());
    for (const char *kept : {"installed/broken", "installed/.prev.old/desc.txt",
                             "fileindex/.orphan.old", "stagearea/orphan_x86_64_1.0.zuk"})
        EXPECT_TRUE(inv.exists(kept)) << kept;
    // These are lines a real run writes when it acts on an entry. A dry run reports what it found
    // and must log none of them.
    for (const char *line : {"leaving orphan", "keeping broken", "installed: removing .prev.old"})
        EXPECT_FALSE(log.has("INFO", line)) << line;
}

TEST_F(RepairTest, UnreadableInstalledAreaGivesZeroForChecksAndFailureForCleanup) {
    ASSERT_TRUE(inv.lock());
    fs::remove_all(inv.path("installed"));
    // The first letter is left out because the two kinds of walk differ in it: the checks warn
    // with a capital F, and the clean-up logs at INFO level with a small one.
    const std::string msg =
        "ailure opening <" + inv.path("installed") + "> for reading: No such file or directory";
    EXPECT_EQ(run(zum_chkhead), 0);
    EXPECT_EQ(run(zum_chkinst), 0);
    EXPECT_EQ(log.texts("WARNING"), (std::vector<std::string>{"F" + msg, "F" + msg}));
    EXPECT_EQ(run(zum_cleanup), -1);
    EXPECT_TRUE(log.has("INFO", "f" + msg));
}

// --- zum_chkhead ---

TEST_F(RepairTest, ChkheadFindsDependenciesTheirHeadNoLongerNeeds) {
    // A package of type D is reported when its head is not installed, or is installed but no
    // longer lists it. Being needed by some other package does not clear it; that only adds a line
    // naming the dependant.
    ASSERT_TRUE(inv.lock());
    inv.add({"libgone", "D", "app"});                  // head removed
    inv.add({"libold", "D", "editor"});                // head dropped it
    inv.add({"libused", "D", "editor"});               // still needed
    inv.add({"editor", "X", "", {"libused"}});         // needs libused only
    inv.add({"tool", "X", "", {"libgone", "libold"}}); // depends on both orphans
    inv.add({"zed", "X", "", {"libgone", "libgone"}}); // listed twice, one dependant
    inv.add({"plain", "X"});
    inv.mkdir("installed/broken");
    inv.write("installed/stray.txt", "not a package");

    // Just libgone and libold count. libused has a head that still lists it, and the invalid
    // directory and the stray file are skipped with a debug message instead of ending the walk.
    EXPECT_EQ(run(zum_chkhead), 2);
    EXPECT_NE(shown.find("libgone was installed as a dependency of app, but app is no longer "
                         "installed\n"
                         "zum_chkhead: libgone is still needed by tool\n"
                         "zum_chkhead: libgone is still needed by zed\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("libold was installed as a dependency of editor, but editor no longer "
                         "needs it\n"
                         "zum_chkhead: libold is still needed by tool\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("libused was installed"), std::string::npos);
    EXPECT_TRUE(log.has("DEBUG", "zum_chkhead: libused is still needed by editor"));
    EXPECT_TRUE(log.has("DEBUG", "broken is not a valid package, skipping"));
    EXPECT_TRUE(log.has("DEBUG", "Omitting non-directory stray.txt"));
    EXPECT_TRUE(log.has("INFO", "leaving libgone"));
    EXPECT_TRUE(log.has("INFO", "leaving libold"));
    EXPECT_EQ(count_of(asked, "Choice"), 0);
}

// infos names the packages A and B in the order in which the walk meets them, as their real order
// is not known when the table is written.
struct chkhead_answer {
    const char *answers;
    int result;
    int questions;
    std::vector<std::string> infos; // in order
};

TEST_F(RepairTest, ChkheadAnswersDecideOneOrAllEntries) {
    // A capital letter answers for the current entry and those after it, so F or L is asked for
    // once; a small f settles one entry and the second question follows. The result counts the
    // entries found, whatever the answer was, and only an abort turns it into -1.
    const std::vector<chkhead_answer> cases = {
        {"F\n", 2, 1, {"fixing A not yet implemented", "fixing B not yet implemented"}},
        {"L\n", 2, 1, {"leaving A", "leaving B"}},
        {"f\n\n", 2, 2, {"fixing A not yet implemented", "leaving B"}}, // empty: default l
        {"a\n", -1, 1, {}},
    };
    ASSERT_TRUE(inv.lock());
    // The same two packages serve all rows, because none of the answers changes the inventory: f
    // and F only log a line.
    inv.add({"libone", "D", "gone"});
    inv.add({"libtwo", "D", "gone"});
    vote_mode = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers);
        // The messages of the row before would otherwise stand in front of this row's and break
        // the exact comparison.
        log.clear();
        EXPECT_EQ(run(zum_chkhead, c.answers), c.result);
        EXPECT_EQ(count_of(asked, "\nfix install info\n\n"), c.questions);
        EXPECT_NE(asked.find("l: leave entry\nL: Leave all entries\nf: fix entry\n"
                             "F: fix all entries\na: abort chkhead\n\nChoice [l]: "),
                  std::string::npos);
        // Directory order decides which package comes first.
        std::vector<std::string> infos = log.texts("INFO");
        // The package named first in the output is the one met first. If that is libtwo, "leaving
        // libtwo" becomes "leaving A" and "leaving libone" becomes "leaving B", so the expected
        // texts hold for either order.
        const bool one_first = shown.find("libone") < shown.find("libtwo");
        for (std::string &t : infos)
            for (auto [from, to] : {std::pair{"libone", one_first ? "A" : "B"},
                                    std::pair{"libtwo", one_first ? "B" : "A"}})
                if (auto at = t.find(from); at != std::string::npos)
                    t.replace(at, std::string(from).size(), to);
        EXPECT_EQ(infos, c.infos);
        EXPECT_EQ(log.has("ERROR", "aborting chkhead"), c.result == -1);
    }
}

// --- zum_chkinst ---

TEST_F(RepairTest, ChkinstWithoutVoteModeKeepsEveryInvalidDirectory) {
    ASSERT_TRUE(inv.lock());
    inv.add({"good"});
    // This directory has a description but no inst.txt, so it is as invalid as the empty one.
    inv.write("installed/noinst/desc.txt", "dn: ezukName=noinst\n");
    inv.mkdir("installed/empty");
    inv.mkdir("installed/.hidden");
    vote_mode = 2; // not asking
    EXPECT_EQ(run(zum_chkinst, "R\n"), 2);
    EXPECT_NE(shown.find("noinst is not a valid package dir\n"), std::string::npos);
    EXPECT_NE(shown.find("empty is not a valid package dir\n"), std::string::npos);
    EXPECT_TRUE(log.has("INFO", "keeping noinst"));
    EXPECT_TRUE(log.has("INFO", "keeping empty"));
    // The three are good, noinst and empty: directories looked at, whether valid or not. A name
    // with a leading dot is passed over, so .hidden is neither counted nor reported.
    EXPECT_TRUE(log.has("DEBUG", "Found 3 packages"));
    EXPECT_EQ(count_of(asked, "Choice"), 0);
    for (const char *d : {"installed/noinst", "installed/empty", "installed/.hidden"})
        EXPECT_TRUE(inv.exists(d)) << d;
}

TEST_F(RepairTest, ChkinstRemoveAllRemovesTheFirstAndEveryLaterWithoutAsking) {
    ASSERT_TRUE(inv.lock());
    inv.add({"good"});
    for (const char *d : {"one", "two", "three"})
        inv.sized(std::string("installed/") + d + "/f", 5);
    vote_mode = 1;
    // One answer is supplied for three directories. R covers the entry it is asked about and the
    // later ones, so the second and third go without a question.
    EXPECT_EQ(run(zum_chkinst, "R\n"), 3);
    EXPECT_EQ(count_of(asked, "Choice [k]: "), 1);
    EXPECT_NE(asked.find("k: keep entry\nL: Leave all entries\nd: delete entry\n"
                         "R: Remove all entries\na: abort chkinst\n"),
              std::string::npos);
    // The path stops at the slash, because which directory is met first depends on the order in
    // which the file system lists them.
    EXPECT_EQ(count_of(asked, "\nremove directory " + inv.path("installed/")), 1);
    for (const char *d : {"one", "two", "three"}) {
        EXPECT_FALSE(inv.exists(std::string("installed/") + d)) << d;
        EXPECT_TRUE(log.has("INFO", std::string("removing ") + d)) << d;
    }
    EXPECT_NE(zu::unique_zui(zum_zul_info(inv.handle(), "good")), nullptr);
}

TEST_F(RepairTest, ChkinstDeleteOneThenKeepTheRest) {
    ASSERT_TRUE(inv.lock());
    for (const char *d : {"one", "two", "three"}) inv.mkdir(std::string("installed/") + d);
    vote_mode = 1;
    // The d removes the first directory; L answers the second question and stands for the third
    // entry as well. All three count in the result, kept or removed.
    EXPECT_EQ(run(zum_chkinst, "d\nL\n"), 3);
    EXPECT_EQ(count_of(asked, "Choice [k]: "), 2);
    const auto infos = log.texts("INFO");
    ASSERT_EQ(infos.size(), 3u);
    // The listing order is not fixed, so the name is read back from the log. Cutting off nine
    // characters works on any text, so the next line checks that they really were "removing ".
    const std::string first = infos[0].substr(std::string("removing ").size());
    EXPECT_EQ(infos[0], "removing " + first);
    EXPECT_FALSE(inv.exists("installed/" + first));
    for (std::size_t i = 1; i < infos.size(); ++i) {
        // A result of 0 from rfind with start position 0 means that the text begins with "keeping
        // ", which is eight characters long and explains the substr(8) below.
        ASSERT_EQ(infos[i].rfind("keeping ", 0), 0u) << infos[i];
        EXPECT_TRUE(inv.exists("installed/" + infos[i].substr(8)));
    }
}

// --- zum_cleanup ---

TEST_F(RepairTest, CleanupWithoutVoteModeDeletesEveryLeftoverAndNothingElse) {
    // Leftovers are directories like .gone.old in installed, plain files like .gone.old in
    // fileindex and plain files like gone_x86_64_1.0.zuk in stagearea. The other entries each miss
    // one part of that: the leading dot, the ending or the kind of file.
    ASSERT_TRUE(inv.lock());
    inv.add({"live"});
    inv.sized("installed/.gone.old/desc.txt", 1000);
    inv.sized("installed/.gone.old/hash/data.txt", 24);
    inv.sized("installed/.old", 1); // a file, not a directory
    inv.sized("installed/.kept.old.1/x", 1);
    inv.sized("installed/kept.old/x", 1);
    inv.sized("installed/.old1.old/x", 1); // its first ".old" does not end it
    inv.sized("fileindex/.gone.old", 200);
    inv.sized("fileindex/.live.old.bak", 1);
    inv.sized("fileindex/live.old", 1);
    inv.sized("fileindex/live", 1);
    inv.mkdir("fileindex/.dir.old");
    inv.sized("stagearea/gone_x86_64_1.0.zuk", 100);
    inv.sized("stagearea/x.zuk.part", 1);
    // Kept because its first .zuk is not the end of the name; that the name also ends in .zuk
    // makes no difference.
    inv.sized("stagearea/x.zuk.zuk", 1);
    inv.mkdir("stagearea/stage.zuk");
    inv.sized("stagearea/live_x86_64_1.0/new/info/desc.txt", 1);
    // The link has a fitting name but is not a plain file. Neither it nor the file it points to
    // may go, and both are checked at the end.
    ASSERT_EQ(::symlink("/etc/passwd", inv.path("stagearea/link.zuk").c_str()), 0);

    EXPECT_EQ(run(zum_cleanup, "k\nk\nk\n"), 3);
    EXPECT_EQ(count_of(asked, "Choice"), 0);
    // The list is compared as a whole, so one removal too many would fail here even for an entry
    // missing from the loops below. It also fixes the order of the areas. The total is 1000 + 24 +
    // 200 + 100 = 1324 bytes.
    EXPECT_EQ(log.texts("INFO"),
              (std::vector<std::string>{
                  "installed: removing .gone.old", "fileindex: removing .gone.old",
                  "stagearea: removing gone_x86_64_1.0.zuk",
                  "total: 1.3 kB", // 1324 bytes
              }));
    for (const char *gone :
         {"installed/.gone.old", "fileindex/.gone.old", "stagearea/gone_x86_64_1.0.zuk"})
        EXPECT_FALSE(inv.exists(gone)) << gone;
    for (const char *kept : {"installed/live/desc.txt", "installed/.old", "installed/.kept.old.1/x",
                             "installed/kept.old/x", "fileindex/.live.old.bak",
                             "fileindex/live.old", "fileindex/live", "fileindex/.dir.old",
                             "stagearea/x.zuk.part", "stagearea/x.zuk.zuk", "stagearea/stage.zuk",
                             "stagearea/live_x86_64_1.0/new/info/desc.txt", "stagearea/link.zuk"})
        EXPECT_TRUE(inv.exists(kept)) << kept;
    EXPECT_TRUE(fs::exists("/etc/passwd"));
}

TEST_F(RepairTest, CleanupStandingAnswersLastOneAreaOnly) {
    ASSERT_TRUE(inv.lock());
    // Two leftovers in an area are needed to see whether an answer carries over to the second one.
    inv.sized("installed/.a.old/f", 10);
    inv.sized("installed/.b.old/f", 10);
    inv.sized("fileindex/.a.old", 10);
    inv.sized("fileindex/.b.old", 10);
    inv.sized("stagearea/a.zuk", 10);
    vote_mode = 1;
    // Remove all installed leftovers, leave all file indexes; the stage question meets the end
    // of input and takes the default, delete.
    EXPECT_EQ(run(zum_cleanup, "R\nL\n"), 3);
    // There are five leftovers but three questions, one for each area, since R and L spare the
    // second question only within their own area.
    EXPECT_EQ(count_of(asked, "Choice [d]: "), 3);
    EXPECT_EQ(count_of(asked, "\ninstalled: delete directory " + inv.path("installed/.")), 1);
    EXPECT_EQ(count_of(asked, "\nfileindex: delete file " + inv.path("fileindex/.")), 1);
    EXPECT_NE(
        asked.find("\nstagearea: delete file " + inv.path("stagearea/a.zuk") + " with size 10\n"),
        std::string::npos);
    EXPECT_NE(asked.find("a: abort cleanup\n"), std::string::npos);
    EXPECT_FALSE(inv.exists("installed/.a.old"));
    EXPECT_FALSE(inv.exists("installed/.b.old"));
    EXPECT_TRUE(inv.exists("fileindex/.a.old"));
    EXPECT_TRUE(inv.exists("fileindex/.b.old"));
    EXPECT_FALSE(inv.exists("stagearea/a.zuk"));
    EXPECT_TRUE(log.has("INFO", "fileindex: keeping .a.old"));
    // Only deleted entries count, unlike in zum_chkinst: two from installed and one from stagearea
    // at 10 bytes each give the result 3 and 30 bytes. The two kept file indexes are left out of
    // both.
    EXPECT_TRUE(log.has("INFO", "total: 30 bytes"));
}

TEST_F(RepairTest, CleanupAbortAtTheSecondQuestionAfterTheFirstWasHandled) {
    ASSERT_TRUE(inv.lock());
    inv.sized("installed/.a.old/f", 10);
    inv.sized("fileindex/.a.old", 10);
    vote_mode = 1;
    // An abort does not undo anything: the first leftover is already gone when the second question
    // is answered with a, and the result is -1 without a total.
    EXPECT_EQ(run(zum_cleanup, "d\na\n"), -1);
    EXPECT_EQ(count_of(asked, "Choice [d]: "), 2);
    EXPECT_FALSE(inv.exists("installed/.a.old"));
    EXPECT_TRUE(inv.exists("fileindex/.a.old"));
    EXPECT_TRUE(log.has("INFO", "installed: removing .a.old"));
    EXPECT_TRUE(log.has("ERROR", "aborting cleanup"));
    EXPECT_FALSE(log.contains("total:"));
}

TEST_F(RepairTest, CleanupFailsOnAnUnreadableAreaAfterTheEarlierOnes) {
    ASSERT_TRUE(inv.lock());
    inv.sized("installed/.a.old/f", 10);
    // A plain file in place of the directory makes opening it fail with "Not a directory".
    // stagearea is the last area, so the leftover in installed has been deleted by then.
    fs::remove_all(inv.path("stagearea"));
    inv.write("stagearea", "a file where the area should be");
    EXPECT_EQ(run(zum_cleanup), -1);
    EXPECT_FALSE(inv.exists("installed/.a.old"));
    EXPECT_TRUE(log.has("INFO", "failure opening <" + inv.path("stagearea") +
                                    "> for reading: Not a directory"));
    EXPECT_FALSE(log.contains("total:"));
}

TEST_F(RepairTest, CleanupDoesNotCountADirectoryItCouldNotRemove) {
    ASSERT_TRUE(inv.lock());
    inv.sized("installed/.a.old/f", 10);
    inv.sized("fileindex/.a.old", 7);
    // A mount point inside a leftover cannot be removed, even by root.
    inv.mkdir("installed/.b.old/mnt");
    const std::string mnt = inv.path("installed/.b.old/mnt");
    // Mounting needs privileges that a test run may lack; the case is then skipped instead of
    // failing.
    if (::mount("none", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    inv.sized("installed/.b.old/mnt/busy", 5);
    // The result is kept and the file system unmounted before anything is checked, since a mount
    // left in place would also block the removal of the temporary directory.
    const int rc = run(zum_cleanup);
    ::umount(mnt.c_str());
    // The two counted are .a.old in installed and in fileindex, 10 + 7 = 17 bytes. The 5 bytes
    // under the mount point are left out, although the line "removing .b.old" is logged for that
    // directory too.
    EXPECT_EQ(rc, 2);
    EXPECT_TRUE(log.has("ERROR", "installed: failed to remove " + inv.path("installed/.b.old")));
    EXPECT_TRUE(log.has("INFO", "installed: removing .b.old"));
    EXPECT_TRUE(log.has("INFO", "total: 17 bytes"));
    EXPECT_FALSE(inv.exists("installed/.a.old"));
}

// --- zum_fixinst_zuk ---

TEST_F(RepairTest, FixinstDependencyToExplicitKeepsTheRestAndAppendsAnUpdateTime) {
    ASSERT_TRUE(inv.lock());
    inv.add({"libfoo", "D", "app", {}, {"1700000100"}});
    inv.write("installed/libfoo/hash/data.txt", "/usr/lib/libfoo.so 0123\n");
    inv.write("installed/libfoo/init/00-add.sh", "echo hi\n");
    // Stands for what an interrupted earlier run leaves behind. It lies where the old registration
    // would be moved aside, and it must neither stop the change nor survive it.
    inv.mkdir("installed/.libfoo.old/leftover");
    const std::string dir = "installed/libfoo/";
    const std::string desc = read_file(inv.path(dir + "desc.txt"));
    const std::string hash = read_file(inv.path(dir + "hash/data.txt"));
    const std::string script = read_file(inv.path(dir + "init/00-add.sh"));
    // The inode is remembered to tell a new file from one written over in place, which the content
    // alone would not show.
    struct stat old_inst {};
    ASSERT_EQ(::stat(inv.path(dir + "inst.txt").c_str(), &old_inst), 0);

    zu::unique_zui zui(zum_zul_info(inv.handle(), "libfoo"));
    ASSERT_NE(zui, nullptr);
    // The clock is read on both sides of the call, so the appended time only has to lie between
    // the two values, and a second that passes meanwhile does no harm.
    const std::int64_t t0 = std::time(nullptr);
    ASSERT_EQ(zum_fixinst_zuk(inv.handle(), zui.get(), 'X', nullptr), 0);
    const std::int64_t t1 = std::time(nullptr);

    // The change of type is logged at ERROR level although the call succeeds, so an entry at that
    // level does not mean failure here.
    EXPECT_TRUE(log.has("ERROR", "zum_fixinst_zuk: change install_type from D to X for package "
                                 "libfoo_x86_64_1.0"));
    EXPECT_TRUE(log.has("DEBUG", "fixing installation info for libfoo "));
    EXPECT_EQ(read_file(inv.path(dir + "desc.txt")), desc);
    EXPECT_EQ(read_file(inv.path(dir + "hash/data.txt")), hash);
    EXPECT_EQ(read_file(inv.path(dir + "init/00-add.sh")), script);
    struct stat new_inst {};
    ASSERT_EQ(::stat(inv.path(dir + "inst.txt").c_str(), &new_inst), 0);
    EXPECT_NE(new_inst.st_ino, old_inst.st_ino); // replaced by a rename, not rewritten
    EXPECT_FALSE(inv.exists("installed/.libfoo.new"));
    EXPECT_FALSE(inv.exists("installed/.libfoo.old"));

    // Read afresh from disk, so the checks see what was written and not the record passed to the
    // call.
    zu::unique_zui after(zum_zul_info(inv.handle(), "libfoo"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->install_type, 'X');
    EXPECT_EQ(after->install_time, 1700000000);
    ASSERT_NE(after->update_times, nullptr);
    // The earlier time stays in front, the new one follows, and a zero ends the array.
    EXPECT_EQ(after->update_times[0], 1700000100);
    EXPECT_GE(after->update_times[1], t0);
    EXPECT_LE(after->update_times[1], t1);
    EXPECT_EQ(after->update_times[2], 0);
}

TEST_F(RepairTest, FixinstWithTheSameTypeKeepsTheHeadAndLogsNoChange) {
    ASSERT_TRUE(inv.lock());
    inv.add({"libbar", "D", "app"});
    zu::unique_zui zui(zum_zul_info(inv.handle(), "libbar"));
    ASSERT_NE(zui, nullptr);
    // The head passed in is what gets recorded: it was app before and is editor afterwards. With
    // the type unchanged, nothing is logged at ERROR level, but an update time is still added.
    ASSERT_EQ(zum_fixinst_zuk(inv.handle(), zui.get(), 'D', "editor"), 0);
    EXPECT_TRUE(log.at("ERROR").empty());
    zu::unique_zui after(zum_zul_info(inv.handle(), "libbar"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->install_type, 'D');
    EXPECT_STREQ(after->install_head, "editor");
    ASSERT_NE(after->update_times, nullptr);
    EXPECT_NE(after->update_times[0], 0);
    // The package had no update time before, so the new one is the first entry and the closing
    // zero follows at once.
    EXPECT_EQ(after->update_times[1], 0);
}

TEST_F(RepairTest, FixinstFailsWhenTheNewInformationCannotBePutInPlace) {
    ASSERT_TRUE(inv.lock());
    inv.add({"libfoo", "D", "app"});
    zu::unique_zui zui(zum_zul_info(inv.handle(), "libfoo"));
    ASSERT_NE(zui, nullptr);
    // The record was loaded before the directory goes, so the call gets a valid description of a
    // package that no longer exists on disk. It has to fail without leaving a half-made
    // .libfoo.new or bringing the directory back.
    fs::remove_all(inv.path("installed/libfoo"));
    EXPECT_EQ(zum_fixinst_zuk(inv.handle(), zui.get(), 'X', nullptr), -1);
    EXPECT_TRUE(log.has("ERROR", "zum_fixinst_zuk: Failed to write new install info for "
                                 "package libfoo_x86_64_1.0"));
    EXPECT_FALSE(inv.exists("installed/.libfoo.new"));
    EXPECT_FALSE(inv.exists("installed/libfoo"));

    // A name that would lead out of the installed area is refused before anything is made.
    inv.mkdir("evil");
    // The record owns its name and releases it at the end of the test, so the old string is freed
    // and the new one comes from strdup, not from a literal.
    std::free(zui->name);
    zui->name = strdup("../evil");
    EXPECT_EQ(zum_fixinst_zuk(inv.handle(), zui.get(), 'X', nullptr), -1);
    // Joined to the installed area, "../evil" would lead to the directory evil made above, which
    // exists so that such a write could succeed and be seen.
    EXPECT_FALSE(inv.exists("evil/inst.txt"));
    // With a dot put in front, as in .libfoo.new, the name would begin with "...", so a directory
    // of that name would show that a path had been built from it.
    EXPECT_FALSE(inv.exists("installed/..."));
}

} // namespace
