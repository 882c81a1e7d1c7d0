// Content verification of an installed package against its recorded hash lists.
#include "engine/chkhash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/paths.h"
#include "foundation/sha1.h"
#include "inventory_fixture.h"
#include "support/log_capture.h"
#include "support/sysroot_guard.h"
#include "ui/zumui.h"

namespace {

namespace fs = std::filesystem;
using zumtest::installed_pkg;
using zumtest::TmpDir;

// The digest is returned as a C string, so the buffer has to hold the hex digits and their
// terminator.
std::string sha1_of(const std::string &text) {
    char hex[SHA1_HEX_SIZE];
    sha1_data(text.data(), static_cast<unsigned>(text.size()), SHA1_FMT_HEX, hex);
    return hex;
}

// The UI handle the engine writes its text lines into, for one test.
class ui_text {
  public:
    // Whatever zumui_init prints to stderr is captured and dropped, to keep it out of the test
    // output. The engine finds the handle through the global zumui, which is why it is set here.
    ui_text() {
        testing::internal::CaptureStderr();
        handle_ = zumui_init(nullptr, 0);
        testing::internal::GetCapturedStderr();
        zumui = handle_;
    }
    // Frees through handle_ and not through the global, so a test may set zumui to null without
    // leaking the handle.
    ~ui_text() { zumui_free(handle_); }
    ui_text(const ui_text &) = delete;
    ui_text &operator=(const ui_text &) = delete;

    // Gives an empty string both when there is no handle and when nothing has been written to it
    // yet.
    std::string text() const { return handle_ && handle_->text ? handle_->text : ""; }

  private:
    zumui_handle *handle_ = nullptr;
};

// One installed package "foo" with a file in each fork, its hash lists, and its data and
// configuration files in a system root of its own.
class chk_world {
  public:
    // The files as installed: fork -> (path, content).
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> files = {
        {"dump", {{"/doc/README", "dump-readme"}}},
        {"init", {{"/00-add.sh", "init-script"}}},
        {"data", {{"/usr/bin/foo", "data-binary"}}},
        {"conf", {{"/etc/foo.conf", "conf-key=1"}}},
    };

    // The package has to be in the inventory before the handle is opened, and the package
    // directory can only be asked for once the handle knows its directories.
    chk_world() {
        inv_.add(installed_pkg{"foo", "foo"});
        h_ = inv_.open();
        pkg_ = ekva_getval(h_->dirs, "installed") + std::string("/foo");
    }
    chk_world(const chk_world &) = delete;
    chk_world &operator=(const chk_world &) = delete;

    // Writes every file where the installation puts it, and the hash lists.
    void install() {
        // The map is walked by fork name, not in the order the engine checks forks; that is
        // harmless, as each fork has a list of its own.
        for (const auto &[fork, list] : files) {
            std::string lines;
            for (const auto &[path, content] : list) {
                // A list line is the hash, a colon and the path without its leading slash, such as
                // HASH:usr/bin/foo for /usr/bin/foo.
                lines += sha1_of(content) + ":" + path.substr(1) + "\n";
                // dump and init files exist only as stored copies and data files only on the
                // system, while conf files exist in both places and so can go wrong in two ways.
                if (fork != "data") write(stored(fork, path), content);
                if (fork == "data" || fork == "conf") write(sys(path), content);
            }
            hash_list(fork, lines);
        }
    }

    // Replaces the whole list of the fork, so entries written by install are no longer checked
    // unless they are repeated.
    void hash_list(const std::string &fork, const std::string &lines) const {
        write(pkg_ + "/hash/" + fork + ".txt", lines);
    }
    // No list at all is a different case from an empty one, which is still reported as found with
    // 0 entries.
    void drop_hash_list(const std::string &fork) const {
        fs::remove(pkg_ + "/hash/" + fork + ".txt");
    }

    // ASSERT_NE needs a function returning void. It leaves only this function, so a caller goes on
    // after a failed write and the test is marked as failed.
    static void write(const std::string &path, const std::string &content) {
        fs::create_directories(fs::path(path).parent_path());
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    // Real paths: the stored copy of a fork's file, and a system path under the root.
    std::string stored(const std::string &fork, const std::string &path) const {
        // path brings its own leading slash, so none is added between it and the fork.
        return pkg_ + "/" + fork + path;
    }
    // The leading slash is dropped because the path is taken relative to the scratch root.
    std::string sys(const std::string &path) const { return sys_.file(path.substr(1)); }
    // A place outside both the inventory and the system root.
    std::string outside(const std::string &name) const { return out_.file(name); }
    const std::string &pkg() const { return pkg_; }
    zum_handle *handle() const { return h_.get(); }

  private:
    // Destruction runs backwards from here: the handle closes while the inventory and both
    // directories still exist.
    TmpDir sys_;
    TmpDir out_;
    zumtest::inventory inv_;
    zumtest::owned_handle h_;
    std::string pkg_;
    // Last, so that the root is in force before the body runs and gone before h_ closes.
    zumtest::sysroot_guard root_{sys_.path().string()};
};

// "{pkg}" becomes the package directory, "{sha:TEXT}" the SHA-1 of TEXT.
std::string expand(std::string s, const chk_world &w) {
    for (std::size_t at; (at = s.find("{pkg}")) != std::string::npos;) s.replace(at, 5, w.pkg());
    // In "{sha:other}" the brace closes at index 10, so the five characters from index 5 are
    // hashed and all eleven are replaced by the digest. A digest contains no brace, so the loop
    // ends. TEXT must not contain a closing brace, as the first one found ends it.
    for (std::size_t at; (at = s.find("{sha:")) != std::string::npos;) {
        std::size_t end = s.find('}', at);
        s.replace(at, end + 1 - at, sha1_of(s.substr(at + 5, end - at - 5)));
    }
    return s;
}

// Keeps the order of the messages and leaves out other levels, so the debug lines written for each
// entry do not disturb exact comparisons.
std::vector<std::string> errors_of(const zumtest::log_capture &log) {
    std::vector<std::string> out;
    for (const auto &l : log.at("ERROR")) out.push_back(l.text);
    return out;
}

// Compared character for character, spelling included, so it has to change together with the
// engine's messages. Forks come in the order dump, init, data, conf. The conf file gives two
// lines, the stored copy first and then the system file, and system paths appear without the
// scratch root.
const std::string kAllVerboseText = "Found 1 hashes stored for fork: dump\n"
                                    "{pkg}/dump/doc/README verfied ok.\n"
                                    "Found 1 hashes stored for fork: init\n"
                                    "{pkg}/init/00-add.sh verfied ok.\n"
                                    "Found 1 hashes stored for fork: data\n"
                                    "/usr/bin/foo verfied ok.\n"
                                    "Found 1 hashes stored for fork: conf\n"
                                    "{pkg}/conf/etc/foo.conf verfied ok.\n"
                                    "/etc/foo.conf verfied ok.\n";
// Without verbose the headings of init and data still appear, while those of dump and conf and the
// lines for verified files do not.
const std::string kQuietText = "Found 1 hashes stored for fork: init\n"
                               "Found 1 hashes stored for fork: data\n";

// result is 0 or the number of problems found in the conf fork; problems in the other forks are
// only logged. errors and text may use the placeholders that expand fills in.
struct chk_case {
    const char *name;
    // Null leaves the package as installed.
    std::function<void(chk_world &)> change; // after installation
    int verbose;
    int result;
    std::vector<std::string> errors;
    std::string text;
};

// Names the case in failure output instead of its bytes.
[[maybe_unused]] void PrintTo(const chk_case &c, std::ostream *os) {
    *os << c.name;
}

class ChkHashCases : public testing::TestWithParam<chk_case> {};

// Each case gets a world of its own, so a change cannot leak into the next case.
TEST_P(ChkHashCases, ResultLogAndText) {
    const chk_case &c = GetParam();
    chk_world w;
    w.install();
    // Runs before the log capture starts, so that only messages of the check itself are compared.
    if (c.change) c.change(w);
    zumtest::log_capture log;
    ui_text ui;

    EXPECT_EQ(zum_chkhash(w.handle(), "foo", c.verbose), c.result);
    std::vector<std::string> want;
    // Expanded only now, because the package directory is a scratch path that differs from world
    // to world.
    for (const auto &e : c.errors) want.push_back(expand(e, w));
    EXPECT_EQ(errors_of(log), want);
    EXPECT_EQ(ui.text(), expand(c.text, w));
}

// The array is filled during static initialisation and copies the two text constants above. Within
// one source file such objects are built in order of definition, so the array must stay below
// them.
const chk_case kCases[] = {
    {"AllGoodVerbose", nullptr, 1, 0, {}, kAllVerboseText},
    {"AllGoodQuiet", nullptr, 0, 0, {}, kQuietText},
    {"NoHashLists",
     [](chk_world &w) {
         // Having no lists is not an error: the result stays 0, and verbose output says so for
         // each fork.
         for (const char *f : {"dump", "init", "data", "conf"}) w.drop_hash_list(f);
     },
     1,
     0,
     {},
     "No hashes stored for fork: dump\n"
     "No hashes stored for fork: init\n"
     "No hashes stored for fork: data\n"
     "No hashes stored for fork: conf\n"},
    {"NoHashListsQuiet",
     [](chk_world &w) {
         // The same state without verbose gives no text at all, not even for init and data.
         for (const char *f : {"dump", "init", "data", "conf"}) w.drop_hash_list(f);
     },
     0,
     0,
     {},
     ""},
    {"EmptyHashListIsFoundWithNoEntries",
     [](chk_world &w) { w.hash_list("data", ""); },
     0,
     0,
     {},
     "Found 1 hashes stored for fork: init\nFound 0 hashes stored for fork: data\n"},
    {"DataFileChanged",
     [](chk_world &w) { chk_world::write(w.sys("/usr/bin/foo"), "tampered"); },
     0,
     0,
     {"zum_chkhash: mismatch on /usr/bin/foo: expected: {sha:data-binary}, found: {sha:tampered}"},
     kQuietText},
    {"DataFileMissing",
     [](chk_world &w) { fs::remove(w.sys("/usr/bin/foo")); },
     1,
     0,
     {"zum_chkhash: /usr/bin/foo not found"},
     "Found 1 hashes stored for fork: dump\n"
     "{pkg}/dump/doc/README verfied ok.\n"
     "Found 1 hashes stored for fork: init\n"
     "{pkg}/init/00-add.sh verfied ok.\n"
     "Found 1 hashes stored for fork: data\n"
     "Found 1 hashes stored for fork: conf\n"
     "{pkg}/conf/etc/foo.conf verfied ok.\n"
     "/etc/foo.conf verfied ok.\n"},
    {"DumpAndInitProblemsDoNotCount",
     [](chk_world &w) {
         // One changed and one absent file are both logged as errors, yet the result stays 0
         // because neither belongs to conf.
         chk_world::write(w.stored("dump", "/doc/README"), "other");
         fs::remove(w.stored("init", "/00-add.sh"));
     },
     0,
     0,
     {"zum_chkhash: mismatch on {pkg}/dump/doc/README: expected: {sha:dump-readme}, found: "
      "{sha:other}",
      "zum_chkhash: {pkg}/init/00-add.sh not found"},
     kQuietText},
    {"ConfEditedOnSystemIsNormal",
     [](chk_world &w) { chk_world::write(w.sys("/etc/foo.conf"), "conf-key=2"); },
     0,
     0,
     {},
     kQuietText + "/etc/foo.conf is not the same on fs, this is normal.\n"},
    {"ConfDeletedFromSystem",
     [](chk_world &w) { fs::remove(w.sys("/etc/foo.conf")); },
     0,
     1,
     {"/etc/foo.conf was not found on fs, this can happen."},
     kQuietText},
    {"StoredConfChanged",
     [](chk_world &w) { chk_world::write(w.stored("conf", "/etc/foo.conf"), "edited"); },
     0,
     1,
     {"zum_chkhash: mismatch on {pkg}/conf/etc/foo.conf: expected: {sha:conf-key=1}, found: "
      "{sha:edited}"},
     kQuietText},
    {"StoredConfAndSystemConfDeleted",
     [](chk_world &w) {
         // The stored copy and the system file are counted separately, so losing both copies of
         // one file gives 2.
         fs::remove(w.stored("conf", "/etc/foo.conf"));
         fs::remove(w.sys("/etc/foo.conf"));
     },
     1,
     2,
     {"zum_chkhash: {pkg}/conf/etc/foo.conf not found",
      "/etc/foo.conf was not found on fs, this can happen."},
     "Found 1 hashes stored for fork: dump\n"
     "{pkg}/dump/doc/README verfied ok.\n"
     "Found 1 hashes stored for fork: init\n"
     "{pkg}/init/00-add.sh verfied ok.\n"
     "Found 1 hashes stored for fork: data\n"
     "/usr/bin/foo verfied ok.\n"
     "Found 1 hashes stored for fork: conf\n"},
    {"ConfProblemsAddUpOverFiles",
     [](chk_world &w) {
         // Adds up to 3: etc/a is absent in both places and counts twice, etc/foo.conf is intact
         // and adds nothing, and etc/b lacks only its system file and counts once.
         w.hash_list("conf", sha1_of("x") + ":etc/a\n" + sha1_of("conf-key=1") + ":etc/foo.conf\n" +
                                 sha1_of("b") + ":etc/b\n");
         // Only the stored copy of etc/b is made, with matching content.
         chk_world::write(w.stored("conf", "/etc/b"), "b");
     },
     0,
     3,
     {"zum_chkhash: {pkg}/conf/etc/a not found", "/etc/a was not found on fs, this can happen.",
      "/etc/b was not found on fs, this can happen."},
     kQuietText},
    {"UpperCaseStoredHashMatches",
     [](chk_world &w) {
         // The comparison has to ignore letter case, since the computed digest is in lower case.
         std::string h = sha1_of("data-binary");
         for (char &ch : h) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         w.hash_list("data", h + ":usr/bin/foo\n");
     },
     0,
     0,
     {},
     kQuietText},
    {"DirectoryOrPipeIsNotReadable",
     [](chk_world &w) {
         // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the
         // test. The engine has to turn such a file down without waiting on it.
         ASSERT_EQ(mkfifo(w.sys("/usr/bin/pipe").c_str(), 0644), 0);
         // Neither a directory nor a pipe counts as a file with content, so both are reported as
         // not found although something exists at each path.
         w.hash_list("data", sha1_of("") + ":usr/bin\n" + sha1_of("") + ":usr/bin/pipe\n");
     },
     0,
     0,
     {"zum_chkhash: /usr/bin not found", "zum_chkhash: /usr/bin/pipe not found"},
     "Found 1 hashes stored for fork: init\nFound 2 hashes stored for fork: data\n"},
};

// The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Verify, ChkHashCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<chk_case> &i) { return i.param.name; });

// For tests that arrange the damage themselves: an installed package, with the log capture and the
// UI text already active when the test body starts.
class ChkHash : public testing::Test {
  protected:
    // Runs after all members are constructed, so the capture is already on while the files are
    // written.
    void SetUp() override { w_.install(); }
    int run(int verbose) { return zum_chkhash(w_.handle(), "foo", verbose); }

    chk_world w_;
    zumtest::log_capture log_;
    ui_text ui_;
};

// A plain TEST, because each round needs a fresh world with just one damaged list.
TEST(ChkHashLists, MalformedListStopsAtItsFork) {
    // The order in which the engine goes through the forks; the loop below depends on it to tell
    // which headings must have appeared.
    const std::vector<std::string> order = {"dump", "init", "data", "conf"};
    for (std::size_t bad = 0; bad < order.size(); ++bad) {
        SCOPED_TRACE(order[bad]);
        chk_world w;
        w.install();
        // A good entry first: what was read before the bad line is dropped too.
        w.hash_list(order[bad], sha1_of("x") + ":x\n" + sha1_of("y") + ":\n");
        zumtest::log_capture log;
        ui_text ui;
        // A malformed list ends the whole check with -1, unlike a damaged file, which is logged
        // and passed over.
        EXPECT_EQ(zum_chkhash(w.handle(), "foo", 1), -1);
        EXPECT_TRUE(
            log.has("ERROR", "zum_chkhash: internal error reading hases on fork: " + order[bad]));
        const std::string text = ui.text();
        for (std::size_t f = 0; f < order.size(); ++f) {
            bool shown =
                text.find("hashes stored for fork: " + order[f] + "\n") != std::string::npos;
            // With bad at 2, the data list, the headings of dump and init must be there and those
            // of data and conf must not. The search text leaves out the leading count, so it finds
            // a heading whatever number it gives.
            EXPECT_EQ(shown, f < bad) << order[f];
        }
        // The entry for x was well formed, but no file of a refused list may be reported as
        // verified.
        EXPECT_EQ(text.find("/x verfied ok."), std::string::npos);
    }
}

TEST_F(ChkHash, ShortLineAfterProblemsStillFails) {
    // On its own this would give a result of 1; the malformed list has to win over it with -1.
    fs::remove(w_.sys("/etc/foo.conf"));
    // The first line is valid and the second has far too few characters before its colon to be a
    // hash.
    w_.hash_list("conf", sha1_of("conf-key=1") + ":etc/foo.conf\nshort:line\n");
    EXPECT_EQ(run(0), -1);
    EXPECT_TRUE(log_.has("ERROR", "zum_chkhash: internal error reading hases on fork: conf"));
    // The bad list is refused before any of its files is looked at.
    EXPECT_FALSE(log_.has("ERROR", "/etc/foo.conf was not found on fs, this can happen."));
}

TEST_F(ChkHash, NotInstalled) {
    // Names are not taken as loose paths: "foo/" would lead to the directory of foo on disk, yet
    // it is refused like a package that does not exist.
    for (const char *name : {"bar", "../foo/..", "foo/"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(zum_chkhash(w_.handle(), name, 1), -1);
        EXPECT_TRUE(log_.has("ERROR", std::string("zum_chkhash: ") + name + " is not installed"));
    }
    // A null handle or a null name also gives -1 instead of a crash.
    EXPECT_EQ(zum_chkhash(nullptr, "foo", 1), -1);
    EXPECT_EQ(zum_chkhash(w_.handle(), nullptr, 1), -1);
    // None of the refused calls gets as far as writing a fork heading, even with verbose on.
    EXPECT_EQ(ui_.text(), "");
}

TEST_F(ChkHash, LogsEveryEntryAtDebug) {
    // Runs without verbose, to show that the debug entries do not depend on it. They carry the
    // path with its leading slash, although the list stores it without one.
    EXPECT_EQ(run(0), 0);
    for (const auto &[fork, list] : w_.files)
        for (const auto &[path, content] : list)
            EXPECT_TRUE(log_.has("DEBUG", "zum_chkhash: found " + sha1_of(content) + ": " + path))
                << fork;
}

TEST_F(ChkHash, ManyFilesAllListedInTheText) {
    // Far more text than the handle's first buffer holds.
    const int n = 5000;
    // want begins at the init fork; the line for the dropped dump list is put in front of it in
    // the final comparison.
    std::string lines, want = "Found 1 hashes stored for fork: init\n" + w_.pkg() +
                              "/init/00-add.sh verfied ok.\n";
    want += "Found " + std::to_string(n) + " hashes stored for fork: data\n";
    for (int i = 0; i < n; ++i) {
        const std::string path = "/usr/share/foo/f" + std::to_string(i);
        const std::string content = "content " + std::to_string(i);
        chk_world::write(w_.sys(path), content);
        lines += sha1_of(content) + ":" + path.substr(1) + "\n";
        // Each line has at least 30 characters, so the 5000 of them come to 150,000 or more. They
        // are expected in list order, with none lost or cut where the buffer grows.
        want += path + " verfied ok.\n";
    }
    // Replaces the entry for /usr/bin/foo, which is therefore not expected in the text although
    // the file is still there.
    w_.hash_list("data", lines);
    w_.drop_hash_list("dump");
    w_.drop_hash_list("conf");
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(ui_.text(),
              "No hashes stored for fork: dump\n" + want + "No hashes stored for fork: conf\n");
    EXPECT_TRUE(errors_of(log_).empty());
}

// Links and ".." in system paths stay inside the system root, as in a chroot.
TEST_F(ChkHash, SystemPathsStayInsideTheRoot) {
    // The same content outside the root: following a path out of it would verify.
    const std::string secret = w_.outside("secret");
    // Holds the same content as the installed file, so a link that was followed out of the root
    // would pass the hash check and expose itself as verified.
    chk_world::write(secret, "data-binary");
    fs::remove(w_.sys("/usr/bin/foo"));
    fs::create_symlink(secret, w_.sys("/usr/bin/foo"));
    // A ".." at the top directory stays there, so surplus ones do no harm: the link climbs to the
    // real top and comes down again to the outside file.
    fs::create_symlink("../../../../../../../../../../.." + secret, w_.sys("/usr/bin/climb"));
    // Links that stay inside, absolute ones taken from the root.
    chk_world::write(w_.sys("/usr/lib/real"), "data-binary");
    // From /usr/bin this leads to /usr/lib/real, which lies within the root.
    fs::create_symlink("../lib/real", w_.sys("/usr/bin/rel"));
    fs::create_symlink("/usr/lib/real", w_.sys("/usr/bin/abs"));
    // One hash serves all five entries, so only the way each path is resolved decides the outcome.
    const std::string h = sha1_of("data-binary");
    // Relative to the root of the real root, the outside file is one ".." away.
    const std::string up = "../" + fs::path(secret).parent_path().filename().string() + "/secret";
    // Makes sure that the path does reach the outside file when nothing confines it; otherwise the
    // "not found" expected below would prove nothing.
    ASSERT_TRUE(fs::exists(w_.sys("/") + "/" + up));
    w_.hash_list("data", h + ":usr/bin/foo\n" + h + ":usr/bin/climb\n" + h + ":" + up + "\n" + h +
                             ":usr/bin/rel\n" + h + ":usr/bin/abs\n");

    // Three entries fail and the result is still 0, since data problems are not counted.
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(errors_of(log_), (std::vector<std::string>{"zum_chkhash: /usr/bin/foo not found",
                                                         "zum_chkhash: /usr/bin/climb not found",
                                                         "zum_chkhash: /" + up + " not found"}));
    const std::string text = ui_.text();
    // Both inner links must verify, which rules out an engine that simply refuses links.
    EXPECT_NE(text.find("/usr/bin/rel verfied ok.\n"), std::string::npos);
    EXPECT_NE(text.find("/usr/bin/abs verfied ok.\n"), std::string::npos);
    EXPECT_EQ(text.find("/usr/bin/foo verfied"), std::string::npos);
}

TEST_F(ChkHash, ConfSystemFileOutsideTheRootIsMissing) {
    const std::string secret = w_.outside("foo.conf");
    chk_world::write(secret, "conf-key=1");
    fs::remove(w_.sys("/etc/foo.conf"));
    fs::create_symlink(secret, w_.sys("/etc/foo.conf"));
    // The outside file has the right content, so following the link would give 0. The result of 1
    // shows that the file was treated as absent, and the stored copy adds nothing to it.
    EXPECT_EQ(run(0), 1);
    EXPECT_EQ(errors_of(log_),
              std::vector<std::string>{"/etc/foo.conf was not found on fs, this can happen."});
}

// Stored copies are read inside their fork directory only.
TEST_F(ChkHash, StoredCopiesStayInsideTheirFork) {
    const std::string secret = w_.outside("secret");
    chk_world::write(secret, "dump-readme");
    const std::string desc = zumtest::read_file(w_.pkg() + "/desc.txt");
    // Its hash is used below, so an unreadable description must stop the test here.
    ASSERT_FALSE(desc.empty());
    fs::create_symlink(secret, w_.stored("dump", "/abs"));
    // The target stays inside the package but leaves the dump directory, which is already too far.
    fs::create_symlink("../desc.txt", w_.stored("dump", "/up"));
    // Relative from the dump directory to the outside file.
    const std::string climb = fs::relative(secret, w_.pkg() + "/dump").string();
    // Guards the entry built from climb: it has to leave the fork by going upwards for the test to
    // mean anything.
    ASSERT_EQ(climb.rfind("../", 0), 0u);
    // These are the correct hashes of the two targets, so an entry can fail only because of its
    // path, not because of its content.
    const std::string hs = sha1_of("dump-readme"), hd = sha1_of(desc);
    // Four ways out of the fork, by link and by "..", followed by a regular entry that shows the
    // list is still worked through to its end.
    w_.hash_list("dump", hs + ":abs\n" + hd + ":up\n" + hd + ":../desc.txt\n" + hs + ":" + climb +
                             "\n" + sha1_of("dump-readme") + ":doc/README\n");
    w_.hash_list("conf", hd + ":../desc.txt\n");
    // The system file "/../desc.txt" is "/desc.txt" of the root: only the stored copy fails.
    chk_world::write(w_.sys("/desc.txt"), desc);

    // The four dump failures are not counted; the 1 comes from the stored conf copy.
    EXPECT_EQ(run(1), 1);
    const std::string dump = w_.pkg() + "/dump";
    EXPECT_EQ(errors_of(log_), (std::vector<std::string>{
                                   "zum_chkhash: " + dump + "/abs not found",
                                   "zum_chkhash: " + dump + "/up not found",
                                   "zum_chkhash: " + dump + "/../desc.txt not found",
                                   "zum_chkhash: " + dump + "/" + climb + " not found",
                                   "zum_chkhash: " + w_.pkg() + "/conf/../desc.txt not found",
                               }));
    const std::string text = ui_.text();
    EXPECT_NE(text.find(dump + "/doc/README verfied ok.\n"), std::string::npos);
    // The newline in front pins this to the line of the system file; the stored path also ends in
    // /../desc.txt, but with the conf directory before it.
    EXPECT_NE(text.find("\n/../desc.txt verfied ok.\n"), std::string::npos);
}

TEST_F(ChkHash, ForkDirectoryThatIsALinkIsNotFollowed) {
    const std::string elsewhere = w_.outside("dump");
    // A rename works only within one file system, so both scratch directories have to be on the
    // same one.
    fs::rename(w_.pkg() + "/dump", elsewhere);
    fs::create_symlink(elsewhere, w_.pkg() + "/dump");
    // The file can still be reached through the link with its content unchanged, yet it must be
    // reported as not found. As a dump problem it leaves the result at 0.
    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(errors_of(log_),
              std::vector<std::string>{"zum_chkhash: " + w_.pkg() + "/dump/doc/README not found"});
}

TEST_F(ChkHash, WithoutUiHandleOnlyTheLogSpeaks) {
    // Takes the handle away from the engine only; ui_ still owns it, so its text can be read below
    // and it is freed as usual.
    zumui = nullptr;
    fs::remove(w_.sys("/etc/foo.conf"));
    // Verbose is on, so the engine would have lines to write; without a handle it must drop them
    // and still return the right count.
    EXPECT_EQ(run(1), 1);
    EXPECT_TRUE(log_.has("ERROR", "/etc/foo.conf was not found on fs, this can happen."));
    EXPECT_EQ(ui_.text(), "");
}

} // namespace
