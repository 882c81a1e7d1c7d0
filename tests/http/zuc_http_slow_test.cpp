// A mirror that sends a few bytes a second, or never finishes, cannot hold a refresh or a
// download for ever: a minimum rate over a window and a deadline per transfer end it, with
// a message that names the limit, and the next mirror is asked.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "http/zuc_http_lab.h"

namespace {

using namespace zuchttptest;
using zumtest::NginxServer;
using zumtest::read_file;

const strings kThree = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "gamma_x86_64_3.0"};

struct slow_case {
    const char *name;
    const char *limit_rate; // nginx limit_rate of the slow mirror, bytes a second
    settings limits;
    const char *why; // after "URL: "
};

const slow_case kCases[] = {
    {"a trickle under the minimum rate",
     "3",
     {{"zuc_min_rate", "100"}, {"zuc_min_rate_window", "1"}},
     "less than 100 bytes a second over 1 seconds (zuc_min_rate), giving up"},
    {"steady but past the deadline",
     "300",
     {{"zuc_min_rate", "0"}, {"zuc_deadline", "2"}},
     "not done within 2 seconds (zuc_deadline), giving up"},
};

using ZucHttpSlow = http_test;

TEST_F(ZucHttpSlow, ARefreshFromASlowMirrorEndsAndTheNextIsAsked) {
    for (const slow_case &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string repo = lab_.three();
        NginxServer ng(
            {"root " + repo + ";\nlimit_rate " + c.limit_rate + ";", "root " + repo + ";"});
        {
            conn_ptr only = connect(lab_.conf({ng.base_url(0)}, c.limits));
            log_.clear();
            EXPECT_EQ(zum_zuc_refresh(only.get()), -1);
            EXPECT_TRUE(
                logged("WARNING", "zuc-http: " + ng.base_url(0) + "/catalogue.ldif: " + c.why))
                << all_messages();
            EXPECT_FALSE(fs::exists(lab_.cache_file()));
        }
        conn_ptr both = connect(lab_.conf({ng.base_url(0), ng.base_url(1)}, c.limits));
        EXPECT_EQ(zum_zuc_refresh(both.get()), 0) << all_messages();
        EXPECT_EQ(zuctest::punames(zuctest::find(both.get()).get()), kThree);

        // A package file from the slow mirror is given up on too, and taken from the next.
        list_ptr alpha = zuctest::find(both.get(), "alpha");
        ASSERT_NE(alpha, nullptr);
        log_.clear();
        zu::unique_file out(std::tmpfile());
        EXPECT_EQ(zum_zuc_readpkg(both.get(), alpha.get()[0], out.get()),
                  zuctest::size_of(repo + "/a.zuk"));
        EXPECT_TRUE(logged("WARNING", "zuc-http: " + ng.base_url(0) + "/a.zuk: " + c.why))
            << all_messages();
        fs::remove_all(repo);
        fs::remove(lab_.cache_file());
    }
}

TEST_F(ZucHttpSlow, LimitsThatCannotBeUsedAreWarnedAbout) {
    const struct {
        const char *key, *value, *warning;
    } cases[] = {
        {"zuc_min_rate", "-1",
         "zuc-http: zuc_min_rate -1 is not a number of bytes a second from 0 to 2147483647, 1024 "
         "is used"},
        {"zuc_min_rate_window", "0",
         "zuc-http: zuc_min_rate_window 0 is not a number of seconds from 1 to 3600, 30 is used"},
        {"zuc_deadline", "soon",
         "zuc-http: zuc_deadline soon is not a number of seconds from 1 to 604800, 3600 is used"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        log_.clear();
        conn_ptr conn = connect(lab_.conf({"http://127.0.0.1:1"}, {{c.key, c.value}}));
        EXPECT_TRUE(logged("WARNING", c.warning)) << all_messages();
    }
}

} // namespace
