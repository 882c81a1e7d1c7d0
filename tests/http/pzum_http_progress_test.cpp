// Download progress: while the package files of a request come from the mirror, pzum writes
// status lines with the bytes so far, of how many, the rate and the time left, and one total
// line at the end; the per-file lines stay as they were.
#include <regex>

#include "engine/fileops.h"
#include "http/pzum_http_fixture.h"

namespace zumtest {
namespace {

// Bytes a compressed payload cannot shrink.
std::string noise(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    for (char &c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

std::string pretty(double size) {
    char buf[ZUF_PRETTY_SIZE_LEN];
    return zum_zuf_pretty_size(buf, size);
}

TEST(PzumHttpProgress, BytesRateAndTimeLeftWhileDownloadingThenOneTotal) {
    http_box box;
    box.build({.name = "big", .data = {{"/usr/share/big.bin", noise(3 << 20, 1)}}});
    box.build(
        {.name = "app", .depends = {"big"}, .data = {{"/usr/share/app.bin", noise(1 << 20, 2)}}});
    box.publish();
    box.serve();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const std::uintmax_t all = box.size_in_repo("big-1.0.zuk") + box.size_in_repo("app-1.0.zuk");

    const run_result r = box.run({"install", "app"});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::regex line(
        R"(pzum: downloading (app|big)_x86_64_1\.0 ([12])/2 ([0-9.]+ [a-zA-Z]+) of (.+?))"
        R"((, [0-9.]+ [a-zA-Z]+/s(, [0-9]+ s left)?)?)");
    int progress = 0, totals = 0;
    std::size_t last_progress = 0, total_at = std::string::npos;
    const std::vector<std::string> lines = r.out_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (l.starts_with("pzum: downloading ")) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << l;
            EXPECT_EQ(m[4].str(), pretty(static_cast<double>(all))) << l;
            ++progress;
            last_progress = i;
        }
        if (l.starts_with("pzum: download total: ")) {
            ++totals;
            total_at = i;
            EXPECT_TRUE(
                l.starts_with("pzum: download total: " + pretty(static_cast<double>(all)) + " in "))
                << l;
            EXPECT_TRUE(l.ends_with("/s")) << l;
        }
    }
    // The first bytes are always told; the last line about bytes counts them all.
    EXPECT_GE(progress, 1) << show(r);
    EXPECT_TRUE(contains(lines[last_progress], pretty(static_cast<double>(all)) + " of "))
        << show(r);
    EXPECT_EQ(totals, 1) << show(r);
    ASSERT_NE(total_at, std::string::npos);
    EXPECT_GT(total_at, last_progress) << show(r);
    // The lines the window counts with are those of before.
    EXPECT_EQ(fetch_lines(r, "downloaded").size(), 2u) << show(r);
    EXPECT_TRUE(contains(r.out, "pzum: downloaded 2 files, " + std::to_string(all) + " bytes\n"))
        << show(r);
    EXPECT_EQ(box.installed_names(), (std::vector<std::string>{"app", "big"}));
}

} // namespace
} // namespace zumtest
