// Where pzum keeps the catalogue cache: never outside the system root through a relative
// or climbing zuc_cache_dir, never through a link planted for the cache directory.
#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// The configuration with zuc_cache_dir replaced by value.
void set_cache_dir(const pzum_box &box, const std::string &value) {
    std::string text = read_file(box.conf());
    const std::size_t at = text.find("zuc_cache_dir=");
    text.erase(at, text.find('\n', at) + 1 - at);
    sandbox::write(box.conf(), text + "zuc_cache_dir=" + value + "\n");
}

TEST(PzumCacheDir, RelativeOrClimbingSettingIsRefusedNamingIt) {
    for (const bool relative : {true, false}) {
        pzum_box box;
        box.build({.name = "first"});
        box.index();
        const std::string escaped = box.tmp().file("escaped");
        const std::string value = relative ? "var/cache" : box.root() + "/../escaped";
        set_cache_dir(box, value);

        const run_result r = box.run({"refresh"});

        EXPECT_NE(r.status, 0) << show(r);
        EXPECT_TRUE(contains(r.err, "The setting zuc_cache_dir in " + box.conf() +
                                        " must be an absolute path without \"..\": " + value +
                                        "\n"))
            << show(r);
        EXPECT_FALSE(fs::exists(escaped));
        EXPECT_FALSE(fs::exists(box.root() + "/var/cache"));
    }
}

TEST(PzumCacheDir, CacheDirectoryPlantedAsALinkIsNotWrittenThrough) {
    pzum_box box;
    box.build({.name = "first"});
    box.index();
    const std::string elsewhere = box.tmp().file("elsewhere");
    fs::create_directories(elsewhere);
    fs::remove_all(box.inventory() + "/catalogue");
    fs::create_directory_symlink(elsewhere, box.inventory() + "/catalogue");

    const run_result r = box.run({"refresh"});

    EXPECT_NE(r.status, 0) << show(r);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << show(r);
}

} // namespace
} // namespace zumtest
