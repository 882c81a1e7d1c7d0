// What pzum lists, finds and shows of the catalogue is the same whether the catalogue cache
// is read through its quick form or from its LDIF, and a quick form that is gone or out of
// date is written anew by the next command.
#include <filesystem>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

class PzumQuickCache : public ::testing::Test {
  protected:
    void SetUp() override {
        box.build({.name = "editor", .version = "1.0", .description = "a text editor"});
        box.build({.name = "viewer", .version = "2.0", .description = "shows pictures"});
        box.build({.name = "viewer",
                   .version = "2.1",
                   .variant = "gtk",
                   .description = "shows pictures\nin a window"});
        box.build({.name = "foreign", .arch = "i686", .description = "a text tool elsewhere"});
        box.index();
        ASSERT_EQ(box.run({"install", "editor"}).status, 0);
        box.build({.name = "editor", .version = "1.1", .description = "a text editor"});
        box.index();
        ASSERT_EQ(box.run({"refresh"}).status, 0);
    }
    std::string quick() const { return box.inventory() + "/catalogue/cache.ldif.bin"; }

    // The output of every read-only command that shows the catalogue.
    std::vector<std::string> outputs() {
        std::vector<std::string> out;
        for (const std::vector<std::string> &args :
             std::vector<std::vector<std::string>>{{"list", "--available"},
                                                   {"list", "--updates"},
                                                   {"--format", "csv", "list", "--available"},
                                                   {"search", "pictures"},
                                                   {"search", "text"},
                                                   {"info", "viewer"},
                                                   {"--format", "ldif", "info", "editor"},
                                                   {"-o", "variant=gtk", "info", "viewer"}}) {
            const run_result r = box.run(args);
            out.push_back(std::to_string(r.status) + "\n" + r.out);
        }
        return out;
    }
    pzum_box box;
};

TEST_F(PzumQuickCache, ShowsWhatTheLdifCacheShows) {
    ASSERT_TRUE(std::filesystem::is_regular_file(quick()));
    const std::vector<std::string> quickly = outputs();
    EXPECT_TRUE(contains(quickly[3], "viewer")) << quickly[3];
    EXPECT_TRUE(contains(quickly[1], "1.1")) << quickly[1];

    // Gone: the LDIF is read, and the form written anew.
    std::filesystem::remove(quick());
    EXPECT_EQ(outputs(), quickly);
    ASSERT_TRUE(std::filesystem::is_regular_file(quick()));
    EXPECT_EQ(outputs(), quickly);

    // Out of date: a refresh after a new build makes both forms anew.
    box.build({.name = "viewer", .version = "3.0", .description = "shows pictures"});
    box.index();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result r = box.run({"list", "--available"});
    EXPECT_TRUE(contains(r.out, "3.0")) << show(r);
}

} // namespace
} // namespace zumtest
