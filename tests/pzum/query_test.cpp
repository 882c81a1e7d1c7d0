// The read-only commands: lists, search, details, files, owners, verification, plans; and
// trust, which adds a certificate.
#include "engine/reports.h"
#include "foundation/crypto_handles.h"
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Drives the pzum command in a sandboxed system and judges it by exit status and printed text.
// SetUp leaves a state that the fixture's tests rely on: editor 1.0 is installed while the
// catalogue offers 1.1, viewer 2.0 is in the catalogue only, and foreign is built for i686. Each
// TEST_F gets a fresh box, so a test may change files or add packages without disturbing the next.
// The trust test makes its own box, since it needs a certificate and no packages.
class PzumQuery : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "editor",
                   .version = "1.0",
                   .data = {{"/usr/bin/editor", "#ed\n", 0755}},
                   .conf = {{"/etc/editor.rc", "tabs=8\n"}},
                   .description = "a text editor"});
        box.build({.name = "viewer", .version = "2.0", .description = "shows pictures"});
        box.build({.name = "foreign", .arch = "i686", .description = "a text tool elsewhere"});
        box.index();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-made state.
        ASSERT_EQ(box.run({"install", "editor"}).status, 0);
        // Version 1.1 is built only after the install, so 1.0 is what went in; the index and the
        // refresh then bring 1.1 into the catalogue as an update.
        box.build({.name = "editor", .version = "1.1", .description = "a text editor"});
        box.index();
        ASSERT_EQ(box.run({"refresh"}).status, 0);
    }
    pzum_box box;
};

TEST_F(PzumQuery, ListsInEachFormat) {
    struct fmt_case {
        std::vector<std::string> args;
        std::vector<std::string> want;
        std::vector<std::string> not_want;
    };
    // A plain list covers installed packages, hence no viewer. With --available the installed
    // editor is left out although 1.1 is in the catalogue; that version shows under --updates. The
    // base DN macro is joined to the text before it at compile time, so it must stay a string
    // literal.
    const std::vector<fmt_case> cases = {
        {{"list"}, {"Name (with variant)", "editor", "1.0"}, {"viewer"}},
        {{"list", "--installed", "edit*"}, {"editor"}, {"viewer"}},
        {{"--format", "csv", "list"}, {"editor", ","}, {"Name (with variant)"}},
        {{"--format=ldif", "list"}, {"dn: ezukUid=editor_x86_64_1.0," ZUM_REPORT_BASE_DN}, {}},
        {{"list", "--available"}, {"viewer", "2.0"}, {"foreign", "editor "}},
        {{"list", "--updates"}, {"editor", "1.1"}, {"viewer"}},
    };
    for (const fmt_case &c : cases) {
        const run_result r = box.run(c.args);
        ASSERT_EQ(r.status, 0) << show(r);
        for (const std::string &w : c.want) EXPECT_TRUE(contains(r.out, w)) << w << "\n" << show(r);
        for (const std::string &w : c.not_want)
            EXPECT_FALSE(contains(r.out, w)) << w << "\n" << show(r);
    }
}

TEST_F(PzumQuery, SearchesNamesAndDescriptions) {
    // The word pictures stands only in viewer's description, so a hit proves that descriptions are
    // searched as well as names.
    const run_result r = box.run({"search", "pictures"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "viewer")) << show(r);
    EXPECT_FALSE(contains(r.out, "editor")) << show(r);

    // Both editor and foreign have "text" in their descriptions, so the word alone cannot explain
    // why foreign is missing.
    const run_result text = box.run({"search", "text"});
    EXPECT_TRUE(contains(text.out, "editor")) << show(text);
    EXPECT_FALSE(contains(text.out, "foreign")) << show(text); // not for this machine

    const run_result none = box.run({"search", "nothing-like-it"});
    EXPECT_EQ(none.status, 1) << show(none);
    EXPECT_TRUE(contains(none.err, "pzum: no package matches nothing-like-it\n")) << show(none);
}

TEST_F(PzumQuery, InfoOfInstalledCatalogueAndFile) {
    // The installed record wins over the catalogue: the version shown is 1.0, not the 1.1 on
    // offer.
    const run_result inst = box.run({"info", "editor"});
    ASSERT_EQ(inst.status, 0) << show(inst);
    EXPECT_TRUE(contains(inst.out, "Name: editor\n")) << show(inst);
    EXPECT_TRUE(contains(inst.out, "Version: 1.0\n")) << show(inst);
    EXPECT_TRUE(contains(inst.out, "Installed as: Explicit request\n")) << show(inst);

    const run_result cat = box.run({"--format", "csv", "info", "viewer"});
    ASSERT_EQ(cat.status, 0) << show(cat);
    // The whole line is compared, so the empty fields between doubled colons are held in place
    // too.
    EXPECT_EQ(cat.out, "viewer::2.0:x86_64:Test Packager::shows pictures\n") << show(cat);

    const std::string file = box.repo() + "/viewer-2.0.zuk";
    const run_result f = box.run({"info", file});
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_TRUE(contains(f.out, "Name: viewer\n")) << show(f);
    EXPECT_TRUE(contains(f.out, "Signature: Successfully verified\n")) << show(f);

    const run_result ldif = box.run({"--format", "ldif", "info", file});
    EXPECT_TRUE(contains(ldif.out, "ezukName: viewer\n")) << show(ldif);

    const run_result none = box.run({"info", "nosuch"});
    EXPECT_EQ(none.status, 1) << show(none);
    EXPECT_TRUE(contains(none.err, "pzum: nosuch is neither installed nor in the catalogue\n"));
}

TEST_F(PzumQuery, FilesAndOwner) {
    const run_result files = box.run({"files", "editor"});
    ASSERT_EQ(files.status, 0) << show(files);
    // An exact match fixes the order, data before configuration, and the mark after a
    // configuration file.
    EXPECT_EQ(files.out, "/usr/bin/editor\n/etc/editor.rc (configuration)\n");

    const run_result owner = box.run({"owner", "/usr/bin/editor"});
    ASSERT_EQ(owner.status, 0) << show(owner);
    EXPECT_EQ(owner.out, "editor: /usr/bin/editor\n");

    const run_result nobody = box.run({"owner", "/usr/bin/none"});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_TRUE(contains(nobody.err, "pzum: no installed package owns /usr/bin/none\n"));
    // viewer is in the catalogue but not installed, and that is not enough for files.
    EXPECT_EQ(box.run({"files", "viewer"}).status, 1);
}

TEST_F(PzumQuery, VerifyFindsChangedFiles) {
    const run_result ok = box.run({"verify", "editor"});
    EXPECT_EQ(ok.status, 0) << show(ok);
    EXPECT_TRUE(contains(ok.out, "pzum: editor verified\n")) << show(ok);

    // An edited configuration file is normal; a changed program is not.
    box.put("/etc/editor.rc", "tabs=4\n");
    EXPECT_EQ(box.run({"verify", "editor"}).status, 0);
    // The mode stays 0755 as built, so only the content differs. The count below is 1 although
    // editor.rc was edited too: configuration files are not counted.
    box.put("/usr/bin/editor", "#changed\n", 0755);
    const run_result bad = box.run({"verify", "editor"});
    EXPECT_EQ(bad.status, 1) << show(bad);
    EXPECT_TRUE(contains(bad.err, "pzum: editor: 1 file differ")) << show(bad);
}

TEST_F(PzumQuery, PlanShowsActionsWithSizesAndChangesNothing) {
    box.build({.name = "dep", .data = {{"/usr/share/dep", std::string(3000, 'x')}}});
    box.build({.name = "top", .depends = {"dep"}});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);

    const run_result r = box.run({"plan", "install", "top"});
    ASSERT_EQ(r.status, 0) << show(r);
    // 3000 bytes of data are 2 kB.
    EXPECT_TRUE(has_row(r.out, {"install", "top", "1.0", "*", "0"})) << show(r);
    // The size is cut to whole units of 1024 bytes: 3000 / 1024 is 2.93 and shows as 2. Units of
    // 1000, or rounding up, would give 3.
    EXPECT_TRUE(has_row(r.out, {"install", "dep", "1.0", "*", "2"})) << show(r);
    EXPECT_TRUE(contains(r.out, "Total: ")) << show(r);

    const run_result up = box.run({"--format", "ldif", "plan", "upgrade"});
    ASSERT_EQ(up.status, 0) << show(up);
    EXPECT_TRUE(contains(up.out, "changeType: update\n")) << show(up);
    EXPECT_TRUE(contains(up.out, "ezukVersion: 1.1\n")) << show(up);

    const run_result rm = box.run({"plan", "remove", "editor"});
    EXPECT_TRUE(has_row(rm.out, {"delete", "editor", "1.0", "*", "*"})) << show(rm);

    // Carried out, the three plans would have added top and dep, raised editor to 1.1 or removed
    // it. One name at its old version shows that none was.
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"editor"});
    EXPECT_EQ(box.installed_version("editor"), "1.0");
}

TEST(PzumTrust, AddsTheCertificateToTheStore) {
    pzum_box box;
    zb::pkey_ptr key = zb::make_rsa_key();
    zb::x509_ptr cert = zb::make_certificate(key.get(), "/C=DE/O=Other/CN=Second", {});
    const std::string pem = box.tmp().file("second.pem");
    zb::write_certificate(cert.get(), pem);
    // The file name is worked out from the certificate itself, so the test knows where to look
    // before the command has run.
    const std::string stored = box.inventory() + "/certstore/" + zb::store_name(cert.get());
    // Without this check a file already in the store would let the test pass with nothing added.
    ASSERT_FALSE(fs::exists(stored));

    const run_result r = box.run({"trust", pem});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_TRUE(contains(r.out, "pzum: trusting " + stored)) << show(r);

    const run_result bad = box.run({"trust", box.tmp().file("missing.pem")});
    EXPECT_EQ(bad.status, 1) << show(bad);
}

} // namespace
} // namespace zumtest
