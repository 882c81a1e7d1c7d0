// The catalogue cache filled by taking the backend's records rather than copying them, so
// that a large catalogue is held once: the connection still answers afterwards, from its
// cache on disk, and after a refresh that changed nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/zuc_http_lab.h"

namespace {

using namespace zuchttptest;
using zumtest::NginxServer;

const strings kThree = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "gamma_x86_64_3.0"};

using ZucHttpTakeAll = http_test;

list_ptr take_all(void *conn, int &count) {
    zuk_info **raw = nullptr;
    count = zum_zuc_take_all(conn, &raw);
    return list_ptr(raw);
}

TEST_F(ZucHttpTakeAll, TheRecordsAreHandedOverAndTheConnectionStillAnswers) {
    NginxServer ng(roots({lab_.three()}));
    zu::unique_ekva conf = lab_.conf({ng.base_url()});
    conn_ptr conn = connect(conf);
    ASSERT_NE(conn, nullptr);
    ASSERT_NE(zum_zuc_take_all, nullptr);
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();

    int count = 0;
    list_ptr taken = take_all(conn.get(), count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(zuctest::punames(taken.get()), kThree);
    // Asked again, the connection reads its cache anew: the same records, as copies.
    EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
    EXPECT_EQ(zuctest::punames(zuctest::find(conn.get(), "b*").get()), strings{"beta_x86_64_2.0"});
    EXPECT_EQ(zuctest::fields_of(take_all(conn.get(), count).get(), true),
              zuctest::fields_of(taken.get(), true));

    // A refresh that finds the index unchanged keeps what the cache holds.
    list_ptr gone = take_all(conn.get(), count);
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    EXPECT_TRUE(logged("INFO", "unchanged, the catalogue cache is kept")) << all_messages();
    EXPECT_EQ(zuctest::punames(take_all(conn.get(), count).get()), kThree);
    EXPECT_EQ(count, 3);
}

TEST_F(ZucHttpTakeAll, TheEngineCacheIsFilledByTakingAndIndexed) {
    NginxServer ng(roots({lab_.three()}));
    zu::unique_ekva conf = lab_.conf({ng.base_url()});
    conn_ptr conn = connect(conf);
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    zuk_info **cache = zum_zuc_cache_fill(conn.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(zuctest::punames(cache), kThree);
    zum_cache_free(cache);
    EXPECT_EQ(zuctest::punames(zuctest::find(conn.get(), "gamma").get()),
              strings{"gamma_x86_64_3.0"});
}

} // namespace
