// Loading catalogue backend modules with dlopen, and the catalogue cache filled from one.
#include <dlfcn.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuc.h"
#include "engine/zuc_testutil.h"
#include "support/log_capture.h"

namespace {

using namespace zuctest;

// The loader's own words for path, as the engine must pass them on.
std::string loader_error(const std::string &path) {
    // Clears any error left pending by an earlier call, so that the text read after dlopen belongs
    // to this attempt.
    dlerror();
    void *h = dlopen(path.c_str(), RTLD_LAZY);
    if (h) {
        dlclose(h);
        return "";
    }
    const char *err = dlerror();
    return err ? err : "";
}

// RTLD_NOLOAD returns a handle only if the module is already resident and never loads it. That
// handle still counts as a reference, so it is closed at once and the probe leaves the count as it
// was.
bool is_loaded(const char *path) {
    void *h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// The pointers become void * so that they compare directly with dlsym results. The order must stay
// the same as in the list of names in the first test.
std::vector<void *> entry_points() {
    return {reinterpret_cast<void *>(zum_zuc_connect), reinterpret_cast<void *>(zum_zuc_refresh),
            reinterpret_cast<void *>(zum_zuc_findpkg), reinterpret_cast<void *>(zum_zuc_readpkg),
            reinterpret_cast<void *>(zum_zuc_release)};
}

const std::vector<void *> kNoEntryPoints(5, nullptr);

TEST(ZucLoad, ResolvesTheFiveEntryPointsOfTheModule) {
    void *h = zum_zuc_load(ZUC_DIRS_MODULE);
    ASSERT_NE(h, nullptr);
    std::vector<void *> expected;
    // Looked up through the returned handle, independently of the engine, so a pointer stored
    // under the wrong name shows as a mismatch.
    for (const char *name :
         {"zuc_connect", "zuc_refresh", "zuc_findpkg", "zuc_readpkg", "zuc_release"})
        expected.push_back(dlsym(h, name));
    EXPECT_EQ(entry_points(), expected);
    for (void *p : expected) EXPECT_NE(p, nullptr);

    EXPECT_EQ(zum_zuc_close(h), 0);
    // Nothing may call into a module that is closed.
    EXPECT_EQ(entry_points(), kNoEntryPoints);
}

TEST(ZucLoad, CloseWithoutAHandleFails) {
    EXPECT_EQ(zum_zuc_close(nullptr), -1);
}

struct unloadable {
    const char *label;
    // A plain function pointer, so the lambdas below may not capture. The path is made inside the
    // running test because the parameters exist before any TmpDir does.
    std::string (*make)(const zumtest::TmpDir &dir);
};

// gtest picks this overload up by argument-dependent lookup; otherwise it would print the struct
// as raw bytes, pointers included.
void PrintTo(const unloadable &c, std::ostream *os) {
    *os << c.label;
}

class ZucLoadFailure : public testing::TestWithParam<unloadable> {};

TEST_P(ZucLoadFailure, NamesTheModuleAndTheLoaderError) {
    zumtest::TmpDir dir;
    const std::string path = GetParam().make(dir);
    // The expected wording is taken from the loader itself, since it varies with the platform. An
    // empty string means that the file did load, in which case the test has nothing to check and
    // stops.
    const std::string err = loader_error(path);
    ASSERT_FALSE(err.empty());

    testing::internal::CaptureStderr();
    EXPECT_EQ(zum_zuc_load(path.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to load backend " + path + ": " + err + "\n");
    EXPECT_EQ(entry_points(), kNoEntryPoints);
}

// The label becomes part of the test name, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    ZucModules, ZucLoadFailure,
    testing::Values(
        unloadable{"missing", [](const zumtest::TmpDir &d) { return d.file("zuc-none.so"); }},
        unloadable{"not_a_module",
                   [](const zumtest::TmpDir &d) { return d.write("zuc-text.so", "no ELF\n"); }},
        unloadable{"empty", [](const zumtest::TmpDir &d) { return d.write("zuc-empty.so", ""); }},
        unloadable{"directory", [](const zumtest::TmpDir &d) { return d.path().string(); }}),
    [](const testing::TestParamInfo<unloadable> &info) { return info.param.label; });

TEST(ZucLoad, WithoutAPathNothingIsOpened) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(zum_zuc_load(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to load backend (null): no module path\n");
    EXPECT_EQ(entry_points(), kNoEntryPoints);
}

TEST(ZucLoad, AMissingSymbolIsNamedAndTheModuleClosed) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(zum_zuc_load(ZUC_MISSING_SYMBOL_MODULE), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Failure resolving zum_zuc_readpkg: ") + ZUC_MISSING_SYMBOL_MODULE +
                  ": undefined symbol: zuc_readpkg\n");
    // A failed load returns no handle for the test to close, so only this probe can tell whether
    // the module is still mapped.
    EXPECT_FALSE(is_loaded(ZUC_MISSING_SYMBOL_MODULE));
    // The three entry points it does have were not taken either.
    EXPECT_EQ(entry_points(), kNoEntryPoints);
}

TEST(ZucLoad, AFailedLoadLeavesTheLoadedModuleInPlace) {
    catalogue_lab lab;
    const std::string repo = lab.repo("repo", {{"hello.zuk", "hello"}});
    lab.index("repo");
    // Declared before conn so that it is destroyed after it: the connection's deleter calls
    // zum_zuc_release, which is null once the module is closed.
    loaded_module module;
    const std::vector<void *> before = entry_points();

    testing::internal::CaptureStderr();
    EXPECT_EQ(zum_zuc_load(ZUC_MISSING_SYMBOL_MODULE), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(entry_points(), before);

    // Equal pointers alone would not show that the code behind them is still mapped, so a real
    // connection and search go through them.
    zu::unique_ekva conf = lab.conf({repo});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(punames(find(conn.get()).get()), std::vector<std::string>{"hello_x86_64_1.0"});
}

class ZucCacheFill : public testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the capture covers the loading
    // of the module. Connections local to a test body go before the fixture does, while the module
    // is still loaded.
    zumtest::log_capture log_;
    catalogue_lab lab_;
    loaded_module module_;
};

TEST_F(ZucCacheFill, HoldsEveryRecordOfTheCatalogueByName) {
    // File order gives zeta, alpha, mid, so the expected list matches only if the records are
    // sorted by name. The third package also has a variant, "x", which appears between name and
    // architecture in mid_x_x86_64_2.0.
    const std::string repo =
        lab_.repo("repo", {{"1.zuk", "zeta"}, {"2.zuk", "alpha"}, {"3.zuk", "mid", "2.0", "x"}});
    lab_.index("repo");
    zu::unique_ekva conf = lab_.conf({repo});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);

    list_ptr cache(zum_zuc_cache_fill(conn.get()));
    EXPECT_EQ(
        punames(cache.get()),
        (std::vector<std::string>{"alpha_x86_64_1.0", "mid_x_x86_64_2.0", "zeta_x86_64_1.0"}));
    EXPECT_TRUE(log_.has("DEBUG", "Number of packages cached: 3"));
    // The cache is the caller's own: filling again gives a second, equal array.
    zuk_info **again = zum_zuc_cache_fill(conn.get());
    ASSERT_NE(again, nullptr);
    // Both the array and its first record must differ; a shared record would be freed twice, once
    // here and once by list_ptr.
    EXPECT_NE(again, cache.get());
    EXPECT_NE(again[0], cache.get()[0]);
    EXPECT_EQ(punames(again), punames(cache.get()));
    zum_cache_free(again);
    // Freeing a null cache must be accepted, since null is what an empty catalogue gives.
    zum_cache_free(nullptr);
}

TEST_F(ZucCacheFill, AnEmptyCatalogueGivesNoCache) {
    const std::string repo = lab_.repo("empty");
    lab_.index("empty");
    zu::unique_ekva conf = lab_.conf({repo});
    conn_ptr conn = connect(conf.get());
    ASSERT_NE(conn, nullptr);
    // The logged count of 0 shows that the search ran and found nothing, which the null result
    // alone would not tell.
    EXPECT_EQ(zum_zuc_cache_fill(conn.get()), nullptr);
    EXPECT_TRUE(log_.has("DEBUG", "Number of packages cached: 0"));
}

TEST(ZucCacheFillUnloaded, WithoutAModuleThereIsNoCache) {
    // Stands outside the ZucCacheFill fixture, which would load a module. The null connection
    // passed next is harmless only while the entry point is null too, hence the assertion.
    ASSERT_EQ(zum_zuc_findpkg, nullptr);
    EXPECT_EQ(zum_zuc_cache_fill(nullptr), nullptr);
}

} // namespace
