// A package whose header was rewritten after signing: the header is outside the signature,
// info/desc.txt inside. Installs and updates refuse such a package before anything of it is
// written, and what the inventory and the scripts see is what was signed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transactions/install_fixture.h"
#include "transactions/update_fixture.h"

namespace {

using zumtest::file_entry;
using zumtest::pkg_recipe;
using zumtest::read_file;
using zumtest::unique_zut;
namespace fs = std::filesystem;

// What a rewritten header claims instead of what was signed; unset fields stay as they are.
struct forgery {
    // A set but empty string means something else than an unset field: rewrite_header then drops
    // the attribute from the header and writes no new line for it.
    std::optional<std::string> name = {};
    std::optional<std::string> version = {};
    std::optional<std::string> variant = {};
    std::optional<std::string> arch = {};
    std::optional<std::string> description = {};
    // An empty list takes every dependency line out of the header. A list with names replaces the
    // old lines, in the order given here.
    std::optional<std::vector<std::string>> depends = {};
};

// LDIF attribute names are compared without regard to case, so both sides go through this
// function. The cast to unsigned char is needed because std::tolower is undefined for a negative
// char.
std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The attribute lines of an LDIF text, each with its continuation lines.
std::vector<std::string> ldif_entries(const std::string &text) {
    // Works line by line and keeps the newlines, so the entries joined together give the text
    // back. For example "a: 1\n b\nc: 2\n" yields "a: 1\n b\n" and "c: 2\n".
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // The length takes in the newline. On a last line without one, substr stops at the end of
        // the text. The loop condition keeps the line from being empty, so line[0] below is valid.
        const std::string line = text.substr(pos, end - pos + 1);
        // A leading space marks an LDIF continuation. It has to stay with the entry it continues,
        // or dropping an attribute would leave the rest of its value behind, attached to the
        // attribute before it.
        if (!out.empty() && line[0] == ' ')
            out.back() += line;
        else
            out.push_back(line);
        pos = end + 1;
    }
    return out;
}

// Cuts at the first colon, so "name: x" and the base64 form "name:: eA==" give the same attribute.
// An entry without a colon, such as a blank line, comes back whole and matches no claim.
std::string attribute_of(const std::string &entry) {
    return lower(entry.substr(0, entry.find(':')));
}

// Rewrites the header of the package file at path with the claims of f, keeping its magic,
// its signature attributes and its payload byte for byte.
void rewrite_header(const std::string &path, const forgery &f, const zumtest::TmpDir &tmp) {
    // The layout relied on here is six bytes of magic, five digits of header size, the header,
    // then the payload. With a size field of 00420 the header takes bytes 11 to 430 and the
    // payload starts at 431.
    const std::string file = read_file(path);
    const std::size_t size = std::stoul(file.substr(6, 5));
    const std::string header = file.substr(11, size);
    // The payload goes through a file of its own because write_package is given a path for it. The
    // package's file name is part of that name, so rewriting two differently named packages in one
    // test does not mix their payloads.
    const std::string payload = tmp.file("payload-" + fs::path(path).filename().string());
    zumtest::sandbox::write(payload, file.substr(11 + size));

    std::vector<std::pair<std::string, std::optional<std::string>>> claims;
    // Sorts a field into three outcomes: unset adds no claim and the old line stays; empty adds a
    // claim without a value, which removes the line; a text adds a claim that replaces it.
    auto claim = [&](const char *attr, const std::optional<std::string> &value) {
        if (value) claims.emplace_back(attr, value->empty() ? std::nullopt : value);
    };
    claim("ezukName", f.name);
    claim("ezukVersion", f.version);
    claim("ezukVariant", f.variant);
    claim("ezukArchitecture", f.arch);
    claim("ezukDescription", f.description);
    std::string rewritten;
    for (const std::string &entry : ldif_entries(header)) {
        const std::string attr = attribute_of(entry);
        // Dependencies are handled apart from the claims because the attribute may occur several
        // times, one line for each package. An empty list still counts as set, so the old lines go
        // and the loop further down adds none.
        bool replaced = f.depends && attr == "ezukdependency";
        for (const auto &c : claims) replaced = replaced || attr == lower(c.first);
        if (!replaced) rewritten += entry;
    }
    // New lines go to the end of the header, after the entries that were kept. They are written as
    // plain LDIF text, so a claim that starts with a space or colon, or holds a newline, would not
    // read back as given.
    for (const auto &[attr, value] : claims)
        if (value) rewritten += attr + ": " + *value + "\n";
    if (f.depends)
        for (const std::string &d : *f.depends) rewritten += "ezukDependency: " + d + "\n";
    // Overwrites the package in place. The format number is derived from the old magic, so a
    // rewritten file differs from the signed one in its header and not in its format.
    zb::write_package(path, file.substr(0, 6) == "EZUM10" ? 1 : 2, rewritten, payload);
}

// A pre-install script that leaves a trace (with the description it was given) outside the
// stage area.
file_entry tracing_pre_install(const std::string &trace) {
    // The redirection creates the file even when the description is empty, so its mere existence
    // proves that the script ran. echo ends the text with a newline, which a comparison with the
    // content has to include. The path stands in single quotes and must not contain one itself.
    return {"/00-add.sh", "echo \"$ZUK_DESCRIPTION\" > '" + trace + "'\n", 0755};
}

std::string message(const char *fn, const std::string &file, const char *source, const char *field,
                    const std::string &claimed, const std::string &signed_) {
    // The text must match the logged error to the letter. An empty value shows as a bare pair of
    // brackets: a header claiming variant gtk for a package signed without one gives "gives the
    // variant <gtk>, its signed info/desc.txt <>".
    return std::string(fn) + ": Refusing " + file + ": " + source + " gives the " + field + " <" +
           claimed + ">, its signed info/desc.txt <" + signed_ + ">";
}

// --- Installs ------------------------------------------------------------------------------

struct install_case {
    // Becomes the last part of the test's name, so it has to be unique within the suite and made
    // of letters, digits and underscores, as GoogleTest requires.
    const char *label;
    // Runs on the recipe before the package is built, so its changes end up in info/desc.txt and
    // under the signature.
    std::function<void(pkg_recipe &)> sign; // what the signed package is
    forgery header;                         // what its header claims
    const char *field;                      // the field the refusal names
    // Both are written as the error message shows them: a list of dependencies is joined with
    // single spaces, as in "base libx", and a missing value is empty.
    std::string claimed, signed_;
    // Needed where the header claims dependencies: with those already installed the plan stays a
    // request for one package, and the refusal comes from the install of that package.
    std::vector<std::string> installed_before = {}; // packages installed beforehand
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const install_case &c, std::ostream *os) {
    *os << c.label;
}

// Fields left out take the recipe's defaults. The tests count on some of them: version 1.0, no
// variant, no dependencies and the description "a test package".
pkg_recipe tool_recipe(const std::string &trace) {
    return {.name = "tool",
            .data = {{"/usr/bin/tool", "the new tool\n", 0755}},
            .conf = {{"/etc/tool.conf", "setting=1\n"}},
            .init = {tracing_pre_install(trace)}};
}

// Carries no parameter, so the single tests can use it directly while the parameterised suites
// below derive from it.
class AgreeInstallChecks : public zumtest::InstallFixture {
  protected:
    // The old vote_mode is kept for TearDown, so that the setting does not carry over into tests
    // that run later in the same process.
    void SetUp() override {
        InstallFixture::SetUp();
        saved_vote_ = vote_mode;
        vote_mode = 3; // a file of no package would be replaced without a question
    }
    void TearDown() override {
        vote_mode = saved_vote_;
        InstallFixture::TearDown();
    }
    int saved_vote_ = 0;
};

class AgreeInstall : public AgreeInstallChecks,
                     public ::testing::WithParamInterface<install_case> {};

// Each case signs one thing, lets the header claim another and expects the install to fail with an
// error naming the field. The system tree, the inventory and the action log must then be as they
// were before planning.
TEST_P(AgreeInstall, IsRefusedBeforeAnythingIsWritten) {
    const install_case &c = GetParam();
    for (const std::string &name : c.installed_before)
        ASSERT_EQ(install({{.name = name, .data = {{"/usr/lib/" + name, name + "\n"}}}}), 0);
    const std::string trace = sb_.tmp().file("pre-install-ran");
    // A file of no package where the package installs one: a real install overwrites it.
    sb_.put("/usr/bin/tool", "sentinel\n");
    // The order matters: the case alters the recipe, build signs the result, and only then is the
    // header rewritten. Altering the recipe after the build would change nothing in the file.
    pkg_recipe signed_recipe = tool_recipe(trace);
    c.sign(signed_recipe);
    const std::string file = sb_.build(signed_recipe, sb_.tmp().file("tool.zuk"));
    rewrite_header(file, c.header, sb_.tmp());

    // Taken after the preparation and before planning, so a write by the planner would show up as
    // well. The stage area is left out of the inventory's snapshot because the refusal concerns a
    // copy of the package placed there.
    const updtest::tree system_before = updtest::snapshot(sb_.root(), {"var/lib/zum"});
    const updtest::tree inventory_before = updtest::snapshot(sb_.inventory(), {"stagearea"});
    const std::string log_before = sb_.action_log();

    unique_zut item = plan_file(file);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), -1);

    // The stage file is named after the planned record, which follows the header. In the case
    // AnotherName the path therefore starts with "other", although the signed package is called
    // tool.
    const std::string staged = sb_.inventory() + "/stagearea/" + zuk_puname(item->package) + ".zuk";
    EXPECT_TRUE(logged(
        "ERROR", message("zum_install_zuk", staged, "its header", c.field, c.claimed, c.signed_)))
        << ::testing::PrintToString(log_.texts("ERROR"));
    // With vote_mode at 3 the file would have been replaced without a question, so the unchanged
    // sentinel shows that the payload was not installed.
    EXPECT_EQ(sb_.content("/usr/bin/tool"), "sentinel\n");
    EXPECT_FALSE(fs::exists(trace)) << "the pre-install script ran";
    EXPECT_EQ(updtest::snapshot(sb_.root(), {"var/lib/zum"}), system_before);
    EXPECT_EQ(updtest::snapshot(sb_.inventory(), {"stagearea"}), inventory_before);
    EXPECT_EQ(sb_.action_log(), log_before);
}

// The variant is tested in both directions, a claim where none was signed and no claim where one
// was, since an empty value on either side has to count as a difference. The lambda at the end
// turns the label into the test's name.
INSTANTIATE_TEST_SUITE_P(
    HeaderDiffersFromSignedDescription, AgreeInstall,
    ::testing::Values(
        install_case{
            "AnotherName", [](pkg_recipe &) {}, {.name = "other"}, "name", "other", "tool"},
        install_case{
            "AnotherVersion", [](pkg_recipe &) {}, {.version = "9.9"}, "version", "9.9", "1.0"},
        install_case{"TheDefaultVariantForAnother",
                     [](pkg_recipe &r) { r.variant = "gtk"; },
                     {.variant = ""},
                     "variant",
                     "",
                     "gtk"},
        install_case{
            "AVariantForTheDefault", [](pkg_recipe &) {}, {.variant = "gtk"}, "variant", "gtk", ""},
        install_case{"ThisMachinesArchitectureForAnother",
                     [](pkg_recipe &r) { r.arch = "mips"; },
                     {.arch = "x86_64"},
                     "architecture",
                     "x86_64",
                     "mips"},
        install_case{"NoDependencyForOne",
                     [](pkg_recipe &r) { r.depends = {"libx"}; },
                     {.depends = std::vector<std::string>{}},
                     "dependencies",
                     "",
                     "libx"},
        install_case{"AnInstalledDependencyForNone",
                     [](pkg_recipe &) {},
                     {.depends = std::vector<std::string>{"base"}},
                     "dependencies",
                     "base",
                     "",
                     {"base"}},
        install_case{"DependenciesInAnotherOrder",
                     [](pkg_recipe &r) {
                         // Both packages are named on both sides and both are installed, so the
                         // order alone differs. "libx base" against "base libx" is refused, which
                         // means the lists are compared as sequences and not as sets.
                         r.depends = {"base", "libx"};
                     },
                     {.depends = std::vector<std::string>{"libx", "base"}},
                     "dependencies",
                     "libx base",
                     "base libx",
                     {"base", "libx"}}),
    [](const ::testing::TestParamInfo<install_case> &i) { return std::string(i.param.label); });

// The rows above fail because of what the header claims, not because it was rewritten: the
// same rewrite with the signed values, or with another description only, installs.
TEST_F(AgreeInstallChecks, AHeaderThatAgreesInstallsWhatWasSigned) {
    const std::string trace = sb_.tmp().file("pre-install-ran");
    pkg_recipe r = tool_recipe(trace);
    // The dependency is signed here and claimed again in the rewritten header, so the two lists
    // agree and the description is left as the one difference.
    r.depends = {"base"};
    // Built but not installed: the plan has to find it as a dependency of tool and bring it in,
    // which the last check of this test confirms.
    sb_.build({.name = "base", .data = {{"/usr/lib/base", "base\n"}}});
    const std::string file = sb_.build(r, sb_.tmp().file("tool.zuk"));
    // Variant and architecture are not set, so their original header lines, if there are any, pass
    // through the rewrite untouched.
    rewrite_header(file,
                   {.name = "tool",
                    .version = "1.0",
                    .description = "words the signer never wrote",
                    .depends = std::vector<std::string>{"base"}},
                   sb_.tmp());

    unique_zut item = plan_file(file);
    ASSERT_NE(item, nullptr);
    // Proves that the rewrite reached the plan. Without this check the test could pass on a header
    // that still carried the signed description.
    ASSERT_STREQ(item->package->description, "words the signer never wrote");
    ASSERT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0)
        << ::testing::PrintToString(log_.texts("ERROR"));

    EXPECT_EQ(sb_.content("/usr/bin/tool"), "the new tool\n");
    // The script and the inventory were told what the signer wrote.
    EXPECT_EQ(read_file(trace), "a test package\n");
    // Read back from the inventory rather than from the plan, whose record still holds the
    // header's words. The handle frees the record when the test ends.
    zu::unique_zui installed(zum_zul_info(sb_.handle(), "tool"));
    ASSERT_NE(installed, nullptr);
    EXPECT_STREQ(installed->description, "a test package");
    ASSERT_NE(installed->depends, nullptr);
    EXPECT_STREQ(installed->depends[0], "base");
    EXPECT_TRUE(sb_.installed("base"));
}

// The planned record is checked too: a catalogue entry or a request that names another
// package than the staged file holds is refused the same way.
TEST_F(AgreeInstallChecks, APlannedRecordThatDiffersIsRefused) {
    const std::string trace = sb_.tmp().file("pre-install-ran");
    const std::string file = sb_.build(tool_recipe(trace), sb_.tmp().file("tool.zuk"));
    unique_zut item = plan_file(file);
    ASSERT_NE(item, nullptr);
    // The record owns its strings as heap memory, so the old one is freed and the new one comes
    // from strdup. A string literal here would be passed to free when item is destroyed.
    std::free(item->package->version);
    item->package->version = strdup("7.0");

    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), -1);
    // The changed version goes into the stage name, which is built as name_architecture_version.
    // File and header still say 1.0, so the error has to blame the planned record and not the
    // header.
    const std::string staged = sb_.inventory() + "/stagearea/tool_x86_64_7.0.zuk";
    EXPECT_TRUE(logged(
        "ERROR", message("zum_install_zuk", staged, "the planned record", "version", "7.0", "1.0")))
        << ::testing::PrintToString(log_.texts("ERROR"));
    EXPECT_FALSE(fs::exists(trace));
    EXPECT_FALSE(sb_.exists("/usr/bin/tool"));
    EXPECT_FALSE(sb_.installed("tool"));
    // The same path without ".zuk" must not exist either: the refusal comes before anything is
    // unpacked beside the staged file.
    EXPECT_FALSE(fs::exists(sb_.inventory() + "/stagearea/tool_x86_64_7.0"));
}

// --- Requests of several packages ------------------------------------------------------------

// A request installs the dependencies first: a header that lies must be found before the first
// of them goes in, not when its own package comes.
struct request_case {
    const char *label;
    // Spoils one of the two package files (the main one and its dependency libx, both built
    // and signed) after signing: before the request is planned, so that the plan follows
    // what the headers say now, unless after_planning.
    std::function<void(const std::string &main, const std::string &dep, const zumtest::TmpDir &)>
        spoil;
    // The messages the refusal gives, the stage files of main and dependency filled in.
    std::function<std::vector<std::string>(const std::string &main, const std::string &dep)> errors;
    // False where the header is to add the dependency itself. Either way the plan ends up with
    // libx as its one dependency, which the test asserts.
    bool main_has_dependency = false; // whether the signed main package needs libx
    // For damage that must not influence planning: the plan is then made from the intact files,
    // and the change is met when the request is carried out.
    bool after_planning = false;      // spoiled once the request is planned
};

void PrintTo(const request_case &c, std::ostream *os) {
    *os << c.label;
}

// Gives the two errors of a refused request: the disagreement of one package, then the line saying
// that nothing was changed. They carry the name of the function that runs the whole request, not
// of the one that installs a single package.
std::vector<std::string> refusal(const char *fn, const std::string &file, const char *field,
                                 const std::string &claimed, const std::string &signed_) {
    return {message(fn, file, "its header", field, claimed, signed_),
            std::string(fn) + ": Refusing the request: nothing of it was changed"};
}

class AgreeInstallRequest : public AgreeInstallChecks,
                            public ::testing::WithParamInterface<request_case> {};

// Two packages are involved, one of them spoiled. Whichever it is, neither may be installed,
// neither script may run and both sentinels must survive. A check made package by package would
// let libx in before a fault in tool was noticed.
TEST_P(AgreeInstallRequest, IsRefusedBeforeTheFirstPackageIsInstalled) {
    const request_case &c = GetParam();
    const std::string trace = sb_.tmp().file("pre-install-ran");
    // Its trace gets the suffix ".libx", so that a script that ran can be told from the one of the
    // main package.
    const pkg_recipe libx{.name = "libx",
                          .data = {{"/usr/lib/libx.so.1", "the library\n"}},
                          .init = {tracing_pre_install(trace + ".libx")}};
    const std::string dep = sb_.build(libx);
    pkg_recipe tool = tool_recipe(trace);
    if (c.main_has_dependency) tool.depends = {"libx"};
    const std::string main = sb_.build(tool, sb_.tmp().file("tool.zuk"));
    if (!c.after_planning) c.spoil(main, dep, sb_.tmp());
    sb_.put("/usr/bin/tool", "sentinel\n");
    sb_.put("/usr/lib/libx.so.1", "sentinel\n");

    unique_zut item = plan_file(main);
    ASSERT_NE(item, nullptr);
    // The test says nothing about order unless the plan really holds the dependency, so a plan
    // without it stops the test here.
    ASSERT_EQ(item->ndeps, 1);
    ASSERT_STREQ(item->deps[0]->package->name, "libx");
    if (c.after_planning) c.spoil(main, dep, sb_.tmp());
    const updtest::tree system_before = updtest::snapshot(sb_.root(), {"var/lib/zum"});
    const updtest::tree inventory_before = updtest::snapshot(sb_.inventory(), {"stagearea"});

    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), -1);

    // The expected paths come from the planned records. When the dependency's header claims
    // version 3.0 before planning, its stage file carries 3.0 in its name and not the signed 1.0.
    const std::string area = sb_.inventory() + "/stagearea/";
    for (const std::string &e : c.errors(area + zuk_puname(item->package) + ".zuk",
                                         area + zuk_puname(item->deps[0]->package) + ".zuk"))
        EXPECT_TRUE(logged("ERROR", e)) << e << "\n"
                                        << ::testing::PrintToString(log_.texts("ERROR"));
    EXPECT_FALSE(sb_.installed("libx"));
    EXPECT_FALSE(sb_.installed("tool"));
    EXPECT_EQ(sb_.content("/usr/lib/libx.so.1"), "sentinel\n");
    EXPECT_EQ(sb_.content("/usr/bin/tool"), "sentinel\n");
    EXPECT_FALSE(fs::exists(trace + ".libx")) << "the dependency's pre-install script ran";
    EXPECT_FALSE(fs::exists(trace)) << "the pre-install script ran";
    EXPECT_EQ(updtest::snapshot(sb_.root(), {"var/lib/zum"}), system_before);
    EXPECT_EQ(updtest::snapshot(sb_.inventory(), {"stagearea"}), inventory_before);
    // Nothing was installed earlier in this test, so the log has to be empty, not merely
    // unchanged. The empty progress log shows that no step was announced before the refusal.
    EXPECT_EQ(sb_.action_log(), "");
    EXPECT_TRUE(zumtest::progress_log().empty());
}

INSTANTIATE_TEST_SUITE_P(
    OnePackageDisagrees, AgreeInstallRequest,
    ::testing::Values(
        request_case{"TheMainHeaderAddsARealSignedDependency",
                     [](const std::string &main, const std::string &, const zumtest::TmpDir &t) {
                         // The signed package has no dependencies, hence the empty signed value in
                         // the expected message. libx itself is intact, so the refusal rests on
                         // the main header alone.
                         rewrite_header(main, {.depends = std::vector<std::string>{"libx"}}, t);
                     },
                     [](const std::string &main, const std::string &) {
                         return refusal("zum_exe_install", main, "dependencies", "libx", "");
                     }},
        request_case{"TheDependencyHeaderGivesAnotherVersion",
                     [](const std::string &, const std::string &dep, const zumtest::TmpDir &t) {
                         rewrite_header(dep, {.version = "3.0"}, t);
                     },
                     [](const std::string &, const std::string &dep) {
                         return refusal("zum_exe_install", dep, "version", "3.0", "1.0");
                     },
                     true},
        // A payload whose signature no longer holds cannot show what was signed: the request
        // is refused before the dependency goes in, not when the main package is unpacked.
        request_case{"TheMainSignatureNoLongerHolds",
                     [](const std::string &main, const std::string &, const zumtest::TmpDir &) {
                         // Overwrites the last 64 bytes, which belong to the payload, and keeps
                         // the file's length, so the header and its size field stay readable. The
                         // file has to be at least 64 bytes long: otherwise the unsigned start
                         // index wraps round and the loop changes nothing.
                         std::string bytes = read_file(main);
                         for (std::size_t i = bytes.size() - 64; i < bytes.size(); ++i)
                             bytes[i] = '\x5a';
                         zumtest::sandbox::write(main, bytes);
                     },
                     [](const std::string &main, const std::string &) {
                         // No field is compared in this case, so the first message is about the
                         // signature and names no claimed or signed value. The closing line is the
                         // same as for a header that disagrees.
                         return std::vector<std::string>{
                             "Failure verifying signature of " + main,
                             "zum_exe_install: Refusing the request: nothing of it was changed"};
                     },
                     true, true}),
    [](const ::testing::TestParamInfo<request_case> &i) { return std::string(i.param.label); });

// --- Updates -------------------------------------------------------------------------------

struct update_case {
    const char *label;
    // Runs on the recipe of version 2.0 before it is built. The installed 1.0 stays out of it.
    std::function<void(pkg_recipe &)> sign; // what the signed new version is
    forgery header;
    const char *field;
    std::string claimed, signed_;
};

void PrintTo(const update_case &c, std::ostream *os) {
    *os << c.label;
}

class AgreeUpdate : public updtest::update_test,
                    public ::testing::WithParamInterface<update_case> {};

// Version 1.0 is installed first, then a 2.0 with a false header is offered. Besides the error,
// the test wants the old version still recorded and both trees unchanged, so a half-finished
// update would fail it.
TEST_P(AgreeUpdate, IsRefusedAndTheOldVersionStays) {
    const update_case &c = GetParam();
    ASSERT_EQ(install(updtest::app_v1()), 0);
    // A file of no package where the new version installs one.
    sb.put("/usr/share/app/new.txt", "sentinel\n");
    const std::string trace = sb.tmp().file("pre-install-ran");
    pkg_recipe v2 = updtest::app_v2();
    v2.init = {tracing_pre_install(trace)};
    c.sign(v2);
    // The file goes into the repository because the update is planned by the package's name, not
    // from a path as in the install tests.
    const std::string file = sb.build(v2, sb.repo() + "/app-2.0.zuk");
    rewrite_header(file, c.header, sb.tmp());

    // Taken once version 1.0 and the sentinel are in place, so the comparison is with the state
    // the update started from.
    const updtest::tree system_before = system_tree();
    const updtest::tree inventory_before = inventory_tree();
    const std::string log_before = sb.action_log();

    unique_zut item = plan("app");
    ASSERT_NE(item, nullptr);
    // Makes sure that the plan picked the rewritten file. In the case
    // AnOlderVersionPassingForANewerOne the signed version is 1.5 and the 2.0 seen here comes from
    // the header alone.
    ASSERT_STREQ(item->package->version, "2.0");
    EXPECT_EQ(execute(item.get()), -1);

    const std::string staged = sb.inventory() + "/stagearea/" + zuk_puname(item->package) + ".zuk";
    EXPECT_TRUE(log.has(
        "ERROR", message("zum_update_zuk", staged, "its header", c.field, c.claimed, c.signed_)))
        << ::testing::PrintToString(log.at("ERROR"));
    EXPECT_EQ(sb.content("/usr/share/app/new.txt"), "sentinel\n");
    EXPECT_FALSE(fs::exists(trace)) << "the pre-install script ran";
    EXPECT_EQ(system_tree(), system_before);
    EXPECT_EQ(inventory_tree(), inventory_before);
    EXPECT_EQ(installed_version("app"), "1.0");
    EXPECT_EQ(sb.action_log(), log_before);
}

// The headers claim what an honest app 2.0 would say, so the planner accepts them, while the
// signed side differs in one field. In the dependency case the header hides libx, which keeps it
// out of the plan.
INSTANTIATE_TEST_SUITE_P(HeaderDiffersFromSignedDescription, AgreeUpdate,
                         ::testing::Values(update_case{"AnotherPackagePassingForThisOne",
                                                       [](pkg_recipe &r) { r.name = "evil"; },
                                                       {.name = "app"},
                                                       "name",
                                                       "app",
                                                       "evil"},
                                           update_case{"AnOlderVersionPassingForANewerOne",
                                                       [](pkg_recipe &r) { r.version = "1.5"; },
                                                       {.version = "2.0"},
                                                       "version",
                                                       "2.0",
                                                       "1.5"},
                                           update_case{"AVariantPassingForTheDefault",
                                                       [](pkg_recipe &r) { r.variant = "gtk"; },
                                                       {.variant = ""},
                                                       "variant",
                                                       "",
                                                       "gtk"},
                                           update_case{"AnotherArchitecture",
                                                       [](pkg_recipe &r) { r.arch = "i686"; },
                                                       {.arch = "x86_64"},
                                                       "architecture",
                                                       "x86_64",
                                                       "i686"},
                                           update_case{"AnotherDependency",
                                                       [](pkg_recipe &r) { r.depends = {"libx"}; },
                                                       {.depends = std::vector<std::string>{}},
                                                       "dependencies",
                                                       "",
                                                       "libx"}),
                         [](const ::testing::TestParamInfo<update_case> &i) {
                             return std::string(i.param.label);
                         });

// Has no parameter, unlike AgreeUpdate, and gives the tests of updates with a dependency a suite
// of their own.
class AgreeUpdateRequest : public updtest::update_test {};

// An update whose new version's header adds a real, signed dependency that is not installed:
// the dependency would go in first, so the request is refused before it does.
TEST_F(AgreeUpdateRequest, AHeaderAddingADependencyRefusesTheWholeUpdate) {
    ASSERT_EQ(install(updtest::app_v1()), 0);
    const std::string trace = sb.tmp().file("pre-install-ran");
    // Available to the planner but not installed. Its own script and the sentinel on its library
    // path would both reveal an install that started too early.
    sb.build({.name = "libx",
              .data = {{"/usr/lib/libx.so.1", "the library\n"}},
              .init = {tracing_pre_install(trace + ".libx")}});
    sb.put("/usr/lib/libx.so.1", "sentinel\n");
    sb.put("/usr/share/app/new.txt", "sentinel\n");
    pkg_recipe v2 = updtest::app_v2();
    v2.init = {tracing_pre_install(trace)};
    const std::string file = sb.build(v2, sb.repo() + "/app-2.0.zuk");
    rewrite_header(file, {.depends = std::vector<std::string>{"libx"}}, sb.tmp());

    const updtest::tree system_before = system_tree();
    const updtest::tree inventory_before = inventory_tree();
    const std::string log_before = sb.action_log();

    unique_zut item = plan("app");
    ASSERT_NE(item, nullptr);
    // The plan must contain libx as a package still to be put in. If it did not, the checks on
    // libx below would hold without proving anything about the order.
    ASSERT_EQ(item->ndeps, 1);
    ASSERT_EQ(item->deps[0]->action, 'I');
    EXPECT_EQ(execute(item.get()), -1);

    const std::string staged = sb.inventory() + "/stagearea/" + zuk_puname(item->package) + ".zuk";
    // The errors name zum_exe_update, as the whole request is checked. The single-package cases
    // above expect zum_update_zuk instead.
    for (const std::string &e : refusal("zum_exe_update", staged, "dependencies", "libx", ""))
        EXPECT_TRUE(log.has("ERROR", e)) << e << "\n" << ::testing::PrintToString(log.at("ERROR"));
    // An empty string stands for a package that is not installed.
    EXPECT_EQ(installed_version("libx"), "");
    EXPECT_EQ(installed_version("app"), "1.0");
    EXPECT_EQ(sb.content("/usr/lib/libx.so.1"), "sentinel\n");
    EXPECT_EQ(sb.content("/usr/share/app/new.txt"), "sentinel\n");
    EXPECT_FALSE(fs::exists(trace + ".libx")) << "the dependency's pre-install script ran";
    EXPECT_FALSE(fs::exists(trace)) << "the pre-install script ran";
    EXPECT_EQ(system_tree(), system_before);
    EXPECT_EQ(inventory_tree(), inventory_before);
    EXPECT_EQ(sb.action_log(), log_before);
}

// The same update with a header that agrees installs the dependency and updates the package:
// the check above refuses what the header claims, not a request of several packages.
TEST_F(AgreeUpdateRequest, AnUpdateWithASignedNewDependencyGoesThrough) {
    ASSERT_EQ(install(updtest::app_v1()), 0);
    sb.build({.name = "libx", .data = {{"/usr/lib/libx.so.1", "the library\n"}}});
    pkg_recipe v2 = updtest::app_v2();
    // The dependency is now part of what is signed. The header is still rewritten below, with the
    // same value, so this test differs from the one above in the agreement and not in the way the
    // file was made.
    v2.depends = {"libx"};
    const std::string file = sb.build(v2, sb.repo() + "/app-2.0.zuk");
    rewrite_header(file, {.depends = std::vector<std::string>{"libx"}}, sb.tmp());

    unique_zut item = plan("app");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->ndeps, 1);
    // Success has to cover both packages: libx is newly installed at 1.0 and app moves from 1.0 to
    // 2.0.
    ASSERT_EQ(execute(item.get()), 0) << ::testing::PrintToString(log.at("ERROR"));
    EXPECT_EQ(installed_version("libx"), "1.0");
    EXPECT_EQ(installed_version("app"), "2.0");
    EXPECT_EQ(sb.content("/usr/lib/libx.so.1"), "the library\n");
}

} // namespace
