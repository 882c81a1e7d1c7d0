// pzum history: the record each changing request leaves in var/lib/zum/history, and the
// history command reading them back, through the real pzum on a sandboxed system.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "pzum/pzum_fixture.h"
#include "pzum/system_view.h"

namespace zumtest {
namespace {

namespace fs = std::filesystem;

// The path as the sandboxed system sees it; box.real() turns it into the path on this machine.
const char *kRecords = "/var/lib/zum/history";

// The JSON document pzum printed, read by python3 and flattened to lines: a transaction's
// head, then one line per package.
std::vector<std::string> flatten(const pzum_box &box, const std::string &json) {
    // Mode "w" empties the file, so several calls in one test each read only their own document.
    const std::string file = box.tmp().file("history.json");
    {
        std::FILE *f = std::fopen(file.c_str(), "w");
        std::fputs(json.c_str(), f);
        std::fclose(f);
    }
    // The shell sees the script in single quotes, so the Python inside uses only double quotes.
    // One loop serves both forms: the list has "transactions", a single id has "transaction". A
    // JSON null prints as None, an empty or null version as "-", and counts as sorted pairs, such
    // as [('install', 2)].
    const std::string cmd =
        "python3 -c 'import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "assert d[\"command\"]==\"history\"\n"
        "for t in d[\"transactions\"] if \"transactions\" in d else [d[\"transaction\"]]:\n"
        "  print(t[\"id\"],t[\"user\"],t[\"for_uid\"],t[\"command_line\"],t[\"result\"],"
        "sorted(t[\"counts\"].items()))\n"
        "  for p in t.get(\"packages\",[]):\n"
        "    print(\" \",p[\"action\"],p[\"name\"],p[\"old_version\"] or \"-\","
        "p[\"new_version\"] or \"-\",p[\"reason\"],p[\"needed_by\"],p[\"done\"])' " +
        file;
    std::FILE *p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    // Malformed JSON, a missing key or a wrong "command" ends python with a non-zero status, and a
    // failed popen gives -1, so each fails the test with the document shown.
    const int st = p ? ::pclose(p) : -1;
    EXPECT_EQ(st, 0) << json;
    return run_result::lines(out);
}

// With no arguments this reads the list, one line per transaction; with an id it reads that
// transaction, whose head is followed by a line for each package.
std::vector<std::string> shown(const pzum_box &box, const std::vector<std::string> &args) {
    std::vector<std::string> a = {"--format", "json", "history"};
    a.insert(a.end(), args.begin(), args.end());
    const run_result r = box.run(a);
    EXPECT_EQ(r.status, 0) << show(r);
    return flatten(box, r.out);
}

TEST(PzumHistory, InstallUpgradeAndRemoveAreThreeTransactions) {
    pzum_box box;
    box.build({.name = "lib", .data = {{"/usr/lib/lib.txt", "lib\n"}}});
    box.build({.name = "app", .depends = {"lib"}});
    box.index();
    ASSERT_EQ(box.run({"install", "app"}).status, 0);
    // The new version must be indexed before the upgrade. The first build named no version and is
    // reported as 1.0 below.
    box.build({.name = "app", .version = "2.0", .depends = {"lib"}});
    box.index();
    ASSERT_EQ(box.run({"upgrade", "app"}).status, 0);
    const run_result rm = box.run({"--yes", "remove", "app"});
    ASSERT_EQ(rm.status, 0) << show(rm);

    const std::vector<std::string> list = shown(box, {});
    // Installing app brings lib along, so the count is 2; the upgrade touches app alone, so 1;
    // removing app also takes lib, which nothing else needs, so 2 again.
    const std::vector<std::string> want = {
        "1 root None pzum install app complete [('install', 2)]",
        "2 root None pzum upgrade app complete [('upgrade', 1)]",
        "3 root None pzum --yes remove app complete [('remove', 2)]"};
    EXPECT_EQ(list, want);
    EXPECT_EQ(shown(box, {"1"}),
              (std::vector<std::string>{want[0], "  install app - 1.0 requested None True",
                                        "  install lib - 1.0 dependency app True"}));
    EXPECT_EQ(shown(box, {"2"}),
              (std::vector<std::string>{want[1], "  upgrade app 1.0 2.0 requested None True"}));
    // The two removals may be listed in either order, so the lines are joined and searched rather
    // than compared by position.
    const std::vector<std::string> third = shown(box, {"3"});
    ASSERT_EQ(third.size(), 3u);
    EXPECT_TRUE(contains(third[1] + third[2], "remove app 2.0 - requested None True"));
    EXPECT_TRUE(contains(third[1] + third[2], "remove lib 1.0 - dependency app True"));

    // Still three lines after four JSON queries: reading the history records nothing.
    const run_result text = box.run({"history"});
    ASSERT_EQ(text.status, 0) << show(text);
    ASSERT_EQ(text.out_lines().size(), 3u) << show(text);
    EXPECT_TRUE(contains(text.out_lines()[1], "  root  pzum upgrade app  complete  upgrade 1"))
        << show(text);
    const run_result one = box.run({"history", "1"});
    ASSERT_EQ(one.status, 0) << show(one);
    EXPECT_TRUE(contains(one.out, "Result:   complete\n")) << show(one);
    EXPECT_TRUE(contains(one.out, "  install   lib 1.0, as a dependency of app\n")) << show(one);

    // A query any user may make.
    if (::geteuid() == 0) {
        run_opts nobody;
        nobody.uid = 65534;
        const run_result as_nobody = box.run({"history"}, nobody);
        EXPECT_EQ(as_nobody.status, 0) << show(as_nobody);
        EXPECT_EQ(as_nobody.out, text.out);
    }

    // Readable by everyone, written by root only.
    struct stat st {};
    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so an
    // unexpected one fails the comparison. A record's file name is its id padded to eight digits:
    // 2 becomes 00000002.txt.
    ASSERT_EQ(::stat(box.real(kRecords).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(box.real(std::string(kRecords) + "/00000002.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The package line is there although the install failed, with done False, and the counts are empty
// because they cover only what was completed.
TEST(PzumHistory, AFailingInstallIsRecordedAsFailed) {
    pzum_box box;
    box.build({.name = "tool", .init = {{"/99-add.sh", "exit 1\n", 0755}}});
    box.index();
    const run_result r = box.run({"install", "tool"});
    ASSERT_EQ(r.status, 1) << show(r);
    EXPECT_EQ(shown(box, {"1"}),
              (std::vector<std::string>{"1 root None pzum install tool failed []",
                                        "  install tool - 1.0 requested None False"}));
}

// pzum killed in the middle: its record stays, as interrupted.
TEST(PzumHistory, AKilledRequestLeavesItsRecordInterrupted) {
    pzum_box box;
    // The script finds pzum among its ancestors with the shell's builtins alone.
    const std::string killer = "p=$PPID\n"
                               "while [ \"$p\" -gt 1 ]; do\n"
                               "  read -r c < /proc/$p/comm\n"
                               "  if [ \"$c\" = pzum ]; then kill -KILL $p; exit 0; fi\n"
                               "  read -r a b c p rest < /proc/$p/stat\n"
                               "done\n"
                               "exit 1\n";
    // The script climbs from its parent upwards. The fourth field of /proc/PID/stat is the
    // parent's pid, so "42 (sh) S 17 ..." sets p to 17 for the next round. Reaching pid 1 without
    // meeting pzum exits with 1, which would show as a plain failure instead of a kill.
    box.build({.name = "tool", .init = {{"/99-add.sh", killer, 0755}}});
    box.index();
    const run_result r = box.run({"install", "tool"});
    // Death by a signal is seen as -1, which keeps it apart from the 1 of a failed install.
    ASSERT_EQ(r.status, -1) << show(r);
    const std::vector<std::string> list = shown(box, {"1"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].starts_with("1 root None pzum install tool interrupted")) << list[0];
    EXPECT_EQ(list[1], "  install tool - 1.0 requested None False");
}

// Four requests succeed but only two leave a record: the first install is 1 and the first mark is
// 2. The second mark and the second install find nothing to change.
TEST(PzumHistory, MarkIsATransactionAndNothingDoneLeavesNone) {
    pzum_box box;
    box.build({.name = "lib"});
    box.build({.name = "app", .depends = {"lib"}});
    box.index();
    ASSERT_EQ(box.run({"install", "app"}).status, 0);
    ASSERT_EQ(box.run({"mark", "--explicit", "lib"}).status, 0);
    // Already so: nothing changes, nothing is recorded.
    ASSERT_EQ(box.run({"mark", "--explicit", "lib"}).status, 0);
    ASSERT_EQ(box.run({"install", "app"}).status, 0);
    // A mark moves no version, so old and new are both 1.0; what changes is the reason, from
    // dependency to requested.
    EXPECT_EQ(shown(box, {"2"}),
              (std::vector<std::string>{"2 root None pzum mark --explicit lib complete "
                                        "[('mark', 1)]",
                                        "  mark lib 1.0 1.0 requested None True"}));
    EXPECT_EQ(shown(box, {}).size(), 2u);
}

TEST(PzumHistory, ADamagedRecordIsNamedAndTheRestListed) {
    pzum_box box;
    box.build({.name = "a"});
    box.build({.name = "b"});
    box.build({.name = "c"});
    box.index();
    // One install per package fixes the ids: a is 1, b is 2, c is 3.
    for (const char *n : {"a", "b", "c"}) ASSERT_EQ(box.run({"install", n}).status, 0);
    const std::string dir = box.real(kRecords);
    // Cut short, and garbage.
    const std::string first = read_file(dir + "/00000001.txt");
    // Losing just the last four bytes must be noticed, although everything before them is intact.
    box.write(dir + "/00000001.txt", first.substr(0, first.size() - 4));
    box.write(dir + "/00000003.txt", "\x01\x02 not a record\n");
    const run_result r = box.run({"history"});
    EXPECT_EQ(r.status, 0) << show(r);
    ASSERT_EQ(r.out_lines().size(), 1u) << show(r);
    EXPECT_TRUE(r.out_lines()[0].starts_with("2  ")) << show(r);
    EXPECT_TRUE(contains(r.err, "00000001.txt is damaged")) << show(r);
    EXPECT_TRUE(contains(r.err, "00000003.txt is damaged")) << show(r);
    // Damage is a warning in the list, which still succeeds, but an error with status 1 when the
    // damaged record is the one asked for.
    const run_result one = box.run({"history", "1"});
    EXPECT_EQ(one.status, 1) << show(one);
    EXPECT_TRUE(contains(one.err, "00000001.txt is damaged")) << show(one);
    const run_result json = box.run({"--format", "json", "history"});
    EXPECT_EQ(json.status, 0) << show(json);
    // Only stdout is parsed, so the document must stay valid JSON with record 2 alone in it.
    EXPECT_EQ(flatten(box, json.out).size(), 1u);
}

TEST(PzumHistory, ABadOrUnknownIdIsAPlainError) {
    pzum_box box;
    box.build({.name = "a"});
    box.index();
    // Nothing yet: an empty list, no error.
    const run_result empty = box.run({"history"});
    EXPECT_EQ(empty.status, 0) << show(empty);
    EXPECT_EQ(empty.out, "pzum: the history holds no transaction\n") << show(empty);
    EXPECT_TRUE(shown(box, {}).empty());
    ASSERT_EQ(box.run({"install", "a"}).status, 0);
    struct probe {
        const char *id;
        const char *says;
    };
    // Ids start at 1, so 0 is malformed rather than unknown. The twenty nines exceed the largest
    // 64-bit value, 18446744073709551615, and must be refused, not wrapped to some other id. 2 is
    // well formed, but only one install was made.
    for (const probe &p :
         {probe{"x1", "x1 is not a transaction id"}, probe{"0", "0 is not a transaction id"},
          probe{"1.5", "1.5 is not a transaction id"},
          probe{"99999999999999999999", "is not a transaction id"},
          probe{"2", "there is no transaction 2 in the history"}}) {
        const run_result r = box.run({"history", p.id});
        EXPECT_EQ(r.status, 1) << p.id << show(r);
        EXPECT_TRUE(r.err.starts_with("pzum: ")) << show(r);
        EXPECT_TRUE(contains(r.err, p.says)) << p.id << show(r);
        EXPECT_EQ(r.out, "") << show(r);
    }
}

// The user behind sudo counts only when root runs pzum (a sandbox seen as the system: a
// root pzum under sudo ignores ZUM_SYSROOT).
TEST(PzumHistory, TheUserBehindSudoIsRecordedWhenRootRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    pzum_box box;
    box.build({.name = "a"});
    box.build({.name = "b"});
    box.index();
    system_view view{box};
    if (!view.available()) GTEST_SKIP() << "no mount namespace with overlays here";
    if (fs::exists("/etc/zum.conf")) GTEST_SKIP() << "this machine has a real /etc/zum.conf";
    run_opts sudo = view.in_view();
    sudo.env = {"SUDO_UID=4242"};
    const run_result r = box.run({"install", "a"}, sudo);
    ASSERT_EQ(r.status, 0) << show(r);
    run_opts bad = view.in_view();
    // The value starts with digits but is not a number as a whole. It must be ignored, not read as
    // 42, and the install must go on: the second record shows None.
    bad.env = {"SUDO_UID=42x"};
    ASSERT_EQ(box.run({"install", "b"}, bad).status, 0);
    // This runs outside the view, so it also shows that the records landed in the sandbox itself.
    const std::vector<std::string> list = shown(box, {});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].starts_with("1 root 4242 pzum install a complete")) << list[0];
    EXPECT_TRUE(list[1].starts_with("2 root None ")) << list[1];
    const std::string rec = read_file(box.real(kRecords) + "/00000001.txt");
    EXPECT_TRUE(contains(rec, "\nuser root 0\n")) << rec;
    EXPECT_TRUE(contains(rec, " 4242\n")) << rec;
}

// A user's own system image: the variable is anyone's to set, so it names nobody.
TEST(PzumHistory, SudoUidOfAnUnprivilegedCallerCountsForNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the sandbox to another user";
    pzum_box box;
    box.build({.name = "lib"});
    box.build({.name = "app", .depends = {"lib"}});
    box.index();
    ASSERT_EQ(box.run({"install", "app"}).status, 0);
    // The install ran as root, so everything it left has to change hands before uid 65534 can
    // change this system. The root directory is not among the iterator's entries and follows on
    // its own.
    for (const auto &e : fs::recursive_directory_iterator(box.root()))
        ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    ASSERT_EQ(::lchown(box.root().c_str(), 65534, 65534), 0);
    run_opts o;
    o.uid = 65534;
    // The two variables carry different values, so a record naming either one could be told apart.
    o.env = {"SUDO_UID=4242", "PKEXEC_UID=4243"};
    const run_result r = box.run({"mark", "--explicit", "lib"}, o);
    ASSERT_EQ(r.status, 0) << show(r);
    // The install by root was transaction 1, so the mark is 2.
    const std::string rec = read_file(box.real(kRecords) + "/00000002.txt");
    // The name belonging to uid 65534 differs between machines, so only the start of the line and
    // the number are checked.
    EXPECT_TRUE(contains(rec, "\nuser ")) << rec;
    EXPECT_TRUE(contains(rec, " 65534\n")) << rec;
    EXPECT_FALSE(contains(rec, "\nfor ")) << rec;
}

} // namespace
} // namespace zumtest
