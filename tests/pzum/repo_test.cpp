// repo: the repositories of zum.conf listed, added, removed, disabled and enabled again,
// with the rest of the file kept as it was, the catalogue following after a refresh, and
// what the backend could not use refused.
#include <filesystem>
#include <fstream>

#include "foundation/lconf.h"
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

namespace fs = std::filesystem;

// Runs pzum repo in a sandbox and looks at the outcome from several sides: the text of the
// configuration file, the value the engine's own reader takes from it, and the packages on offer.
// Many tests make a second indexed directory and hand it to repo add. Where the catalogue is
// examined, a refresh comes between the edit and the look. Refusals are told apart by exit status,
// 1 for a request turned down, 2 for a malformed command line and 3 for missing rights, and mostly
// by a configuration file that has not changed.
constexpr uid_t kNobody = 65534;

// The zuc_dirs value as the engine's reader sees it.
std::string dirs_read(const pzum_box &box) {
    zu::unique_ekva conf(lconf_read(nullptr, box.conf().c_str()));
    const char *v = conf ? ekva_getval(conf.get(), "zuc_dirs") : nullptr;
    // The text is copied into the returned string before conf is released. An unreadable file and
    // an absent setting both give "(none)", so no string is built from a null pointer.
    return v ? v : "(none)";
}

// A second repository with the package extra in it, indexed.
std::string second_repository(pzum_box &box) {
    // The directory lies outside the box's own repository and is unknown to the configuration
    // until a test adds it. The path has no slash at the end, which the exact comparisons in the
    // tests rely on.
    const std::string dir = box.tmp().file("second");
    fs::create_directories(dir);
    box.build({.name = "extra"}, dir + "/extra-1.0.zuk");
    // Indexed last, once the package file is in place.
    zb::index(dir);
    return dir;
}

bool available(pzum_box &box, const std::string &name) {
    const run_result r = box.run({"list", "--available"});
    EXPECT_EQ(r.status, 0) << show(r);
    // The name is sought anywhere in the output, so a test must choose names that do not turn up
    // in other packages' rows.
    return contains(r.out, name);
}

TEST(PzumRepo, ListShowsTheRepositoriesOfTheBackendAsTextAndJson) {
    pzum_box box;
    const run_result r = box.run({"repo", "list"});
    ASSERT_EQ(r.status, 0) << show(r);
    // "enabled" is followed by two spaces so that locations line up with those after "disabled",
    // which is one letter longer.
    EXPECT_EQ(r.out, "enabled  " + box.repo() + "\n") << show(r);

    const run_result j = box.run({"--format", "json", "repo", "list"});
    ASSERT_EQ(j.status, 0) << show(j);
    // The text is compared whole, so the order of the keys counts as well as their values.
    EXPECT_EQ(j.out, "{\"command\":\"repo\",\"backend\":\"zuc-dirs.so\",\"setting\":\"zuc_dirs\","
                     "\"file\":\"" +
                         box.conf() + "\",\"repositories\":[{\"location\":\"" + box.repo() +
                         "\",\"enabled\":true}]}\n")
        << show(j);
}

TEST(PzumRepo, AddDisableEnableRemoveKeepTheRestOfTheFileAndTheCatalogueFollows) {
    pzum_box box;
    box.build({.name = "base"});
    box.index();
    box.configure("# the site's own note");
    box.configure("site_option = \"kept as written\"");
    box.configure("a line the reader ignores");
    // Taken after the comment, the quoted option and the line that is no setting were added,
    // because these are what a careless rewrite would lose. The last check compares against this
    // text byte for byte.
    const std::string before = read_file(box.conf());
    const std::string second = second_repository(box);

    // The slash at the end is given on purpose: the location is stored and reported without it.
    const run_result add = box.run({"repo", "add", second + "/"});
    ASSERT_EQ(add.status, 0) << show(add);
    EXPECT_TRUE(contains(add.out, "pzum: " + second + " added")) << show(add);
    // A new location goes to the end of the colon-separated list, after the box's own repository.
    EXPECT_EQ(dirs_read(box), box.repo() + ":" + second);
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    EXPECT_TRUE(available(box, "extra"));

    const run_result off = box.run({"repo", "disable", second});
    ASSERT_EQ(off.status, 0) << show(off);
    EXPECT_EQ(dirs_read(box), box.repo());
    // A disabled location stays in the file as a tagged comment. The reader skips it, while repo
    // list and repo enable can still find it. The newlines in the pattern make sure that it is a
    // line of its own.
    EXPECT_TRUE(contains(read_file(box.conf()), "\n#pzum-disabled zuc_dirs=" + second + "\n"));
    const run_result listed = box.run({"repo", "list"});
    EXPECT_EQ(listed.out, "enabled  " + box.repo() + "\ndisabled " + second + "\n") << show(listed);
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    EXPECT_FALSE(available(box, "extra"));
    // Only the disabled repository's packages left the catalogue.
    EXPECT_TRUE(available(box, "base"));

    const run_result on = box.run({"repo", "enable", second});
    ASSERT_EQ(on.status, 0) << show(on);
    EXPECT_EQ(dirs_read(box), box.repo() + ":" + second);
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    EXPECT_TRUE(available(box, "extra"));

    // Disabled, then removed: no trace of it stays.
    ASSERT_EQ(box.run({"repo", "disable", second}).status, 0);
    const run_result rm = box.run({"repo", "remove", second});
    ASSERT_EQ(rm.status, 0) << show(rm);
    // Equal to the text from before the add, so neither the tagged line nor a changed zuc_dirs is
    // left behind.
    EXPECT_EQ(read_file(box.conf()), before);
}

TEST(PzumRepo, RefusesWhatTheBackendCouldNotUseAndLeavesTheFileAlone) {
    pzum_box box;
    const std::string second = second_repository(box);
    // The directory exists, so the refusal further down can only come from the colon, which
    // separates the entries of zuc_dirs.
    fs::create_directories(box.tmp().file("with:colon"));
    ASSERT_EQ(box.run({"repo", "add", second}).status, 0);
    // Leaves second disabled, which the case of adding a disabled repository again needs.
    ASSERT_EQ(box.run({"repo", "disable", second}).status, 0);
    const std::string before = read_file(box.conf());
    struct bad_case {
        std::vector<std::string> args;
        std::string says;
    };
    // Each case has a single thing wrong. "second/../second" leads to a real directory, for
    // instance, and is refused for its spelling alone.
    const bad_case cases[] = {
        {{"repo", "add", "relative/dir"}, "an absolute directory path"},
        {{"repo", "add", box.tmp().file("second/../second")}, "'.' or '..'"},
        {{"repo", "add", box.tmp().file("with:colon")}, "no ':'"},
        {{"repo", "add", box.tmp().file("missing")}, "No such file or directory"},
        {{"repo", "add", box.tmp().file("second/extra-1.0.zuk")}, "not a directory"},
        {{"repo", "add", box.repo()}, "is already a repository"},
        {{"repo", "add", second}, "already a repository, disabled"},
        {{"repo", "add", "/tmp/$(touch x)"}, "no blanks, quotes"},
        {{"repo", "remove", "/nowhere"}, "/nowhere is not a repository of zuc-dirs.so"},
        {{"repo", "enable", "/nowhere"}, "is not a repository"},
    };
    for (const bad_case &c : cases) {
        const run_result r = box.run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back() << "\n" << show(r);
        EXPECT_TRUE(contains(r.err, c.says)) << c.args.back() << "\n" << show(r);
        // Compared after each command, so a failure names the case that altered the file.
        EXPECT_EQ(read_file(box.conf()), before) << c.args.back();
    }
    // Malformed command lines: no action, a missing location, one argument too many for list, an
    // unknown action, and two locations for add. They end with 2 instead of 1.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"repo"},
                                                 {"repo", "add"},
                                                 {"repo", "list", "x"},
                                                 {"repo", "rename", "/a"},
                                                 {"repo", "add", "/a", "/b"}}) {
        const run_result r = box.run(args);
        EXPECT_EQ(r.status, 2) << show(r);
    }
    EXPECT_EQ(read_file(box.conf()), before);
}

TEST(PzumRepo, AConfigurationThatIsNoRegularFileOrIsDecidedElsewhereIsNotEdited) {
    pzum_box box;
    const std::string second = second_repository(box);
    const std::string real_conf = box.real("/etc/zum.conf.real");
    fs::copy_file(box.conf(), real_conf);
    fs::remove(box.conf());
    // The old file has to be gone first, as a link cannot be made over an existing path.
    fs::create_symlink(real_conf, box.conf());
    // --image: past the check of who may write the root, which a link never passes.
    const run_result linked = box.run({"--image", "repo", "add", second});
    EXPECT_EQ(linked.status, 1) << show(linked);
    EXPECT_TRUE(contains(linked.err, "is a symbolic link, not a regular file")) << show(linked);
    // The link must survive: writing a new file and renaming it into place would have replaced it
    // with a regular one.
    EXPECT_TRUE(fs::is_symlink(box.conf()));

    // An include after the setting decides the list: this file's line is not the one to edit.
    fs::remove(box.conf());
    // Removing the path took away only the link, so its target is still there to copy back as a
    // regular file.
    fs::copy_file(real_conf, box.conf());
    const std::string other = box.tmp().file("dirs.conf");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before
    // pzum reads it.
    std::ofstream(other) << "zuc_dirs=" << second << "\n";
    box.configure("include " + other);
    // An existing absolute directory, so that nothing but the include stands in the way of adding
    // it.
    const run_result included = box.run({"repo", "add", box.tmp().path()});
    EXPECT_EQ(included.status, 1) << show(included);
    EXPECT_TRUE(contains(included.err, "zuc_dirs is set in a file that")) << show(included);
    const run_result listed = box.run({"repo", "list"});
    // The list shows the value in force: the box's own repository, still named in the main file,
    // does not appear.
    EXPECT_EQ(listed.out, "enabled  " + second + "\n") << show(listed);
}

TEST(PzumRepo, MirrorsOfTheHttpBackendAreUrls) {
    pzum_box box;
    box.configure("zuc_backend=zuc-http.so");
    box.configure("zuc_urls=http://one.example/zum https://two.example/zum/");
    // The .example names have no servers behind them, and the add succeeds all the same.
    const run_result add = box.run({"repo", "add", "https://three.example/repo/"});
    ASSERT_EQ(add.status, 0) << show(add);
    zu::unique_ekva conf(lconf_read(nullptr, box.conf().c_str()));
    // URLs are separated by blanks. The new one loses its last slash, while the one already
    // written with a slash is left as it stood.
    EXPECT_STREQ(ekva_getval(conf.get(), "zuc_urls"),
                 "http://one.example/zum https://two.example/zum/ https://three.example/repo");
    // In turn: another scheme, a query, no host, a blank, which would split the entry in two, and
    // a local path.
    for (const char *bad : {"ftp://x.example/", "https://x.example/?q=1", "http://",
                            "https://x.example/a b", "/srv/repo"}) {
        const run_result r = box.run({"repo", "add", bad});
        EXPECT_EQ(r.status, 1) << bad << "\n" << show(r);
    }
    // Given without the slash that the file has, and still found: a slash at the end does not
    // matter when locations are compared.
    const run_result rm = box.run({"repo", "remove", "https://two.example/zum"});
    ASSERT_EQ(rm.status, 0) << show(rm);
    const run_result listed = box.run({"repo", "list"});
    EXPECT_EQ(listed.out, "enabled  http://one.example/zum\nenabled  https://three.example/repo\n")
        << show(listed);
}

TEST(PzumRepo, ChangingNeedsTheRightsOfAChangeListingNone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    pzum_box box;
    const std::string second = second_repository(box);
    const std::string before = read_file(box.conf());
    run_result r;
    run_opts o;
    // The commands given these options run as an unprivileged user, who may list but not change.
    o.uid = kNobody;
    r = box.run({"repo", "list"}, o);
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(r.out, "enabled  " + box.repo() + "\n");
    r = box.run({"repo", "add", second}, o);
    EXPECT_EQ(r.status, 3) << show(r);
    EXPECT_EQ(read_file(box.conf()), before);
    // A dry run says what it would do and changes nothing, as for the other commands.
    r = box.run({"--dry-run", "repo", "add", second});
    EXPECT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(read_file(box.conf()), before);
}

} // namespace
} // namespace zumtest

namespace zumtest {
namespace {

TEST(PzumRepoInfo, InfoNamesTheRepositoryAsTheConfigurationDoes) {
    pzum_box box;
    box.build({.name = "base"});
    box.index();
    const std::string second = second_repository(box);
    const std::string link = box.tmp().file("second-link");
    fs::create_symlink(second, link);
    ASSERT_EQ(box.run({"repo", "add", link}).status, 0);
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result r = box.run({"info", "extra"});
    ASSERT_EQ(r.status, 0) << show(r);
    // The location is shown as it was added, through the link, and not resolved to the directory
    // behind it.
    EXPECT_TRUE(contains(r.out, "Repository: " + link + "\n")) << show(r);
    const run_result base = box.run({"info", "base"});
    EXPECT_TRUE(contains(base.out, "Repository: " + box.repo() + "\n")) << show(base);
}

} // namespace
} // namespace zumtest
