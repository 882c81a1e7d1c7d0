// Package scripts: the ZUK_ environment of a run, the command line of each kind of run, real
// runs through the script directory's ash, the configuration scripts and the library cache.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/plan.h"
#include "engine/scripts.h"
#include "engine/scripts_internal.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "support/tmpdir.h"
#include "transactions/sandbox.h"

// Tests how package scripts are started and what they see while running. Plain recipe structs
// become heap records, which go through zum_scriptenv_add, zu::scripts::run or zum_scripts_exe.
// The outcome is read back from the process environment, from files the scripts write and from the
// captured log. Command lines are first compared as text and then run through a real shell with
// awkward paths. The environment and the global have_so outlive a single test, so tests that
// change them check or restore the clean state before they end.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using zu::scripts::run_kind;

char *dup(const std::string &s) {
    return strdup(s.c_str());
}

// Fields are filled by position in the cases below, so their order matters: {"tool", nullptr,
// "4.2"} sets name, variant and version and leaves the rest at their defaults.
struct record_recipe {
    std::string name = "pkg";
    // A null pointer here, as in creator and description, leaves the record's field null. The text
    // is borrowed, so it must live until make_record has copied it.
    const char *variant = nullptr;
    std::string version = "1.0";
    int arch = ZUM_ARCH_X86_64;
    const char *creator = nullptr;
    const char *description = nullptr;
    std::vector<std::string> depends = {};
};

// Copies each string with strdup, so the record shares no memory with the recipe and can outlive
// it.
zu::unique_zui make_record(const record_recipe &s) {
    // The zeroed allocation is what makes every field that is not assigned below read as null.
    zu::unique_zui z(static_cast<zuk_info *>(std::calloc(1, sizeof(zuk_info))));
    z->name = dup(s.name);
    z->version = dup(s.version);
    z->arch = s.arch;
    if (s.variant) z->variant = dup(s.variant);
    if (s.creator) z->creator = dup(s.creator);
    if (s.description) z->description = dup(s.description);
    // An empty dependency list leaves depends null instead of pointing at a list with no entries.
    if (!s.depends.empty()) {
        // One slot more than needed stays null and ends the list: {"a", "b"} takes three pointers.
        z->depends = static_cast<char **>(std::calloc(s.depends.size() + 1, sizeof(char *)));
        for (size_t i = 0; i < s.depends.size(); ++i) z->depends[i] = dup(s.depends[i]);
    }
    return z;
}

// Every ZUK_ entry of the process environment.
std::vector<std::string> zuk_environment() {
    std::vector<std::string> out;
    // Walks the raw array instead of calling getenv, so leftovers show up whatever their full name
    // is.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "ZUK_", 4) == 0) out.emplace_back(*e);
    return out;
}

// Copies a null-terminated list up to its end marker; a null list gives an empty vector.
std::vector<std::string> as_vector(char **list) {
    std::vector<std::string> out;
    for (int i = 0; list && list[i]; ++i) out.emplace_back(list[i]);
    return out;
}

// --- The package environment -------------------------------------------------------------

struct env_case {
    const char *label;
    // When false, the test passes a null record and old_rec is ignored; with_new works the same
    // way for new_rec.
    bool with_old;
    record_recipe old_rec;
    bool with_new;
    record_recipe new_rec;
    // Must hold at least one entry, because the test calls front() on it.
    std::vector<std::string> expected; // NAME=value, in order
};

// Test names show the case's label, not its bytes.
void PrintTo(const env_case &c, std::ostream *os) {
    *os << c.label;
}

class ScriptEnv : public testing::TestWithParam<env_case> {};

// Adds the variables for one pair of records, compares both the returned list and the real
// environment with the case, then deletes them and checks that nothing is left.
TEST_P(ScriptEnv, SetsTheVariablesOfTheRecordsInOrderAndTakesThemAllOutAgain) {
    const env_case &c = GetParam();
    zumtest::log_capture log;
    zu::unique_zui old_zui = c.with_old ? make_record(c.old_rec) : nullptr;
    zu::unique_zui new_zui = c.with_new ? make_record(c.new_rec) : nullptr;
    // A ZUK_ entry left over from earlier would also turn up in the comparison below, so the test
    // stops here if there is one.
    ASSERT_TRUE(zuk_environment().empty());

    char **list = zum_scriptenv_add(old_zui.get(), new_zui.get());
    ASSERT_NE(list, nullptr);
    // This comparison is order-sensitive, unlike the one on the environment below.
    EXPECT_EQ(as_vector(list), c.expected);
    // The environment holds exactly what the list says, by value.
    std::vector<std::string> env = zuk_environment();
    // The order of entries in environ is not part of the check, so both sides are sorted before
    // they are compared.
    std::sort(env.begin(), env.end());
    std::vector<std::string> want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(env, want);
    EXPECT_TRUE(
        log.has("DEBUG", "zum_scriptenv_add: putting " + c.expected.front() + " to environment"));
    // Starts at 1 because the first entry is logged with its own wording, checked just above.
    for (size_t i = 1; i < c.expected.size(); ++i)
        EXPECT_TRUE(log.has("DEBUG", "zum_scriptenv_add: set " + c.expected[i] + " in env"))
            << c.expected[i];

    zum_scriptenv_del(list);
    EXPECT_TRUE(zuk_environment().empty());
    // The log names only the variable, so the value is cut off at the first equals sign:
    // "ZUK_NAME=tool" becomes "ZUK_NAME".
    for (const std::string &e : c.expected)
        EXPECT_TRUE(log.has("DEBUG", "zum_scriptenv_del: removing " + e.substr(0, e.find('=')) +
                                         " from env"));
}

// Serves as the new record of an install and as the old record of a removal, so the two cases
// differ only in the _NEW and _OLD names and their order.
const record_recipe kFull{"tool", "gtk", "2.1", ZUM_ARCH_X86_64, "Jo Packer", "A tool", {"a", "b"}};

// The expected lists fix these rules: ZUK_NAME comes from the old record when there is one; the
// other plain names come from the new record, or from the old one in a removal. With both records
// there is no fallback for a single field: a variant found only in the old record gives
// ZUK_VARIANT_OLD and no ZUK_VARIANT. For each field the order is _OLD, plain, _NEW. Labels become
// test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, ScriptEnv,
    testing::Values(
        env_case{"install_new_only",
                 false,
                 {},
                 true,
                 kFull,
                 {"ZUK_NAME=tool", "ZUK_VARIANT=gtk", "ZUK_VARIANT_NEW=gtk", "ZUK_VERSION=2.1",
                  "ZUK_VERSION_NEW=2.1", "ZUK_ARCHITECTURE=x86_64", "ZUK_ARCHITECTURE_NEW=x86_64",
                  "ZUK_CREATOR=Jo Packer", "ZUK_CREATOR_NEW=Jo Packer", "ZUK_DESCRIPTION=A tool",
                  "ZUK_DESCRIPTION_NEW=A tool", "ZUK_DEPENDENCIES=a b",
                  "ZUK_DEPENDENCIES_NEW=a b"}},
        env_case{"update_variant_only_in_old",
                 true,
                 {"tool", "gtk", "1.0", ZUM_ARCH_I686, nullptr, "Old tool", {}},
                 true,
                 {"tool", nullptr, "2.0", ZUM_ARCH_X86_64, "Jo", "New tool", {"libc"}},
                 {"ZUK_NAME=tool", "ZUK_VARIANT_OLD=gtk", "ZUK_VERSION_OLD=1.0", "ZUK_VERSION=2.0",
                  "ZUK_VERSION_NEW=2.0", "ZUK_ARCHITECTURE_OLD=i686", "ZUK_ARCHITECTURE=x86_64",
                  "ZUK_ARCHITECTURE_NEW=x86_64", "ZUK_CREATOR=Jo", "ZUK_CREATOR_NEW=Jo",
                  "ZUK_DESCRIPTION_OLD=Old tool", "ZUK_DESCRIPTION=New tool",
                  "ZUK_DESCRIPTION_NEW=New tool", "ZUK_DEPENDENCIES=libc",
                  "ZUK_DEPENDENCIES_NEW=libc"}},
        env_case{"removal_old_only",
                 true,
                 kFull,
                 false,
                 {},
                 {"ZUK_NAME=tool", "ZUK_VARIANT_OLD=gtk", "ZUK_VARIANT=gtk", "ZUK_VERSION_OLD=2.1",
                  "ZUK_VERSION=2.1", "ZUK_ARCHITECTURE_OLD=x86_64", "ZUK_ARCHITECTURE=x86_64",
                  "ZUK_CREATOR_OLD=Jo Packer", "ZUK_CREATOR=Jo Packer",
                  "ZUK_DESCRIPTION_OLD=A tool", "ZUK_DESCRIPTION=A tool",
                  "ZUK_DEPENDENCIES_OLD=a b", "ZUK_DEPENDENCIES=a b"}},
        env_case{"no_optional_fields",
                 false,
                 {},
                 true,
                 {"bare", nullptr, "0.1", ZUM_ARCH_ANY, nullptr, nullptr, {}},
                 {"ZUK_NAME=bare", "ZUK_VERSION=0.1", "ZUK_VERSION_NEW=0.1", "ZUK_ARCHITECTURE=any",
                  "ZUK_ARCHITECTURE_NEW=any"}},
        env_case{"name_from_old_record",
                 true,
                 {"oldname", nullptr, "1", ZUM_ARCH_ANY, nullptr, nullptr, {}},
                 true,
                 {"newname", nullptr, "2", ZUM_ARCH_ANY, nullptr, nullptr, {}},
                 {"ZUK_NAME=oldname", "ZUK_VERSION_OLD=1", "ZUK_VERSION=2", "ZUK_VERSION_NEW=2",
                  "ZUK_ARCHITECTURE_OLD=any", "ZUK_ARCHITECTURE=any", "ZUK_ARCHITECTURE_NEW=any"}}),
    [](const testing::TestParamInfo<env_case> &info) { return std::string(info.param.label); });

// The limit counts the value alone, without the variable name and equals sign, and cuts without an
// error.
TEST(ScriptEnvLimits, ValuesAreCutTo1950Bytes) {
    const std::string long_text(3000, 'd');
    const std::string deps_word(1000, 'x');
    record_recipe s;
    s.description = long_text.c_str();
    s.depends = {deps_word, deps_word}; // joined: 2001 bytes
    zu::unique_zui z = make_record(s);
    char **list = zum_scriptenv_add(nullptr, z.get());
    ASSERT_NE(list, nullptr);
    const char *desc = std::getenv("ZUK_DESCRIPTION_NEW");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(std::string(desc), long_text.substr(0, 1950));
    const char *deps = std::getenv("ZUK_DEPENDENCIES");
    ASSERT_NE(deps, nullptr);
    // The cut falls inside the second word: 1000 bytes, one blank and 949 bytes of the second word
    // make 1950.
    EXPECT_EQ(std::string(deps), (deps_word + " " + deps_word).substr(0, 1950));
    zum_scriptenv_del(list);
    EXPECT_EQ(std::getenv("ZUK_DESCRIPTION_NEW"), nullptr);
}

// Null is a valid result of zum_scriptenv_add here, and zum_scriptenv_del must accept it, so a run
// without records needs no special case.
TEST(ScriptEnvLimits, NoRecordsGiveNoList) {
    EXPECT_EQ(zum_scriptenv_add(nullptr, nullptr), nullptr);
    zum_scriptenv_del(nullptr);
    EXPECT_TRUE(zuk_environment().empty());
}

TEST(ScriptEnvLimits, AnEntryWithoutANameWithin32BytesIsSkippedWithAWarning) {
    zumtest::log_capture log;
    // Set for real, so that its removal proves the loop goes on after the skipped entry.
    ASSERT_EQ(::setenv("ZUK_KEPT", "1", 1), 0);
    // Two entries and a zeroed third slot that ends the list.
    char **list = static_cast<char **>(std::calloc(3, sizeof(char *)));
    // The equals sign sits at offset 40, past the 32 bytes in which a name must end.
    list[0] = dup(std::string(40, 'N') + "=value");
    list[1] = dup("ZUK_KEPT=1");
    zum_scriptenv_del(list);
    EXPECT_TRUE(
        log.has("WARNING", "zum_scriptenv_del: Overlong env variable name, skipping entry 0"));
    EXPECT_TRUE(log.has("DEBUG", "zum_scriptenv_del: removing ZUK_KEPT from env"));
    EXPECT_EQ(std::getenv("ZUK_KEPT"), nullptr);
}

// --- Command lines -------------------------------------------------------------------------

// A handle whose only setting is its script directory.
class script_handle {
  public:
    explicit script_handle(const std::string &scriptdir) {
        dirs_ = ekva_init(4);
        // The call gets the address of dirs_ and may change the pointer, so h_.dirs is set only
        // afterwards.
        ekva_addval(&dirs_, "scriptdir", scriptdir.c_str(), EKVA_REPLACE);
        h_.dirs = dirs_;
        // The handle is zero-initialised, and 0 is a valid descriptor number; -1 marks that no
        // lock file is open.
        h_.lock_fd = -1;
    }
    // h_.dirs is the same pointer as dirs_, so the list is freed once, through dirs_. This is also
    // why copying is disabled.
    ~script_handle() { ekva_free(dirs_); }
    script_handle(const script_handle &) = delete;
    script_handle &operator=(const script_handle &) = delete;
    zum_handle *get() { return &h_; }

  private:
    ekva *dirs_ = nullptr;
    zum_handle h_{};
};

struct line_case {
    run_kind kind;
    const char *expected;
};

// Compares text only, so none of these directories has to exist.
TEST(ScriptCommandLine, EachKindAssignsItsVariablesInOrder) {
    script_handle h("/sd");
    // The order is new stage, old stage, installed package directory.
    const zu::scripts::run_paths paths{"/st/new", "/st/old", "/inv/installed/tool"};
    // Install and update take their script from the new stage, delete and configure from the
    // package directory. The cd must succeed before ./ash is looked up, and the assignments in
    // front of ./ash apply to that one command. ZUM_ZUKDIR is the new stage after an update but
    // the package directory after a delete or for a configuration.
    const std::vector<line_case> cases = {
        {run_kind::install_pre, "cd '/sd' && PATH='/sd' ZUM_MODE=INSTALL ZUK_STAGE_NEW='/st/new' "
                                "./ash '/st/new/init/00-add.sh'"},
        {run_kind::install_post, "cd '/sd' && PATH='/sd' ZUM_MODE=INSTALL ZUK_STAGE_NEW='/st/new' "
                                 "./ash '/st/new/init/99-add.sh'"},
        {run_kind::update_pre, "cd '/sd' && PATH='/sd' ZUM_MODE=UPDATE ZUK_STAGE_NEW='/st/new' "
                               "./ash '/st/new/init/00-add.sh'"},
        {run_kind::update_post, "cd '/sd' && PATH='/sd' ZUM_MODE=UPDATE ZUM_ZUKDIR='/st/new' "
                                "ZUK_STAGE_NEW='/st/new' ./ash '/st/new/init/99-add.sh'"},
        {run_kind::delete_pre, "cd '/sd' && PATH='/sd' ./ash '/inv/installed/tool/init/00-del.sh'"},
        {run_kind::delete_post, "cd '/sd' && PATH='/sd' ZUK_STAGE_OLD='/st/old' "
                                "ZUM_ZUKDIR='/inv/installed/tool' "
                                "./ash '/inv/installed/tool/init/99-del.sh'"},
        {run_kind::configure, "cd '/sd' && PATH='/sd' ZUM_ZUKDIR='/inv/installed/tool' "
                              "./ash '/inv/installed/tool/init/99-cfg.sh'"},
    };
    for (const line_case &c : cases)
        EXPECT_EQ(zu::scripts::command_line(h.get(), c.kind, paths), c.expected);
}

// What the system shell makes of a quoted word: exactly the text, nothing run.
std::string shell_echo(const std::string &word) {
    // The '%s' format prints the word unchanged and adds no newline, so the output can be compared
    // byte for byte.
    const std::string cmd = "printf '%s' " + word;
    std::FILE *p = ::popen(cmd.c_str(), "r");
    // The returned text matches none of the tested words, so a failed start shows as a failed
    // comparison.
    if (!p) return "<popen failed>";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(ScriptCommandLine, AQuotedWordIsTheTextItselfWhateverItHolds) {
    zumtest::TmpDir tmp;
    // Created only if the shell runs one of the two substitutions in the texts below.
    const std::string marker = tmp.file("marker");
    const std::vector<std::string> texts = {
        "",
        "plain",
        "two words",
        "it's",
        "''",
        "\"double\" and 'single'",
        "$(echo hit >" + marker + ")",
        "`echo hit >" + marker + "`",
        "${HOME} $HOME \\ \\' ; | & < > * ? [a] ~ #",
        "line\nfeed\ttab",
    };
    for (const std::string &t : texts) EXPECT_EQ(shell_echo(zu::scripts::shell_quote(t)), t);
    EXPECT_FALSE(fs::exists(marker));
}

// --- Real runs -----------------------------------------------------------------------------

// A script that reports how it was started into out, one line per item.
std::string reporting_script(const std::string &out) {
    // The form ${VAR-unset}, without a colon, prints "unset" only for a missing variable; one set
    // to an empty value prints an empty line. PATH holds just the script directory, so the script
    // relies on the shell's built-in printf.
    return "printf '%s\\n' \"$0\" \"$PWD\" \"$PATH\" \"${ZUM_MODE-unset}\" "
           "\"${ZUK_STAGE_NEW-unset}\" \"${ZUK_STAGE_OLD-unset}\" \"${ZUM_ZUKDIR-unset}\" "
           "\"${ZUK_NAME-unset}\" > " +
           zu::scripts::shell_quote(out) + "\n";
}

void write_script(const std::string &path, const std::string &text) {
    // The parent must exist first, because sandbox::write throws when it cannot open the file.
    fs::create_directories(fs::path(path).parent_path());
    zumtest::sandbox::write(path, text);
    ::chmod(path.c_str(), 0755);
}

struct hostile_case {
    run_kind kind;
    const char *script; // relative to its directory
    bool in_new;        // NEW holds it, else PKGDIR
    // "unset" is the word the reporting script prints for a missing variable.
    const char *mode;   // expected ZUM_MODE
    bool stage_new;     // ZUK_STAGE_NEW expected
    bool stage_old;     // ZUK_STAGE_OLD expected
    int zukdir;         // 0 unset, 1 NEW, 2 PKGDIR
};

// Runs each kind of script for real from directories with hostile names and compares what the
// script saw with the exact paths.
TEST(ScriptRun, HostilePathsStayOneWordAndRunNothingElse) {
    zumtest::TmpDir tmp;
    const std::string base = tmp.path().string();
    const std::string marker = base + "/marker";
    const std::string marker2 = base + "/marker2";
    // Every directory holds blanks, both quotes, a command substitution and backquotes, each
    // of which would create a marker file if the shell ever interpreted it.
    const std::string hostile = "/it's a \"dir\" `echo hit >" + marker2 + "`/x$(echo hit >" +
                                marker + ")y;echo hit >" + marker;
    const std::string scriptdir = base + "/scripts" + hostile;
    const std::string stage = base + "/stage" + hostile;
    const zu::scripts::run_paths paths{stage + "/new", stage + "/old", base + "/inv" + hostile};
    // The marker paths inside the hostile text contain slashes, so this makes a whole chain of
    // nested directories. The marker files directly under base are not created by it.
    fs::create_directories(scriptdir);
    fs::create_symlink(zumtest::system_ash(), scriptdir + "/ash");
    // No script is written to the old stage, so it is made here; write_script makes the other
    // directories as needed.
    fs::create_directories(paths.stage_old);
    script_handle h(scriptdir);

    const std::vector<hostile_case> cases = {
        {run_kind::install_pre, "/init/00-add.sh", true, "INSTALL", true, false, 0},
        {run_kind::install_post, "/init/99-add.sh", true, "INSTALL", true, false, 0},
        {run_kind::update_pre, "/init/00-add.sh", true, "UPDATE", true, false, 0},
        {run_kind::update_post, "/init/99-add.sh", true, "UPDATE", true, false, 1},
        {run_kind::delete_pre, "/init/00-del.sh", false, "unset", false, false, 0},
        {run_kind::delete_post, "/init/99-del.sh", false, "unset", false, true, 2},
        {run_kind::configure, "/init/99-cfg.sh", false, "unset", false, false, 2},
    };
    zu::unique_zui rec = make_record({});
    for (const hostile_case &c : cases) {
        const std::string out = base + "/out.txt";
        // Without this, a run that never started could pass on the output of the previous one.
        fs::remove(out);
        const std::string script = (c.in_new ? paths.stage_new : paths.pkgdir) + c.script;
        write_script(script, reporting_script(out));
        const std::string cmd = zu::scripts::command_line(h.get(), c.kind, paths);
        // The record is passed as the new one, which gives the script ZUK_NAME=pkg, the last line
        // of the report.
        const int status = zu::scripts::run(cmd, nullptr, rec.get());
        EXPECT_EQ(status, 0) << cmd;
        const std::string zukdir =
            c.zukdir == 0 ? "unset" : (c.zukdir == 1 ? paths.stage_new : paths.pkgdir);
        // Follows the order of reporting_script; the script directory appears twice, first as $PWD
        // and then as $PATH.
        const std::vector<std::string> lines = {script,
                                                scriptdir,
                                                scriptdir,
                                                c.mode,
                                                c.stage_new ? paths.stage_new : "unset",
                                                c.stage_old ? paths.stage_old : "unset",
                                                zukdir,
                                                "pkg"};
        std::string expected;
        for (const std::string &l : lines) expected += l + "\n";
        EXPECT_EQ(zumtest::read_file(out), expected) << cmd;
        // Install and update share script names, so each file is removed to make sure the next
        // kind runs its own.
        fs::remove(script);
    }
    // Checked after all seven kinds have run, so one stray substitution in any of them is enough
    // to fail.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(marker2));
    EXPECT_TRUE(zuk_environment().empty());
}

TEST(ScriptRun, EnvironmentIsGoneAfterAFailedScriptAndTheStatusIsReturnedAsIs) {
    zumtest::log_capture log;
    zumtest::sandbox box;
    const std::string pkgdir = box.pkgdir("tool");
    const std::string out = box.tmp().file("seen.txt");
    write_script(pkgdir + "/init/00-del.sh",
                 "printf '%s %s\\n' \"$ZUK_NAME\" \"$ZUK_VERSION_OLD\" > " +
                     zu::scripts::shell_quote(out) + "\nexit 3\n");
    // Passed as the old record, so the script finds its version in ZUK_VERSION_OLD.
    zu::unique_zui old_zui = make_record({"tool", nullptr, "4.2"});
    // The pre-delete command line uses only the package directory, so both stage paths stay empty.
    const std::string cmd =
        zu::scripts::command_line(box.handle(), run_kind::delete_pre, {"", "", pkgdir});
    const int status =
        zu::scripts::run(cmd, old_zui.get(), nullptr, "executing pre-delete script for tool");
    // run returns the raw wait status, in which exit code 3 is not the number 3, so it has to be
    // unpacked with the wait macros.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(zumtest::read_file(out), "tool 4.2\n");
    EXPECT_TRUE(zuk_environment().empty());
    EXPECT_TRUE(log.has("INFO", "executing pre-delete script for tool"));
}

TEST(ScriptRun, AMissingScriptDirectoryRunsNoAsh) {
    zumtest::TmpDir tmp;
    const std::string out = tmp.file("ran");
    write_script(tmp.file("pkg/init/00-del.sh"), "printf x > " + zu::scripts::shell_quote(out));
    // An ash in the working directory must not stand in for the missing script directory.
    fs::create_symlink(zumtest::system_ash(), tmp.file("ash"));
    // With an ash in the working directory, ./ash would be found if the command went on after the
    // failed cd.
    zumtest::cwd_guard cwd(tmp.path().string());
    script_handle h(tmp.file("no-such-dir"));
    const std::string cmd =
        zu::scripts::command_line(h.get(), run_kind::delete_pre, {"", "", tmp.file("pkg")});
    // The parentheses make the redirection cover the error message of cd as well, and the exit
    // status still comes through.
    const std::string silent = "(" + cmd + ") 2>/dev/null";
    EXPECT_NE(zu::scripts::run(silent, nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(out));
}

// --- Configuration scripts -----------------------------------------------------------------

std::string description(const std::string &name, const std::string &version) {
    // The name goes into the dn line, the name field and the description, so a record read from
    // this text can be told apart by package.
    return "dn: ezukName=" + name + "\nezumVersion: 2.0\nezukName: " + name +
           "\nezukVersion: " + version + "\nezukArchitecture: x86_64\nezukDescription: the " +
           name + " package\n";
}

// Four packages cover a good description, none at all, an unreadable one and a script that fails;
// each script must still run, in the order registered.
TEST(ScriptConfigure, RunsEachRegisteredScriptOnceWithItsPackageEnvironment) {
    zumtest::log_capture log;
    zumtest::sandbox box;
    const std::string out = box.tmp().file("configured.txt");
    // Appending gives one line for each run, so a second run or a changed order would show in the
    // file. $1 comes first to show that the script gets no argument.
    const std::string report = "printf '%s|%s|%s|%s|%s\\n' \"$1\" \"$ZUM_ZUKDIR\" "
                               "\"${ZUK_NAME-unset}\" \"${ZUK_VERSION_NEW-unset}\" "
                               "\"${ZUK_VERSION_OLD-unset}\" >> " +
                               zu::scripts::shell_quote(out) + "\n";
    struct pkg {
        std::string name;
        std::string desc; // "" for no desc.txt
        int exit_code;
    };
    const std::vector<pkg> pkgs = {
        {"alpha", description("alpha", "1.5"), 0},
        {"nodesc", "", 0},
        {"garbled", "this is not a description\n\x01\x02", 0},
        {"failing", description("failing", "2.0"), 5},
    };
    ekva *list = ekva_new(4, EKVA_DUPS);
    for (const pkg &p : pkgs) {
        const std::string dir = box.pkgdir(p.name);
        fs::create_directories(dir);
        // Leaving the file out, instead of writing an empty one, is what produces the "failed to
        // read package description" warning.
        if (!p.desc.empty()) zumtest::sandbox::write(dir + "/desc.txt", p.desc);
        write_script(dir + "/init/99-cfg.sh",
                     report + "exit " + std::to_string(p.exit_code) + "\n");
        ekva_addval(&list, p.name.c_str(), "99-cfg.sh", EKVA_APPEND);
    }
    // Everything but the script list stays zeroed.
    zut item{};
    item.cfg_scripts = list;

    // The result is 0 even though one script exits with 5 and two descriptions cannot be read;
    // such problems appear only in the log.
    EXPECT_EQ(zum_scripts_exe(box.handle(), &item), 0);
    // The list still belongs to the test after the call.
    ekva_free(list);

    const std::string installed = box.inventory() + "/installed/";
    // The package counts as the new record, so ZUK_VERSION_OLD is unset. The nodesc line also
    // shows that alpha's variables were gone before the next script started.
    EXPECT_EQ(zumtest::read_file(out), "|" + installed + "alpha|alpha|1.5|unset\n" + "|" +
                                           installed + "nodesc|unset|unset|unset\n" + "|" +
                                           installed + "garbled|unset|unset|unset\n" + "|" +
                                           installed + "failing|failing|2.0|unset\n");
    EXPECT_TRUE(log.has("DEBUG", "zum_scripts_exe: found 4 scripts to configure"));
    EXPECT_TRUE(
        log.has("DEBUG", "zum_scripts_exe: Found script 99-cfg.sh for zuk alpha to execute"));
    EXPECT_TRUE(
        log.has("WARNING", "zum_scripts_exe: failed to read package description for nodesc"));
    EXPECT_TRUE(log.has("WARNING", "zum_scripts_exe: failed to read package info for garbled"));
    EXPECT_TRUE(log.has("INFO", "Configured alpha, rc = 0"));
    EXPECT_TRUE(log.has("INFO", "Configured nodesc, rc = 0"));
    // The logged value is the raw wait status: exit code 5 appears as 1280.
    EXPECT_TRUE(log.has("INFO", "Configured failing, rc = " + std::to_string(5 << 8)));
    EXPECT_TRUE(log.has("DEBUG", "zum_scripts_exe: cmdline: " +
                                     zu::scripts::command_line(box.handle(), run_kind::configure,
                                                               {"", "", installed + "alpha"})));
    EXPECT_TRUE(zuk_environment().empty());
}

// Covers a null list, an empty list and a null item in turn; each logs a count of 0 and returns 0.
TEST(ScriptConfigure, NothingRegisteredRunsNothing) {
    zumtest::log_capture log;
    zumtest::sandbox box;
    zut item{};
    EXPECT_EQ(zum_scripts_exe(box.handle(), &item), 0);
    item.cfg_scripts = ekva_new(4, EKVA_DUPS);
    EXPECT_EQ(zum_scripts_exe(box.handle(), &item), 0);
    ekva_free(item.cfg_scripts);
    EXPECT_EQ(zum_scripts_exe(box.handle(), nullptr), 0);
    EXPECT_EQ(log.count("zum_scripts_exe: found 0 scripts to configure"), 3);
    EXPECT_FALSE(log.contains("Configured"));
}

// --- Shared-library cache ------------------------------------------------------------------

TEST(ScriptLibraryCache, LibraryPathsMatchAcrossDirectories) {
    struct path_case {
        const char *path;
        bool library;
    };
    // What counts is ".so." with its trailing dot anywhere in the path. A directory such as x.so.d
    // therefore matches, while a plain libz.so does not.
    const std::vector<path_case> cases = {
        {"/usr/lib/libz.so.1", true},
        {"/usr/lib/libz.so.1.2.13", true},
        {"/opt/x.so.d/readme", true},
        {"/usr/lib/libz.so", false},
        {"/usr/share/doc/so.txt", false},
        {"libz.so.", true},
        {nullptr, false},
    };
    for (const path_case &c : cases) {
        // Reset for each case, so that a match in one cannot carry over into the next.
        have_so = 0;
        zu::scripts::note_library_path(c.path);
        EXPECT_EQ(have_so, c.library ? 1 : 0) << (c.path ? c.path : "(null)");
    }
    // The flag is global, so it is cleared for whatever runs next in this process.
    have_so = 0;
}

// Calls the refresh once with the flag clear and once with it set; only the second call may write
// the cache.
TEST(ScriptLibraryCache, RefreshBuildsTheCacheOfTheSystemRootAndClearsTheFlag) {
    if (::access(ZUM_LDCONFIG_PATH, X_OK) != 0) GTEST_SKIP() << ZUM_LDCONFIG_PATH " not installed";
    zumtest::log_capture log;
    zumtest::sandbox box;
    const std::string cache = box.root() + "/etc/ld.so.cache";
    // The cache must be missing at first, or finding it later would prove nothing.
    ASSERT_FALSE(fs::exists(cache));

    have_so = 0;
    zu::scripts::refresh_library_cache("zum_install_zuk");
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(log.contains("calling ldconfig"));

    // Sets the flag through the normal path check instead of by hand, so the two steps are tested
    // together.
    zu::scripts::note_library_path("/usr/lib/libdemo.so.1");
    ASSERT_EQ(have_so, 1);
    // The argument is the caller's name and appears only as the prefix of the log line.
    zu::scripts::refresh_library_cache("zum_update_zuk");
    EXPECT_TRUE(fs::exists(cache));
    EXPECT_EQ(have_so, 0);
    EXPECT_TRUE(log.has("DEBUG", "zum_update_zuk: calling ldconfig"));
}

} // namespace
