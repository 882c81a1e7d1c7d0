// The queries as users of other package managers expect them: patterns without regard to
// case and with wildcards, versions in version order, names shown whole, dependencies both
// ways, the files of package files, the details info adds, and JSON and CSV that parse.
#include <cstdio>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Runs python3 on text (as standard input) with the script; its output and exit status.
run_result python(const TmpDir &tmp, const std::string &text, const std::string &script) {
    // The document takes up standard input, so the script has to be a file. Both files are
    // overwritten by each call. Standard error is joined to the output, so a Python traceback
    // shows up in the caller's failure message.
    const std::string in = tmp.file("py-input");
    const std::string code = tmp.file("py-script.py");
    sandbox::write(in, text);
    sandbox::write(code, script);
    run_result r;
    std::FILE *p = ::popen(("python3 " + code + " < " + in + " 2>&1").c_str(), "r");
    // The status is still -1 here, which the callers' check for 0 reports as a failure.
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Parses the JSON document and prints the value of expr (Python, over the document d).
std::string json_value(const TmpDir &tmp, const std::string &doc, const std::string &expr) {
    // A document that does not parse, or a key that is missing, raises an exception in Python and
    // so gives a status other than 0. The result is the text that print makes: lists and tuples
    // appear with single-quoted strings and True with a capital, which is how the expected values
    // must be written.
    const run_result r =
        python(tmp, doc, "import json, sys\nd = json.load(sys.stdin)\nprint(" + expr + ")\n");
    EXPECT_EQ(r.status, 0) << r.out << "\n--- document\n" << doc;
    std::string v = r.out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

const std::string kLongName = "a-package-name-longer-than-any-column-of-the-table";

class PzumQueryOutput : public ::testing::Test {
  protected:
    // The order matters. Installing plugin pulls in editor while 1.0 is its only version; 1.1 is
    // built, indexed and refreshed afterwards. The tests therefore start with plugin 1.0 and
    // editor 1.0 installed, the latter as a dependency, and a catalogue that knows a newer editor.
    void SetUp() override {
        box.build({.name = "editor",
                   .data = {{"/usr/bin/editor", "#ed\n", 0755}},
                   .description = "a text editor"});
        box.build({.name = "plugin", .depends = {"editor"}, .description = "editor plugin"});
        box.build({.name = "PhotoViewer",
                   .version = "2.0",
                   .data = {{"/usr/bin/photoviewer", std::string(5000, 'p'), 0755}},
                   .description = "Shows Pictures"});
        // 4.5.11 is built first and also sorts first as plain text, so neither build order nor
        // text order yields the order that VersionsComeInVersionOrder expects.
        box.build({.name = "tool", .version = "4.5.11", .description = "a tool"});
        box.build({.name = "tool", .version = "4.5.9", .description = "a tool"});
        box.build({.name = "zlibbase", .description = "base of libz"});
        box.build({.name = "libz", .depends = {"zlibbase"}, .description = "compression"});
        // The three dependencies cover the three states that depends can report: editor gets
        // installed, libz is only in the catalogue, and ghost is never built.
        box.build({.name = "app", .depends = {"editor", "libz", "ghost"}, .description = "app"});
        box.build({.name = kLongName, .description = "long"});
        box.index();
        ASSERT_EQ(box.run({"install", "plugin"}).status, 0);
        box.build({.name = "editor", .version = "1.1", .description = "a text editor"});
        box.index();
        ASSERT_EQ(box.run({"refresh"}).status, 0);
    }
    pzum_box box;
};

TEST_F(PzumQueryOutput, PatternsIgnoreCaseAndTakeWildcards) {
    struct pattern_case {
        std::vector<std::string> args;
        std::vector<std::string> want;
        std::vector<std::string> not_want;
    };
    // A plain word matches anywhere, but a wildcard pattern must cover the whole text: "lib?"
    // finds libz and not zlibbase, although that contains "libb". Search also reads descriptions,
    // so "EDIT" finds plugin through "editor plugin", while list looks at names alone and "EDITOR"
    // must not show it. Where plugin is expected, the absence of editor is checked by its
    // description "a text editor", as the word editor stands in plugin's own row.
    const std::vector<pattern_case> cases = {
        {{"search", "photo"}, {"PhotoViewer"}, {"editor", "tool"}},
        {{"search", "PICTURES"}, {"PhotoViewer"}, {"editor"}},
        {{"search", "photo*"}, {"PhotoViewer"}, {"tool"}},
        {{"search", "?OOL"}, {"tool"}, {"PhotoViewer"}},
        {{"search", "[pt]*"}, {"PhotoViewer", "tool", "plugin"}, {"a text editor", "libz"}},
        {{"search", "EDIT"}, {"editor", "plugin"}, {"tool"}},
        {{"list", "--available", "TOOL"}, {"tool"}, {"PhotoViewer"}},
        {{"list", "--available", "lib?"}, {"libz"}, {"zlibbase"}},
        {{"list", "EDITOR"}, {"editor"}, {"plugin"}},
        {{"list", "--installed", "P*"}, {"plugin"}, {"a text editor"}},
    };
    for (const pattern_case &c : cases) {
        const run_result r = box.run(c.args);
        ASSERT_EQ(r.status, 0) << c.args.back() << "\n" << show(r);
        for (const std::string &w : c.want) EXPECT_TRUE(contains(r.out, w)) << w << "\n" << show(r);
        for (const std::string &w : c.not_want)
            EXPECT_FALSE(contains(r.out, w)) << w << "\n" << show(r);
    }
}

TEST_F(PzumQueryOutput, VersionsComeInVersionOrder) {
    const run_result r = box.run({"search", "tool"});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::size_t nine = r.out.find("4.5.9");
    const std::size_t eleven = r.out.find("4.5.11");
    ASSERT_NE(nine, std::string::npos) << show(r);
    ASSERT_NE(eleven, std::string::npos) << show(r);
    EXPECT_LT(nine, eleven) << show(r);
}

TEST_F(PzumQueryOutput, LongNamesAreShownWhole) {
    const run_result r = box.run({"list", "--available"});
    ASSERT_EQ(r.status, 0) << show(r);
    // has_row compares whole words, so a shortened name fails, and so does one that runs into the
    // version column without a space.
    EXPECT_TRUE(has_row(r.out, {kLongName, "1.0", "long"})) << show(r);
}

TEST_F(PzumQueryOutput, DependsAndRdepends) {
    // Without --tree only direct dependencies appear, so zlibbase, which app needs only through
    // libz, must be absent. Editor is reported as the installed 1.0 although the catalogue has
    // 1.1, and a missing package has "-" in place of a version.
    const run_result flat = box.run({"depends", "app"});
    ASSERT_EQ(flat.status, 0) << show(flat);
    EXPECT_TRUE(has_row(flat.out, {"editor", "1.0", "installed"})) << show(flat);
    EXPECT_TRUE(has_row(flat.out, {"libz", "1.0", "available"})) << show(flat);
    EXPECT_TRUE(has_row(flat.out, {"ghost", "-", "missing"})) << show(flat);
    EXPECT_FALSE(contains(flat.out, "zlibbase")) << show(flat);

    const run_result tree = box.run({"depends", "--tree", "app"});
    ASSERT_EQ(tree.status, 0) << show(tree);
    // The two leading spaces are the check here: they place zlibbase one level down, below libz.
    EXPECT_TRUE(contains(tree.out, "\n  zlibbase 1.0 available\n")) << show(tree);

    const run_result installed = box.run({"depends", "plugin"});
    EXPECT_EQ(installed.out, "editor 1.0 installed\n") << show(installed);

    // Both sources are searched: plugin depends on editor in the installed system, app only in the
    // catalogue. For zlibbase the whole output is compared, which rules out an installed
    // dependant.
    const run_result rdep = box.run({"rdepends", "editor"});
    ASSERT_EQ(rdep.status, 0) << show(rdep);
    EXPECT_TRUE(contains(rdep.out, "plugin (installed)\n")) << show(rdep);
    EXPECT_TRUE(contains(rdep.out, "app (catalogue)\n")) << show(rdep);
    const run_result cat = box.run({"rdepends", "zlibbase"});
    EXPECT_EQ(cat.out, "libz (catalogue)\n") << show(cat);
}

TEST_F(PzumQueryOutput, FilesOfPackageFilesAndCataloguePackages) {
    const run_result file = box.run({"files", box.repo() + "/PhotoViewer-2.0.zuk"});
    ASSERT_EQ(file.status, 0) << show(file);
    // A package file's index names its directories too.
    EXPECT_EQ(file.out, "/usr\n/usr/bin\n/usr/bin/photoviewer\n") << show(file);

    // The catalogue must give the same answer as the package file, with the same directories and
    // the same order, though PhotoViewer is not installed.
    const run_result cat = box.run({"files", "--catalogue", "PhotoViewer"});
    ASSERT_EQ(cat.status, 0) << show(cat);
    EXPECT_EQ(cat.out, file.out) << show(cat);
}

TEST_F(PzumQueryOutput, InfoShowsSizesRepositoryReasonAndNewerVersion) {
    // Editor came in with plugin, which gives the reason shown, and the refreshed catalogue
    // supplies 1.1 as the newer version. Plugin has no later build and says none; PhotoViewer is
    // not installed, so the line is left out altogether.
    const run_result inst = box.run({"info", "editor"});
    ASSERT_EQ(inst.status, 0) << show(inst);
    for (const char *want : {"Installed as: Dependency of plugin\n", "Newer version: 1.1\n",
                             "Installed size: ", "Download size: ", "Repository: "})
        EXPECT_TRUE(contains(inst.out, want)) << want << "\n" << show(inst);

    const run_result plugin = box.run({"info", "plugin"});
    EXPECT_TRUE(contains(plugin.out, "Newer version: none\n")) << show(plugin);

    const run_result cat = box.run({"info", "PhotoViewer"});
    EXPECT_TRUE(contains(cat.out, "Repository: ")) << show(cat);
    EXPECT_FALSE(contains(cat.out, "Newer version")) << show(cat);
}

TEST_F(PzumQueryOutput, JsonOfEveryQueryParses) {
    // One query: args must begin with the command, since args[0] is also compared with the
    // document's "command" field. The Python expression expr picks values out of the document, and
    // want is their printed form, so the order within lists counts.
    struct json_case {
        std::vector<std::string> args;
        std::string expr;
        std::string want;
    };
    const std::string zuk = box.repo() + "/PhotoViewer-2.0.zuk";
    // For tool, list --available gives only the newest version while search gives both, oldest
    // first. The package file's list names directories before their contents, so its last entry is
    // the program. In the tree, editor and ghost have empty lists and libz holds zlibbase. Verify
    // counts the two installed packages.
    const std::vector<json_case> cases = {
        {{"list"}, "[p['name'] for p in d['packages']]", "['editor', 'plugin']"},
        {{"list", "--available", "tool"}, "[p['version'] for p in d['packages']]", "['4.5.11']"},
        {{"search", "tool"}, "[p['version'] for p in d['packages']]", "['4.5.9', '4.5.11']"},
        {{"info", "editor"},
         "(d['kind'], d['package']['install_reason'], d['package']['required_by'], "
         "d['package']['newer_version'], d['package']['download_size'] > 0)",
         "('installed', 'dependency', 'plugin', '1.1', True)"},
        {{"info", zuk},
         "(d['kind'], d['package']['signature'])",
         "('file', 'Successfully verified')"},
        {{"files", "editor"},
         "[(f['path'], f['type']) for f in d['files']]",
         "[('/usr/bin/editor', 'file')]"},
        {{"files", zuk}, "[f['path'] for f in d['files']][-1]", "/usr/bin/photoviewer"},
        {{"owner", "/usr/bin/editor"}, "(d['package'], d['type'])", "('editor', 'file')"},
        {{"depends", "--tree", "app"},
         "[(x['name'], x['status'], [y['name'] for y in x['depends']]) for x in d['depends']]",
         "[('editor', 'installed', []), ('libz', 'available', ['zlibbase']), "
         "('ghost', 'missing', [])]"},
        {{"rdepends", "editor"}, "(d['installed'], d['catalogue'])", "(['plugin'], ['app'])"},
        {{"verify"},
         "([p['result'] for p in d['packages']], d['totals']['intact'])",
         "(['intact', 'intact'], 2)"},
    };
    for (const json_case &c : cases) {
        // The format is a global option and stands before the command.
        std::vector<std::string> args = {"--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = box.run(args);
        ASSERT_EQ(r.status, 0) << c.args[0] << "\n" << show(r);
        EXPECT_EQ(json_value(box.tmp(), r.out, "d['command']"), c.args[0]) << show(r);
        EXPECT_EQ(json_value(box.tmp(), r.out, c.expr), c.want) << show(r);
    }
}

TEST_F(PzumQueryOutput, JsonEscapesControlsAndBytesThatAreNotUtf8) {
    // The spaces after \x01 and \xff are needed: a hexadecimal escape takes every hex digit that
    // follows, so the b of "bad" or the e of "end" would otherwise become part of it.
    box.build({.name = "odd", .description = std::string("tab\there \x01 bad \xff end \"q\" \\")});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result r = box.run({"--format", "json", "search", "odd"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(contains(r.out, "\\u0001")) << show(r);
    EXPECT_EQ(json_value(box.tmp(), r.out, "ascii(d['packages'][0]['description'])"),
              "'tab\\there \\x01 bad \\ufffd end \"q\" \\\\'")
        << show(r);
}

// The number of fields of each CSV line (quotes honoured), by Python's csv reader.
std::vector<std::string> csv_field_counts(const TmpDir &tmp, const std::string &text) {
    // Python's reader returns an empty row for a blank line, which is counted as 0 fields.
    const run_result r = python(
        tmp, text, "import csv, sys\nfor row in csv.reader(sys.stdin):\n    print(len(row))\n");
    EXPECT_EQ(r.status, 0) << r.out;
    return run_result::lines(r.out);
}

TEST_F(PzumQueryOutput, CsvRowsHaveTheHeadersFields) {
    for (const char *which : {"--installed", "--available"}) {
        const run_result r = box.run({"--format", "csv", "list", which});
        ASSERT_EQ(r.status, 0) << show(r);
        std::vector<std::string> counts = csv_field_counts(box.tmp(), r.out);
        while (!counts.empty() && counts.back() == "0") counts.pop_back(); // the closing line
        // At least three lines means a header and two rows, which is exactly what the installed
        // editor and plugin give. It also stops the test before counts[0] is read from an empty
        // list.
        ASSERT_GE(counts.size(), 3u) << show(r);
        for (std::size_t i = 1; i < counts.size(); ++i)
            EXPECT_EQ(counts[i], counts[0]) << which << " line " << i << "\n" << show(r);
    }
}

TEST_F(PzumQueryOutput, BadInputIsRefusedPlainly) {
    // A refused request: status 1 is for a well-formed one that cannot be met, such as an unknown
    // package, and 2 for one that is wrong in itself, such as an unclosed bracket. The text in err
    // may be just a part of the message.
    struct bad_case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<bad_case> cases = {
        {{"depends", "nosuch"}, 1, "pzum: nosuch is neither installed nor in the catalogue\n"},
        {{"rdepends", "nosuch"}, 1, "pzum: nosuch is neither installed nor in the catalogue\n"},
        {{"files", "--catalogue", "nosuch"}, 1, "pzum: nosuch is not in the catalogue\n"},
        {{"search", "[abc"}, 2, "pzum: malformed pattern [abc: [ is not closed\n"},
        {{"list", "--available", "x*\\"}, 2, "pzum: malformed pattern x*\\: it ends in \\\n"},
        {{"owner", "--catalogue", "/usr/bin/editor"}, 1, "not supported"},
        {{"--format", "json", "check"}, 2, "pzum: check has no json format\n"},
    };
    for (const bad_case &c : cases) {
        const run_result r = box.run(c.args);
        EXPECT_EQ(r.status, c.status) << show(r);
        EXPECT_TRUE(contains(r.err, c.err)) << c.err << "\n" << show(r);
        // A request that fails with status 1 must leave standard output empty, so that a script
        // reading it does not take an error for a result.
        if (c.status == 1) {
            EXPECT_EQ(r.out, "") << show(r);
        }
    }
}

} // namespace
} // namespace zumtest
