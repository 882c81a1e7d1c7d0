// verify over every installed package or the named ones, and files and owner for
// configuration files and links.
#include <filesystem>
#include <functional>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Installs two small packages in a sandboxed box, alters the installed files, and compares the
// output and exit status of pzum's verify, files and owner commands with exact texts. The verify
// cases run from a table, each on a new box filled by install_two, and counts builds the summary
// line they expect. The files and owner tests share the PzumVerify fixture, which installs the
// same packages and changes nothing, so their expected paths follow from install_two and kLinks.
const char *const kLinks = "/usr\n"
                           "lib|libview.so.1|libview.so\n"
                           "/usr/bin|../share/viewer/pic|viewer-pic\n"
                           "/usr/share/viewer/|pic|pic-link\n";

// editor with a data and a configuration file; viewer with data files and links.
void install_two(pzum_box &box) {
    box.build({.name = "editor",
               .data = {{"/usr/bin/editor", "#ed\n", 0755}},
               .conf = {{"/etc/editor.rc", "tabs=8\n"}}});
    // In link.txt the first line is a base directory and each further line reads
    // directory|target|name. A relative directory lies under the base, so
    // "lib|libview.so.1|libview.so" becomes /usr/lib/libview.so -> libview.so.1; an absolute one
    // stands as it is, with or without a final slash.
    box.build({.name = "viewer",
               .data = {{"/usr/share/viewer/pic", "pixels\n"}, {"/usr/lib/libview.so.1", "code\n"}},
               .info = {{"/link.txt", kLinks, 0644}}});
    // The index must be made after both builds, since the install below asks for the packages by
    // name.
    box.index();
    // A failed ASSERT returns only from this helper, so a caller that goes on must check
    // HasFatalFailure itself.
    ASSERT_EQ(box.run({"install", "editor", "viewer"}).status, 0);
}

void drop(const pzum_box &box, const std::string &sys) {
    // remove returns false for a path that does not exist, so a mistyped path fails here instead
    // of leaving the box unaltered.
    ASSERT_TRUE(std::filesystem::remove(box.real(sys))) << sys;
}

// SetUp runs before each TEST_F, so every such test has its own box; if the install fails fatally
// there, googletest does not run the test body.
class PzumVerify : public ::testing::Test {
  protected:
    void SetUp() override { install_two(box); }
    pzum_box box;
};

// A package can count under several headings, so the numbers need not add up to n: with editor
// changed and edited and viewer changed and missing, the call is counts(2, 0, 2, 1, 1). Only n ==
// 1 gives the singular "package".
std::string counts(int n, int intact, int changed, int missing, int edited) {
    return "pzum: verified " + std::to_string(n) + (n == 1 ? " package: " : " packages: ") +
           std::to_string(intact) + " intact, " + std::to_string(changed) +
           " with changed files, " + std::to_string(missing) + " with missing files, " +
           std::to_string(edited) + " with edited configuration files\n";
}

TEST(PzumVerifyAll, ReportsEachFindingInPlainWordsAndCounts) {
    // change runs after the install and before pzum. The out and err entries are texts that must
    // occur somewhere in the output, but an empty err demands that nothing at all is written
    // there. If the last out entry is a counts line, it must also end the output.
    struct verify_case {
        const char *what;
        std::function<void(pzum_box &)> change;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    // Changed or missing files give status 1, and so does a missing configuration file. An edited
    // configuration file is the user's right: status 0 and the package still "verified", though it
    // counts as edited and not as intact.
    const std::vector<verify_case> cases = {
        {"intact",
         [](pzum_box &) {},
         {"verify"},
         0,
         {"pzum: editor verified\n", "pzum: viewer verified\n", counts(2, 2, 0, 0, 0)},
         {}},
        {"changed data file",
         [](pzum_box &b) { b.put("/usr/bin/editor", "#changed\n", 0755); },
         {"verify"},
         1,
         {"editor: changed file /usr/bin/editor\n", "pzum: viewer verified\n",
          counts(2, 1, 1, 0, 0)},
         {"pzum: editor: 1 file differ from what was installed\n"}},
        {"missing data file",
         [](pzum_box &b) { drop(b, "/usr/share/viewer/pic"); },
         {"verify"},
         1,
         {"viewer: missing file /usr/share/viewer/pic\n", "pzum: editor verified\n",
          counts(2, 1, 0, 1, 0)},
         {"pzum: viewer: 1 file differ from what was installed\n"}},
        {"edited configuration file",
         [](pzum_box &b) { b.put("/etc/editor.rc", "tabs=4\n"); },
         {"verify"},
         0,
         {"editor: edited configuration file /etc/editor.rc\n", "pzum: editor verified\n",
          counts(2, 1, 0, 0, 1)},
         {}},
        {"missing configuration file",
         [](pzum_box &b) { drop(b, "/etc/editor.rc"); },
         {"verify"},
         1,
         {"editor: missing configuration file /etc/editor.rc\n", counts(2, 1, 0, 1, 0)},
         {"pzum: editor: 1 file differ from what was installed\n"}},
        {"the inventory's copy of a configuration file",
         [](pzum_box &b) {
             // The stored copy is not the user's to edit, so a difference here counts as changed,
             // not edited, and gives status 1. Its path is shown relative to the package's
             // directory in the inventory.
             const std::string copy = b.inventory() + "/installed/editor/conf/etc/editor.rc";
             ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
             sandbox::write(copy, "tabs=2\n");
         },
         {"verify"},
         1,
         {"editor: changed stored copy conf/etc/editor.rc\n", counts(2, 1, 1, 0, 0)},
         {"pzum: editor: 1 file differ from what was installed\n"}},
        {"several packages",
         [](pzum_box &b) {
             // Editor's edited configuration file stays out of its "1 file differ" message, while
             // viewer's missing and changed files add up to 2.
             b.put("/usr/bin/editor", "#changed\n", 0755);
             b.put("/etc/editor.rc", "tabs=4\n");
             drop(b, "/usr/share/viewer/pic");
             b.put("/usr/lib/libview.so.1", "other\n");
         },
         {"verify"},
         1,
         {"editor: changed file /usr/bin/editor\n",
          "editor: edited configuration file /etc/editor.rc\n",
          "viewer: missing file /usr/share/viewer/pic\n",
          "viewer: changed file /usr/lib/libview.so.1\n", counts(2, 0, 2, 1, 1)},
         {"pzum: editor: 1 file differ from what was installed\n",
          "pzum: viewer: 2 files differ from what was installed\n"}},
        {"named package only",
         [](pzum_box &b) { b.put("/usr/bin/editor", "#changed\n", 0755); },
         {"verify", "viewer"},
         0,
         {"pzum: viewer verified\n", counts(1, 1, 0, 0, 0)},
         {}},
        {"named packages",
         [](pzum_box &b) { b.put("/usr/bin/editor", "#changed\n", 0755); },
         {"verify", "viewer", "editor"},
         1,
         {"pzum: viewer verified\n", "editor: changed file /usr/bin/editor\n",
          counts(2, 1, 1, 0, 0)},
         {"pzum: editor: 1 file differ from what was installed\n"}},
        {"a name not installed",
         [](pzum_box &) {},
         {"verify", "editor", "nosuch"},
         1,
         {},
         {"pzum: nosuch is not installed\n"}},
    };
    for (const verify_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new box for each case keeps one case's damage out of the next.
        pzum_box box;
        install_two(box);
        // Stops the whole test if install_two failed, since the cases would then be checked
        // against a box without the packages.
        ASSERT_FALSE(HasFatalFailure());
        c.change(box);
        const run_result r = box.run(c.args);
        EXPECT_EQ(r.status, c.status) << show(r);
        for (const std::string &w : c.out) EXPECT_TRUE(contains(r.out, w)) << w << show(r);
        for (const std::string &w : c.err) EXPECT_TRUE(contains(r.err, w)) << w << show(r);
        // Nothing of the engine's own log or counting shows.
        for (const char *engine : {"zum_chkhash", "hashes stored", "on fs", "[ERROR]"}) {
            EXPECT_FALSE(contains(r.out, engine)) << engine << show(r);
            EXPECT_FALSE(contains(r.err, engine)) << engine << show(r);
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << show(r);
        }
        // The counts end the output.
        if (!c.out.empty() && c.out.back().starts_with("pzum: verified ")) {
            // The emptiness test in the condition above must come first, because back() on an
            // empty vector is undefined.
            EXPECT_TRUE(r.out.ends_with(c.out.back())) << show(r);
        }
    }
}

// An empty inventory is no error: status 0, and the summary still appears, with the plural "0
// packages" and zeros throughout.
TEST(PzumVerifyNone, NoPackagesInstalled) {
    pzum_box box;
    const run_result r = box.run({"verify"});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.out, counts(0, 0, 0, 0, 0)) << show(r);
    EXPECT_EQ(r.err, "") << show(r);
}

TEST_F(PzumVerify, FilesMarksConfigurationFilesAndLinks) {
    // The links must exist on disk first; the listings below then describe something the install
    // really made.
    ASSERT_TRUE(box.exists("/usr/bin/viewer-pic"));
    ASSERT_TRUE(box.exists("/usr/lib/libview.so"));
    ASSERT_TRUE(box.exists("/usr/share/viewer/pic-link"));
    const run_result editor = box.run({"files", "editor"});
    ASSERT_EQ(editor.status, 0) << show(editor);
    // Compared as a whole, so the data file has to come first, and only the configuration file may
    // carry a mark.
    EXPECT_EQ(editor.out, "/usr/bin/editor\n/etc/editor.rc (configuration)\n") << show(editor);

    const run_result viewer = box.run({"files", "viewer"});
    ASSERT_EQ(viewer.status, 0) << show(viewer);
    EXPECT_TRUE(contains(viewer.out, "/usr/share/viewer/pic\n")) << show(viewer);
    EXPECT_TRUE(contains(viewer.out, "/usr/lib/libview.so.1\n")) << show(viewer);
    // Links come after the files, in the order of link.txt, with the base directory joined on and
    // the doubled slash avoided.
    EXPECT_TRUE(viewer.out.ends_with("/usr/lib/libview.so -> libview.so.1 (link)\n"
                                     "/usr/bin/viewer-pic -> ../share/viewer/pic (link)\n"
                                     "/usr/share/viewer/pic-link -> pic (link)\n"))
        << show(viewer);
}

TEST_F(PzumVerify, OwnerKnowsConfigurationFilesAndLinks) {
    struct owner_case {
        std::string path;
        int status;
        std::string out;
    };
    // The last two paths are near misses: one extends the name of a link, the other is the
    // beginning of /etc/editor.rc. Both must be refused, so a path has to match in full.
    const std::vector<owner_case> cases = {
        {"/usr/bin/editor", 0, "editor: /usr/bin/editor\n"},
        {"/etc/editor.rc", 0, "editor: /etc/editor.rc (configuration)\n"},
        {"/usr/bin/viewer-pic", 0, "viewer: /usr/bin/viewer-pic -> ../share/viewer/pic (link)\n"},
        {"/usr/lib/libview.so", 0, "viewer: /usr/lib/libview.so -> libview.so.1 (link)\n"},
        {"/usr/share/viewer/pic-link", 0, "viewer: /usr/share/viewer/pic-link -> pic (link)\n"},
        {"/usr/lib/libview.so.2", 1, ""},
        {"/etc/editor", 1, ""},
    };
    for (const owner_case &c : cases) {
        const run_result r = box.run({"owner", c.path});
        EXPECT_EQ(r.status, c.status) << c.path << show(r);
        EXPECT_EQ(r.out, c.out) << c.path << show(r);
        if (c.status != 0) {
            EXPECT_TRUE(contains(r.err, "pzum: no installed package owns " + c.path + "\n"))
                << show(r);
        }
    }
}

} // namespace
} // namespace zumtest
