// The control-file parser and what its fields become here: versions, architectures,
// dependencies and descriptions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/zuk-build/zb_deb_control.h"
#include "tools/zuk-build/zb_deb_fields.h"

namespace {

using namespace zb::deb;

// Feeds literal control-file texts and single field values to the parser and the converters, and
// compares results, refusals and warnings word for word. The parser gives back fields looked up by
// name. The converters take one field's value each and turn it into the form used here: a version,
// an architecture, a list of dependency names with warnings, or a description. Nothing is shared
// between the tests, so their order is free.
TEST(DebControl, FieldsContinuationsAndCase) {
    const parse_result r = parse_control("# a comment\nPackage: tool\nversion:  1.0 \n"
                                         "Description: short\n line one\n .\n line two\n\n\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.ok->get("PACKAGE"), "tool");
    EXPECT_EQ(r.ok->get("Version"), "1.0");
    EXPECT_EQ(r.ok->get("description"), "short\n line one\n .\n line two");
    EXPECT_FALSE(r.ok->get("Depends"));
}

// The messages are compared whole, so a change of wording or line number in the parser shows here.
// The last text is one byte over the limit and has no colon either; the size message expected for
// it means that size is judged before the lines are.
TEST(DebControl, Refusals) {
    const struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"", "holds no fields"},
        {" starts with a blank\n", "line 1: a continuation line before any field"},
        {"Package: a\nno colon here\n", "line 2: neither a field nor a continuation line"},
        {"Package: a\npackage: b\n", "line 2: the field is given twice"},
        {"Package: a\n\nPackage: b\n", "line 3: a second paragraph; a package has one"},
        {": empty name\n", "line 1: not a valid field name"},
        {std::string("Package: a\0b\n", 13), "holds a NUL byte"},
        {std::string(kMaxControl + 1, 'x'), "larger than 1048576 bytes"},
    };
    for (const auto &c : cases) {
        const parse_result r = parse_control(c.text);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
}

// A colon becomes an underscore and comes back as a colon: 3:1.2:3-4 is 3_1.2_3-4 here. The way
// back is unambiguous because a Debian version holding an underscore, such as 1.0_1, is refused.
TEST(DebFields, VersionsBothWays) {
    const struct {
        const char *debian, *here;
    } good[] = {{"1.0", "1.0"},
                {"1:2.3-1", "1_2.3-1"},
                {"2.3~rc1+dfsg-0ubuntu1", "2.3~rc1+dfsg-0ubuntu1"},
                {"0:9", "0_9"},
                {"3:1.2:3-4", "3_1.2_3-4"}};
    for (const auto &c : good) {
        const mapped<std::string> m = version_here(c.debian);
        ASSERT_TRUE(m.ok) << c.debian << ": " << m.error;
        EXPECT_EQ(*m.ok, c.here);
        EXPECT_EQ(version_from_here(*m.ok), c.debian);
    }
    for (const char *bad : {"", "a:1.0", ":1.0", "1.0-", "1:", "1.0/2", "1 0", "1.0_1"})
        EXPECT_FALSE(version_here(bad).ok) << bad;
}

TEST(DebFields, Architectures) {
    const struct {
        const char *debian, *here;
    } cases[] = {{"amd64", "x86_64"}, {"arm64", "aarch64"},       {"armhf", "armv7"},
                 {"i386", "i686"},    {"riscv64", "riscv64"},     {"ppc64el", "ppc64le"},
                 {"s390x", "s390x"},  {"loong64", "loongarch64"}, {"all", "any"}};
    for (const auto &c : cases) EXPECT_EQ(arch_here(c.debian), c.here) << c.debian;
    // The mapping goes one way: x86_64 and any are names of this side and are not accepted as
    // Debian ones.
    for (const char *none : {"mips64el", "x86_64", "any", ""}) EXPECT_FALSE(arch_here(none));
}

TEST(DebFields, Dependencies) {
    const mapped<depends_result> d = depends_here(
        "libc6 (>= 2.34), libssl3t64 | libssl3, perl:any, debconf (>= 0.5) | debconf-2.0,\n"
        " zlib1g [amd64] <!nocheck>, libc6 (<< 3),");
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.ok->names,
              (std::vector<std::string>{"libc6", "libssl3t64", "perl", "debconf", "zlib1g"}));
    // Warnings follow the order of the text, and within one item the dropped alternatives come
    // before the constraint of the name that is kept. The second libc6 adds no name but still has
    // its constraint reported. The :any of perl and the [amd64] and <!nocheck> of zlib1g go
    // without a warning.
    EXPECT_EQ(d.ok->warnings,
              (std::vector<std::string>{
                  "the version constraint (>= 2.34) of libc6 is dropped",
                  "of the alternatives \"libssl3t64 | libssl3\" only libssl3t64 is kept",
                  "of the alternatives \"debconf (>= 0.5) | debconf-2.0\" only debconf is kept",
                  "the version constraint (>= 0.5) of debconf is dropped",
                  "the version constraint (<< 3) of libc6 is dropped"}));
    for (const char *bad : {"libc6 (>= 2", "Libc6", "a", "libc6 junk", "libc6:", "x y | z"})
        EXPECT_FALSE(depends_here(bad).ok) << bad;
    EXPECT_TRUE(depends_here("").ok);
}

TEST(DebFields, Description) {
    // Each continuation line loses one blank, so the line indented by two keeps one, and a lone
    // dot becomes an empty line.
    const description_text d = description_here("short text\n first line\n .\n  indented");
    EXPECT_EQ(d.synopsis, "short text");
    EXPECT_EQ(d.whole, "short text\nfirst line\n\n indented");
    EXPECT_EQ(description_here("only a synopsis").whole, "only a synopsis");
}

} // namespace
