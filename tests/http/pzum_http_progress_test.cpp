// Download progress: while the package files of a request come from the mirror, pzum writes
// status lines with the bytes so far, of how many, the rate and the time left, and one total
// line at the end; the per-file lines stay as they were.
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

bool is_number(const std::string &w) {
    return !w.empty() && w.find_first_not_of("0123456789.") == std::string::npos;
}

// "pzum: downloading NAME N/2 DONE of ALL[, RATE/s[, S s left]]", sizes as "1.23 MB".
bool well_formed(const std::string &line, const std::string &all) {
    const std::vector<std::string> w = words_of(line);
    if (w.size() < 8 || w[0] != "pzum:" || w[1] != "downloading") return false;
    if (w[2] != "app_x86_64_1.0" && w[2] != "big_x86_64_1.0") return false;
    if (w[3] != "1/2" && w[3] != "2/2") return false;
    if (!is_number(w[4]) || w[6] != "of") return false;
    const std::string tail = line.substr(line.find(" of ") + 4);
    if (!tail.starts_with(all)) return false;
    const std::string rest = tail.substr(all.size());
    if (rest.empty()) return true;
    const std::size_t per = rest.find("/s");
    if (!rest.starts_with(", ") || per == std::string::npos) return false;
    const std::string after = rest.substr(per + 2);
    return after.empty() || (after.starts_with(", ") && after.ends_with(" s left"));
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
    int progress = 0, totals = 0;
    std::size_t last_progress = 0, total_at = std::string::npos;
    const std::vector<std::string> lines = r.out_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (l.starts_with("pzum: downloading ")) {
            EXPECT_TRUE(well_formed(l, pretty(static_cast<double>(all)))) << l;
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
