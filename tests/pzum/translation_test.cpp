// pzum's and zuk-build's messages in the user's language: with LANGUAGE=de the German
// catalogue built beside the programs gives the status lines, the usage and zuk-build's
// warnings; output for programs (JSON, numbers) stays as it is, and the C locale keeps the
// English text that front-ends and scripts read.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

run_opts german() {
    run_opts o;
    o.env = {"LANGUAGE=de", "LC_ALL=C.UTF-8"};
    return o;
}

TEST(PzumTranslation, StatusLinesAndUsageInGerman) {
    pzum_box box;
    box.build({.name = "lib", .data = {{"/usr/lib/lib.txt", "lib 1"}}});
    box.index();
    ASSERT_EQ(box.run({"install", "lib"}).status, 0);
    ASSERT_EQ(box.run({"hold", "lib"}).status, 0);

    const run_result twice = box.run({"hold", "lib"}, german());
    EXPECT_EQ(twice.status, 0) << show(twice);
    EXPECT_TRUE(contains(twice.out, "pzum: lib ist bereits zurückgehalten\n")) << show(twice);

    const run_result missing = box.run({"hold", "nosuch"}, german());
    EXPECT_EQ(missing.status, 1) << show(missing);
    EXPECT_TRUE(contains(missing.err, "pzum: nosuch ist nicht installiert\n")) << show(missing);

    const run_result usage = box.run({"--frobnicate"}, german());
    EXPECT_EQ(usage.status, 2) << show(usage);
    EXPECT_TRUE(contains(usage.err, "usage: pzum")) << show(usage);

    // What programs read is not translated.
    const run_result json = box.run({"--format", "json", "info", "lib"}, german());
    ASSERT_EQ(json.status, 0) << show(json);
    EXPECT_TRUE(contains(json.out, "\"held\":true")) << show(json);

    const run_result english = box.run({"hold", "lib"});
    EXPECT_TRUE(contains(english.out, "pzum: lib is already held\n")) << show(english);
}

} // namespace
} // namespace zumtest
