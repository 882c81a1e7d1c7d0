// The toy backend loaded by the installed library's own loader, as pzum loads a backend,
// from a program built outside the tree against the installed headers and libzum.pc.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <engine/zuc.h>

namespace {

// Owns the backend handle for one scope. A failed load leaves the handle null and the close is
// skipped, so each test asserts the handle before it uses the entry points.
struct loaded_backend {
    loaded_backend() : handle(zum_zuc_load(TOY_BACKEND)) {}
    ~loaded_backend() {
        if (handle) zum_zuc_close(handle);
    }
    void *handle;
};

// The caller frees the result. A null shelf leaves toy_shelf unset, which makes the toy's
// zuc_connect return NULL.
ekva *shelf_conf(const char *shelf) {
    ekva *conf = ekva_init(4);
    if (shelf) ekva_addval(&conf, "toy_shelf", shelf, EKVA_REPLACE);
    return conf;
}

// Returns what the backend wrote, with the length taken from its return value: 17 bytes for
// "package beta 2.1\n". A result of 0 or -1 gives an empty string.
std::string read_package(void *conn, const zuk_info *zui) {
    FILE *out = std::tmpfile();
    if (!out) return "no temporary file";
    const int64_t written = zum_zuc_readpkg(conn, zui, out);
    std::string text(written > 0 ? static_cast<std::size_t>(written) : 0, '\0');
    // The same stream was just written, so it has to be repositioned before it can be read.
    std::rewind(out);
    const std::size_t got = std::fread(text.data(), 1, text.size(), out);
    std::fclose(out);
    text.resize(got);
    return text;
}

TEST(InstalledLoader, IsTheStagedLibrary) {
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&zum_zuc_load), &where), 0);
    ASSERT_NE(where.dli_fname, nullptr);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(where.dli_fname).rfind(STAGED_LIBDIR "/", 0), 0u) << where.dli_fname;
}

TEST(InstalledLoader, ResolvesTheToyEntryPoints) {
    {
        loaded_backend b;
        ASSERT_NE(b.handle, nullptr);
        // The engine calls backends through global pointers that the load fills in; dlsym on the
        // same handle shows they lead into the toy.
        EXPECT_EQ(reinterpret_cast<void *>(zum_zuc_connect), dlsym(b.handle, "zuc_connect"));
        EXPECT_EQ(reinterpret_cast<void *>(zum_zuc_findpkg), dlsym(b.handle, "zuc_findpkg"));
        EXPECT_NE(zum_zuc_refresh, nullptr);
        EXPECT_NE(zum_zuc_readpkg, nullptr);
        EXPECT_NE(zum_zuc_release, nullptr);
        // The toy has no zuc_prefetch.
        EXPECT_EQ(zum_zuc_prefetch, nullptr);
    }
    // Closing the backend at the end of the block has reset the pointer.
    EXPECT_EQ(zum_zuc_connect, nullptr);
}

TEST(InstalledLoader, ConnectsFindsAndReadsThroughTheToy) {
    loaded_backend b;
    ASSERT_NE(b.handle, nullptr);
    ekva *conf = shelf_conf("the top shelf");
    void *conn = zum_zuc_connect(conf, nullptr);
    // The configuration can go before the connection is used, since the toy keeps its own copy of
    // the shelf name.
    ekva_free(conf);
    ASSERT_NE(conn, nullptr);

    zuk_info **found = nullptr;
    ASSERT_EQ(zum_zuc_findpkg(conn, "beta", nullptr, nullptr, 5, nullptr, &found), 1);
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found[0], nullptr);
    EXPECT_STREQ(found[0]->name, "beta");
    EXPECT_STREQ(found[0]->version, "2.1");
    EXPECT_STREQ(found[0]->description, "beta from the top shelf");
    EXPECT_EQ(found[1], nullptr);
    EXPECT_EQ(read_package(conn, found[0]), "package beta 2.1\n");
    zum_zui_list_free(found);

    found = nullptr;
    // No match is not an error: the count is 0 and the list holds just its terminator, yet it
    // still has to be freed.
    EXPECT_EQ(zum_zuc_findpkg(conn, "gamma", nullptr, nullptr, 5, nullptr, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[0], nullptr);
    zum_zui_list_free(found);

    // Sets the flag that adds "(refreshed)" to package files read from here on; the read of beta
    // above came before it.
    EXPECT_EQ(zum_zuc_refresh(conn), 0);
    // The whole catalogue, as pzum's session fills its cache.
    zuk_info **cache = zum_zuc_cache_fill(conn);
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache[0], nullptr);
    ASSERT_NE(cache[1], nullptr);
    EXPECT_EQ(cache[2], nullptr);
    EXPECT_STREQ(cache[0]->name, "alpha");
    EXPECT_STREQ(cache[1]->name, "beta");
    EXPECT_EQ(read_package(conn, cache[0]), "package alpha 1.0 (refreshed)\n");
    zum_cache_free(cache);
    zum_zuc_release(conn);
}

TEST(InstalledLoader, ConnectFailsWithoutTheSetting) {
    loaded_backend b;
    ASSERT_NE(b.handle, nullptr);
    ekva *conf = shelf_conf(nullptr);
    EXPECT_EQ(zum_zuc_connect(conf, nullptr), nullptr);
    ekva_free(conf);
}

} // namespace
