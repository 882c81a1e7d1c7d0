// The C boundary: a body's value when it returns, the failure value whatever it throws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/c_boundary.h"

namespace {

// Checks that zu::c_boundary and zu::c_boundary_void let no exception out, turning it into a
// failure value or false. The throw_ functions wrap one kind of exception apiece and share the
// signature int(), so a table of function pointers can run them. This type has no std::exception
// base, so a handler for that base alone would miss it. Other tests cover the normal result, the
// optional callback on failure and bodies without a value.
struct not_std {}; // thrown by code that does not use std::exception

int throw_bad_alloc() {
    return zu::c_boundary(-1, []() -> int { throw std::bad_alloc(); });
}
int throw_runtime_error() {
    return zu::c_boundary(-1, []() -> int { throw std::runtime_error("boom"); });
}
int throw_not_std() {
    return zu::c_boundary(-1, []() -> int { throw not_std{}; });
}
int throw_length_error() {
    return zu::c_boundary(-1, [] {
        std::string s;
        // Asking for one more than max_size() makes the library throw length_error before it
        // allocates anything. The return after it lets the lambda's type be deduced as int, which
        // the throw-only bodies must spell out.
        s.reserve(s.max_size() + 1);
        return 0;
    });
}

TEST(CBoundary, AnyExceptionGivesTheFailureValue) {
    struct Case {
        const char *what;
        int (*call)();
    };
    const Case cases[] = {{"bad_alloc", throw_bad_alloc},
                          {"runtime_error", throw_runtime_error},
                          {"not a std exception", throw_not_std},
                          {"length_error from the library", throw_length_error}};
    for (const auto &c : cases) EXPECT_EQ(c.call(), -1) << c.what;
}

TEST(CBoundary, ANormalBodyGivesItsValue) {
    int runs = 0;
    // A single run gives 1 * 7 = 7; a second run would give 14.
    EXPECT_EQ(zu::c_boundary(-1, [&] { return ++runs * 7; }), 7);
    EXPECT_EQ(runs, 1);
    // The body's type is the result's: a pointer with nullptr as the failure.
    char *p = zu::c_boundary(nullptr, [] { return strdup("kept"); });
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "kept");
    std::free(p);
    EXPECT_EQ(zu::c_boundary(nullptr, []() -> char * { throw std::bad_alloc(); }), nullptr);
    // A wide value is not cut down to the failure's type.
    const long long wide = 1LL << 40;
    // The value 2^40 does not fit a 32-bit int. Cut down to one it would become 0, the same as the
    // failure value.
    EXPECT_EQ(zu::c_boundary(0, [&] { return wide; }), wide);
}

TEST(CBoundary, TheFailureIsToldOnlyWhenTheBodyThrows) {
    int told = 0;
    EXPECT_EQ(zu::c_boundary(
                  -1, [] { return 3; }, [&] { ++told; }),
              3);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(zu::c_boundary(
                  -1, []() -> int { throw std::runtime_error("boom"); }, [&] { ++told; }),
              -1);
    EXPECT_EQ(zu::c_boundary(
                  -1, []() -> int { throw not_std{}; }, [&] { ++told; }),
              -1);
    // Two throwing bodies, one with a std exception and one without, add one each; the normal body
    // added none.
    EXPECT_EQ(told, 2);
}

TEST(CBoundary, VoidBodiesTellWhetherTheyRanToTheEnd) {
    int done = 0;
    EXPECT_TRUE(zu::c_boundary_void([&] { done = 1; }));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(zu::c_boundary_void([&] {
        done = 2;
        throw std::bad_alloc();
    }));
    EXPECT_FALSE(zu::c_boundary_void([] { throw std::runtime_error("boom"); }));
    EXPECT_FALSE(zu::c_boundary_void([] { throw not_std{}; }));
    // Effects from before the throw stay: done was set to 2 and nothing rolls it back.
    EXPECT_EQ(done, 2);
}

} // namespace
