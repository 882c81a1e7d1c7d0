// pzum against mirrors that fail: one that is down, one that hands out a wrong package file,
// one whose index has been tampered with.
#include <chrono>
#include <set>

#include "http/pzum_http_fixture.h"

namespace zumtest {
namespace {

void build_pair(http_box &box) {
    box.build({.name = "base", .data = {{"/usr/lib/base.txt", "base"}}});
    box.build({.name = "tool",
               .depends = {"base"},
               .data = {{"/usr/bin/tool", "#tool\n", 0755}},
               .description = "the tool on top"});
    box.publish();
}

TEST(PzumHttpMirrors, TakesTheSecondMirrorWhenTheFirstIsDown) {
    http_box box;
    build_pair(box);
    const std::string down = "http://127.0.0.1:" + std::to_string(NginxServer::free_port());
    box.serve({box.repo()}, {down});

    const run_result refresh = box.run({"refresh"});
    ASSERT_EQ(refresh.status, 0) << show(refresh);
    const run_result r = box.run({"install", "tool"});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"base", "tool"}));
    EXPECT_EQ(box.content("/usr/bin/tool"), "#tool\n");
    EXPECT_EQ(fetch_lines(r, "downloaded").size(), 2u) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: downloaded 2 files, ")) << show(r);
    EXPECT_EQ(box.nginx().requests_for("/tool-1.0.zuk").size(), 1u);
}

TEST(PzumHttpMirrors, AWrongFileOnTheOnlyMirrorChangesNothing) {
    http_box box;
    build_pair(box);
    box.serve();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    // The mirror's file has the size the index gives, but not its content.
    const std::string file = box.repo() + "/tool-1.0.zuk";
    sandbox::write(file, std::string(fs::file_size(file), 'x'));

    const run_result r = box.run({"install", "tool"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: could not download 1 package file\n")) << show(r);
    const auto failed = fetch_lines(r, "failed to download");
    ASSERT_EQ(failed.size(), 1u) << show(r);
    EXPECT_EQ(failed[0].first, "tool_x86_64_1.0");
    EXPECT_TRUE(failed[0].second == "1/2" || failed[0].second == "2/2") << failed[0].second;
    // The reason names the file's address and what was wrong with it.
    EXPECT_TRUE(contains(r.err, box.nginx().base_url() + "/tool-1.0.zuk")) << show(r);
    EXPECT_TRUE(contains(r.err, "SHA-1")) << show(r);
    EXPECT_FALSE(contains(r.out, "pzum: installing")) << show(r);
    EXPECT_FALSE(contains(r.out, "pzum: downloaded 2 files")) << show(r);

    EXPECT_TRUE(box.installed_names().empty());
    EXPECT_FALSE(box.exists("/usr/lib/base.txt"));
    EXPECT_FALSE(fs::exists(box.stage_file("tool_x86_64_1.0")));
    for (const auto &e : fs::directory_iterator(box.inventory() + "/stagearea"))
        EXPECT_EQ(e.path().filename(), "base_x86_64_1.0.zuk") << "left behind: " << e.path();
    EXPECT_EQ(box.action_log(), "");
    // The transactions did not try on their own either: one request for the file.
    EXPECT_EQ(box.nginx().requests_for("/tool-1.0.zuk").size(), 1u);
}

TEST(PzumHttpMirrors, ATamperedIndexIsRefusedAndTheOldCatalogueStays) {
    http_box box;
    build_pair(box);
    box.serve();
    ASSERT_EQ(box.run({"refresh"}).status, 0);

    // Someone with access to the mirror changes the index after it was signed.
    const std::string index = box.repo() + "/catalogue.ldif";
    std::string text = read_file(index);
    const std::size_t at = text.find("the tool on top");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 15, "the tool on tap");
    sandbox::write(index, text);
    // Of the same size and maybe the same second: a later time makes the mirror offer it as
    // changed rather than answer 304.
    fs::last_write_time(index, fs::last_write_time(index) + std::chrono::seconds(60));

    const run_result r = box.run({"refresh"});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "pzum: refreshing the catalogue failed; the old catalogue stays"))
        << show(r);
    EXPECT_TRUE(contains(r.err, box.nginx().base_url())) << show(r);

    const run_result old = box.run({"search", "top"});
    ASSERT_EQ(old.status, 0) << show(old);
    EXPECT_TRUE(contains(old.out, "tool")) << show(old);
    EXPECT_EQ(box.run({"search", "tap"}).status, 1);
}

} // namespace
} // namespace zumtest
