// Text from packages and catalogues that would steer a terminal (escape sequences, other
// control characters, bytes that are not UTF-8) is shown escaped by every command, while
// readable UTF-8 stays as it is; LDIF carries such values in Base64.
#include "engine/reports.h"
#include "ldif/base64.h"
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Clears the screen, sets the window title, rings, colours, overwrites the line, fakes a
// line of its own and brings bytes that are no UTF-8 and a C1 control in UTF-8 form.
const std::string kHostile = "Caf\xc3\xa9 \x1b[2J\x1b]0;owned\x07 red\x1b[31m\ttab\rback\n"
                             "Installed as: forged \xff\xfe csi\xc2\x9b"
                             "1m";
// The same as shown.
const std::string kShown =
    "Caf\xc3\xa9 \\x1b[2J\\x1b]0;owned\\x07 red\\x1b[31m\\x09tab\\x0dback\\x0a"
    "Installed as: forged \\xff\\xfe csi\\xc2\\x9b"
    "1m";
// A file name (which may not hold control characters) with a byte that is not UTF-8 and a
// backslash that would read as an escape.
const std::string kFile = "/usr/share/hostile/bold\xe9\\x41";
const std::string kFileShown = "/usr/share/hostile/bold\\xe9\\\\x41";

// What a terminal would obey or could not show: C0 controls but the line feed, DEL, C1 in
// UTF-8 form, and bytes that cannot start or continue UTF-8 here.
std::string raw_controls(const std::string &text) {
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xc2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if ((c < 0x20 && c != '\n') || c == 0x7f || c == 0xff || c == 0xfe || c == 0xe9 || c1)
            found += "[" + std::to_string(i) + "]";
    }
    return found;
}

void expect_clean(const run_result &r) {
    EXPECT_EQ(raw_controls(r.out), "") << show(r);
    EXPECT_EQ(raw_controls(r.err), "") << show(r);
}

std::string base64(const std::string &bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = lutil_b64_ntop(reinterpret_cast<const unsigned char *>(bytes.data()),
                                 bytes.size(), out.data(), out.size());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The logical lines of LDIF text, folded lines joined.
std::string unfolded(const std::string &ldif) {
    std::string out;
    for (std::size_t i = 0; i < ldif.size(); ++i) {
        if (ldif[i] == '\n' && i + 1 < ldif.size() && ldif[i + 1] == ' ') {
            ++i;
            continue;
        }
        out += ldif[i];
    }
    return out;
}

class PzumHostileText : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "hostile",
                   .version = "1.0",
                   .data = {{kFile, "payload\n"}},
                   .description = kHostile});
        box.index();
        ASSERT_EQ(box.run({"refresh"}).status, 0);
    }
    pzum_box box;
};

TEST_F(PzumHostileText, ListsAndSearchesShowItEscaped) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"list", "--available"}, {"search", "hostile"}}) {
        const run_result r = box.run(args);
        ASSERT_EQ(r.status, 0) << show(r);
        expect_clean(r);
        // The text table shows the first 35 bytes of what is shown.
        EXPECT_TRUE(contains(r.out, "Caf\xc3\xa9 \\x1b[2J\\x1b]0;owned\\x07")) << show(r);
    }
    const run_result csv = box.run({"--format", "csv", "list", "--available"});
    ASSERT_EQ(csv.status, 0) << show(csv);
    expect_clean(csv);
    EXPECT_TRUE(contains(csv.out, kShown)) << show(csv);
}

TEST_F(PzumHostileText, LdifCarriesItInBase64) {
    // Without line ends, which always took Base64: controls and bytes that are not UTF-8.
    const std::string sneaky = "Caf\xc3\xa9 \x1b]0;owned\x07 \xff csi\xc2\x9b";
    box.build({.name = "sneaky", .description = sneaky});
    box.build({.name = "cafe", .description = "Caf\xc3\xa9 cr\xc3\xa8me"});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    struct ldif_case {
        std::vector<std::string> args;
        std::string want;
    };
    const std::vector<ldif_case> cases = {
        {{"--format", "ldif", "list", "--available"}, base64(kHostile)},
        {{"--format", "ldif", "list", "--available"}, base64(sneaky)},
        {{"--format", "ldif", "info", "hostile"}, base64(kHostile)},
        {{"--format", "ldif", "info", "sneaky"}, base64(sneaky)},
        {{"--format", "ldif", "plan", "install", "sneaky"}, base64(sneaky)},
    };
    for (const ldif_case &c : cases) {
        const run_result r = box.run(c.args);
        ASSERT_EQ(r.status, 0) << show(r);
        expect_clean(r);
        EXPECT_TRUE(contains(unfolded(r.out), "ezukDescription:: " + c.want + "\n")) << show(r);
    }
    // Readable UTF-8 stays plain.
    const run_result r = box.run({"--format", "ldif", "info", "cafe"});
    EXPECT_TRUE(contains(r.out, "ezukDescription: Caf\xc3\xa9 cr\xc3\xa8me\n")) << show(r);
}

TEST_F(PzumHostileText, DetailsShowItEscaped) {
    const run_result cat = box.run({"info", "hostile"});
    ASSERT_EQ(cat.status, 0) << show(cat);
    expect_clean(cat);
    EXPECT_TRUE(contains(cat.out, "Description: " + kShown + "\n")) << show(cat);
    // The forged line stays inside the description.
    EXPECT_FALSE(contains(cat.out, "\nInstalled as: forged")) << show(cat);

    const run_result csv = box.run({"--format", "csv", "info", "hostile"});
    expect_clean(csv);
    EXPECT_TRUE(contains(csv.out, ":" + kShown + "\n")) << show(csv);

    const run_result file = box.run({"info", box.repo() + "/hostile-1.0.zuk"});
    ASSERT_EQ(file.status, 0) << show(file);
    expect_clean(file);
    EXPECT_TRUE(contains(file.out, "Description: " + kShown + "\n")) << show(file);
}

TEST_F(PzumHostileText, InstallFilesOwnerAndVerifyShowItEscaped) {
    const run_result plan = box.run({"plan", "install", "hostile"});
    ASSERT_EQ(plan.status, 0) << show(plan);
    expect_clean(plan);

    const run_result inst = box.run({"install", "hostile"});
    ASSERT_EQ(inst.status, 0) << show(inst);
    expect_clean(inst);
    ASSERT_EQ(box.content(kFile), "payload\n");

    const run_result info = box.run({"info", "hostile"});
    expect_clean(info);
    EXPECT_TRUE(contains(info.out, "Description: " + kShown + "\n")) << show(info);

    const run_result files = box.run({"files", "hostile"});
    ASSERT_EQ(files.status, 0) << show(files);
    expect_clean(files);
    EXPECT_TRUE(contains(files.out, kFileShown + "\n")) << show(files);

    const run_result owner = box.run({"owner", kFile});
    ASSERT_EQ(owner.status, 0) << show(owner);
    expect_clean(owner);
    EXPECT_EQ(owner.out, "hostile: " + kFileShown + "\n") << show(owner);

    // The changed file is named, escaped, in verify's finding line.
    box.put(kFile, "changed\n");
    const run_result verify = box.run({"-v", "verify", "hostile"});
    EXPECT_EQ(verify.status, 1) << show(verify);
    expect_clean(verify);
    EXPECT_TRUE(contains(verify.out, "hostile: changed file " + kFileShown + "\n")) << show(verify);
}

// A hostile mirror's index gives a version that no package builder would write.
TEST_F(PzumHostileText, CatalogueVersionsAreShownEscaped) {
    const std::string index = box.repo() + "/catalogue.ldif";
    std::string text = read_file(index);
    const std::string plain = "ezukVersion: 1.0\n";
    ASSERT_NE(text.find(plain), std::string::npos) << text;
    text.replace(text.find(plain), plain.size(),
                 "ezukVersion:: " + base64("1.0\x1b[5m\x9b") + "\n");
    sandbox::write(index, text);
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const std::string shown = "1.0\\x1b[5m\\x9b";
    const run_result list = box.run({"list", "--available"});
    ASSERT_EQ(list.status, 0) << show(list);
    expect_clean(list);
    EXPECT_TRUE(contains(list.out, "hostile                   " + shown + "  Caf")) << show(list);

    const run_result plan = box.run({"plan", "install", "hostile"});
    ASSERT_EQ(plan.status, 0) << show(plan);
    expect_clean(plan);
    EXPECT_TRUE(has_row(plan.out, {"install", "hostile", shown, "*", "*"})) << show(plan);

    // The engine refuses such a version; the reason quotes it, the failure names the package.
    const run_result inst = box.run({"install", "hostile"});
    EXPECT_EQ(inst.status, 1) << show(inst);
    expect_clean(inst);
    EXPECT_TRUE(contains(inst.err, "hostile_x86_64_" + shown + ":")) << show(inst);
}

} // namespace
} // namespace zumtest
