// Fetching several package files at once through the HTTP backend: each checked and tried
// on the next mirror like a single fetch, put in place only whole, progress told as each
// one ends, and nothing half-fetched left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/zuc_http_lab.h"

namespace {

using namespace zuchttptest;
using zumtest::NginxServer;
using zumtest::read_file;

// What the progress callback was told, call by call.
struct progress_call {
    // The path and status are copied at the moment of the call, so a status set only afterwards
    // would show up as a wrong value in the record.
    std::string path;
    int status;
    std::size_t done;
    std::size_t total;
};

// data is the calls_ vector, passed as the last argument of zum_zuc_prefetch, and has to be cast
// back to exactly that type.
void record_progress(void *data, const zuc_fetch *item, std::size_t done, std::size_t total) {
    static_cast<std::vector<progress_call> *>(data)->push_back(
        {item->path, item->status, done, total});
}

// The position in this array is also the index in paths_ and items_, so items_[2] is gamma. The
// names are in alphabetical order, which lets sorted results be compared with them directly.
const char *const kFiles[] = {"a.zuk", "b.zuk", "c.zuk", "d.zuk", "e.zuk"};

class ZucHttpPrefetch : public http_test {
  protected:
    void SetUp() override {
        good_ = lab_.repo("good", {{"a.zuk", "alpha"},
                                   {"b.zuk", "beta"},
                                   {"c.zuk", "gamma"},
                                   {"d.zuk", "delta"},
                                   {"e.zuk", "epsilon"}});
        lab_.publish("good");
        bad_ = lab_.file("bad");
        // The copy is made after publishing, so both mirrors carry the same signed index. A test
        // then damages single package files while the index still gives the right hashes.
        fs::copy(good_, bad_, fs::copy_options::recursive);
        stage_ = lab_.file("stage");
        fs::create_directories(stage_);
    }

    // Refreshes conn and makes one item per file, in file order, to the stage directory.
    void plan(void *conn) {
        ASSERT_EQ(zum_zuc_refresh(conn), 0) << all_messages();
        records_ = zuctest::find(conn);
        paths_.clear();
        items_.clear();
        // All paths are stored before any c_str() is taken. Adding another string later could move
        // the earlier ones and leave the pointers in items_ dangling. The 42 put in below is
        // neither 0 nor -1, so an item that never got a result is noticed.
        for (const char *file : kFiles) paths_.push_back(stage_ + "/" + file);
        for (std::size_t i = 0; i < std::size(kFiles); ++i)
            for (zuk_info *const *p = records_.get(); p && *p; ++p)
                if (std::string((*p)->rel_uri) == kFiles[i])
                    items_.push_back({*p, paths_[i].c_str(), 42});
    }

    strings stage_files() const {
        strings out;
        for (const auto &e : fs::directory_iterator(stage_))
            out.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }

    static void spoil(const std::string &file) {
        std::string bytes = read_file(file);
        // The XOR with a nonzero value always changes the byte and keeps the file's size, so a
        // check of the length alone would not find the damage. The file must not be empty.
        bytes[bytes.size() / 2] ^= 0x55;
        zuftest::write_bytes(file, bytes);
    }

    std::string good_, bad_, stage_;
    list_ptr records_;
    strings paths_;
    // The items only point at the records in records_ and the strings in paths_, so neither may
    // change while the items are in use.
    std::vector<zuc_fetch> items_;
    std::vector<progress_call> calls_;
};

TEST_F(ZucHttpPrefetch, EveryFileArrivesCheckedEvenWhenTheFirstMirrorGetsSomeWrong) {
    spoil(bad_ + "/b.zuk");
    fs::remove(bad_ + "/d.zuk");
    NginxServer ng(roots({bad_, good_}));
    conn_ptr conn = connect(lab_.conf({ng.base_url(0), ng.base_url(1)}));
    plan(conn.get());
    // An ASSERT inside plan() returns from plan() alone, so the test has to make sure itself that
    // there are five items to work with.
    ASSERT_EQ(items_.size(), 5u);
    log_.clear();

    EXPECT_EQ(
        zum_zuc_prefetch(conn.get(), items_.data(), items_.size(), 3, record_progress, &calls_), 0)
        << all_messages();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        SCOPED_TRACE(kFiles[i]);
        EXPECT_EQ(items_[i].status, 0);
        EXPECT_EQ(zuctest::sha1_of(paths_[i]), zuctest::sha1_of(good_ + "/" + kFiles[i]));
    }
    // The exact list also shows that no .part file stayed behind.
    EXPECT_EQ(stage_files(), strings(std::begin(kFiles), std::end(kFiles)));

    // Told once per item, as each ended, with its status already set.
    ASSERT_EQ(calls_.size(), 5u);
    strings told;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        // The counter must rise by one with each call, whichever file ends first. The paths may
        // come in any order and are sorted below for that reason.
        EXPECT_EQ(calls_[i].done, i + 1);
        EXPECT_EQ(calls_[i].total, 5u);
        EXPECT_EQ(calls_[i].status, 0);
        told.push_back(calls_[i].path);
    }
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, paths_);

    const std::string p0 = std::to_string(ng.port(0)), p1 = std::to_string(ng.port(1));
    EXPECT_EQ(answers(ng, "/b.zuk", 2), (strings{p0 + " 200", p1 + " 200"}));
    EXPECT_EQ(answers(ng, "/d.zuk", 2), (strings{p0 + " 404", p1 + " 200"}));
    EXPECT_EQ(answers(ng, "/a.zuk", 1), strings{p0 + " 200"});
    EXPECT_TRUE(logged("WARNING", "zuc-http: " + ng.base_url(0) + "/b.zuk: hash mismatch"));
    EXPECT_TRUE(log_.has("WARNING", "zuc-http: " + ng.base_url(0) + "/d.zuk: HTTP 404"));
    // One warning for the wrong b.zuk and one for the missing d.zuk; the other three files came
    // from the first mirror without a complaint.
    EXPECT_EQ(log_.texts("WARNING").size(), 2u);
}

TEST_F(ZucHttpPrefetch, AFileNoMirrorGetsRightIsNotLeftBehind) {
    // gamma is wrong everywhere; an old .part of it is a link to a file that must survive.
    spoil(bad_ + "/c.zuk");
    // The two mirrors fail in different ways, with a wrong hash on the first and a 404 on the
    // second.
    fs::remove(good_ + "/c.zuk");
    NginxServer ng(roots({bad_, good_}));
    conn_ptr conn = connect(lab_.conf({ng.base_url(0), ng.base_url(1)}));
    plan(conn.get());
    const std::string victim = lab_.file("victim");
    zuftest::write_bytes(victim, "precious");
    // Opening the .part file through this link would overwrite the victim. Its content is checked
    // after the fetch.
    fs::create_symlink(victim, stage_ + "/c.zuk.part");
    log_.clear();

    EXPECT_EQ(
        zum_zuc_prefetch(conn.get(), items_.data(), items_.size(), 2, record_progress, &calls_), 1)
        << all_messages();
    EXPECT_EQ(items_[2].status, -1);
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(items_[i].status, 0) << kFiles[i];
    // Neither c.zuk nor c.zuk.part may be there, so the old link has to be gone as well.
    EXPECT_EQ(stage_files(), (strings{"a.zuk", "b.zuk", "d.zuk", "e.zuk"}));
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_TRUE(
        log_.has("ERROR", "zuc-http: gamma_x86_64_1.0 could not be fetched from any mirror"));
    ASSERT_EQ(calls_.size(), 5u);
    EXPECT_EQ(std::count_if(calls_.begin(), calls_.end(),
                            [](const progress_call &c) { return c.status == -1; }),
              1);
}

TEST_F(ZucHttpPrefetch, ItemsThatCannotBeFetchedFailWithoutAsking) {
    NginxServer ng(roots({good_}));
    conn_ptr conn = connect(lab_.conf({ng.base_url()}));
    plan(conn.get());
    // Waiting for two answers lets the index and its signature reach the log first, so that any
    // later entry belongs to the prefetch.
    const std::size_t asked = answers(ng, "", 2).size();
    // The same file twice, a record whose file lies outside the mirror, a missing directory.
    zu::unique_zui outside(zuk_info_copy(items_[1].zui));
    // The record is a copy because the original belongs to records_. Its rel_uri is replaced by
    // another malloc'd string, which the copy's owner can free as usual.
    std::free(outside->rel_uri);
    outside->rel_uri = strdup("../b.zuk");
    const std::string nowhere = stage_ + "/missing/e.zuk";
    std::vector<zuc_fetch> items = {items_[0],
                                    {items_[0].zui, items_[0].path, 0},
                                    {outside.get(), items_[1].path, 0},
                                    {items_[4].zui, nowhere.c_str(), 0},
                                    {nullptr, items_[2].path, 0}};
    // The return value counts the items that failed: of the five, all but the first. The second
    // fails although the same file is fetched for the first.
    EXPECT_EQ(zum_zuc_prefetch(conn.get(), items.data(), items.size(), 0, nullptr, nullptr), 4);
    EXPECT_EQ(items[0].status, 0);
    for (std::size_t i = 1; i < items.size(); ++i) EXPECT_EQ(items[i].status, -1) << i;
    EXPECT_EQ(stage_files(), strings{"a.zuk"});
    EXPECT_TRUE(log_.has("ERROR", "zuc-http: alpha_x86_64_1.0 cannot be fetched: its file is "
                                  "asked for twice"));
    EXPECT_TRUE(log_.has(
        "ERROR", "zuc-http: beta_x86_64_1.0 cannot be fetched: it names no file of a mirror"));
    EXPECT_TRUE(logged("ERROR", "zuc-http: Cannot create " + nowhere + ".part: "));
    // Only alpha was asked for.
    EXPECT_EQ(answers(ng, "", asked + 1).size(), asked + 1);
    EXPECT_EQ(answers(ng, ".zuk"), strings{std::to_string(ng.port()) + " 200"});

    EXPECT_EQ(zum_zuc_prefetch(conn.get(), nullptr, 0, 1, nullptr, nullptr), 0);
    // Without a connection nothing can be fetched, so both items count as failed, including the
    // one that succeeded before.
    EXPECT_EQ(zum_zuc_prefetch(nullptr, items.data(), 2, 1, nullptr, nullptr), 2);
}

} // namespace
