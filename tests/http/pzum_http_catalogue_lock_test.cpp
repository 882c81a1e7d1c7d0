// The catalogue has a lock of its own: while a download or a refresh holds it, a second
// refresh or download is refused, and commands on the inventory that need no download go on.
#include "engine/lockfile.h"
#include "http/pzum_http_fixture.h"

namespace zumtest {
namespace {

// The catalogue lock held as a slow download holds it, for the life of the object.
class held_catalogue {
  public:
    explicit held_catalogue(const std::string &dir) : path_(dir + "/catalogue.lock") {
        fs::create_directories(dir);
        EXPECT_EQ(zu::lockfile::acquire(path_, fd_), zu::lockfile::status::held);
    }
    ~held_catalogue() { zu::lockfile::release(path_, fd_); }
    held_catalogue(const held_catalogue &) = delete;
    held_catalogue &operator=(const held_catalogue &) = delete;

  private:
    std::string path_;
    int fd_ = -1;
};

TEST(PzumHttpCatalogueLock, RefreshesAndDownloadsWaitTheirTurnTheInventoryDoesNot) {
    http_box box;
    box.build({.name = "base", .data = {{"/usr/lib/base.txt", "base"}}});
    box.build({.name = "tool", .data = {{"/usr/bin/tool", "#tool\n", 0755}}});
    box.publish();
    box.serve();
    ASSERT_EQ(box.run({"refresh"}).status, 0);
    const run_result installed = box.run({"install", "base"});
    ASSERT_EQ(installed.status, 0) << show(installed);

    const std::string catalogue = box.inventory() + "/catalogue";
    const std::string busy = "pzum: the package catalogue " + catalogue +
                             " is being refreshed or downloaded from by another program; try "
                             "again when it has finished";
    const std::string cache = read_file(catalogue + "/cache.ldif");
    {
        held_catalogue held(catalogue);
        const run_result refresh = box.run({"refresh"});
        EXPECT_EQ(refresh.status, 1) << show(refresh);
        EXPECT_TRUE(contains(refresh.err, busy)) << show(refresh);
        EXPECT_EQ(read_file(catalogue + "/cache.ldif"), cache);

        const run_result install = box.run({"install", "tool"});
        EXPECT_EQ(install.status, 1) << show(install);
        EXPECT_TRUE(contains(install.err, busy)) << show(install);
        EXPECT_EQ(box.installed_names(), std::vector<std::string>{"base"});

        const run_result list = box.run({"list", "--installed"});
        EXPECT_EQ(list.status, 0) << show(list);
        EXPECT_TRUE(contains(list.out, "base")) << show(list);
        const run_result remove = box.run({"remove", "base"});
        EXPECT_EQ(remove.status, 0) << show(remove);
        EXPECT_EQ(box.installed_names(), std::vector<std::string>{});
    }
    const run_result again = box.run({"install", "tool"});
    EXPECT_EQ(again.status, 0) << show(again);
    EXPECT_EQ(box.installed_names(), std::vector<std::string>{"tool"});
}

} // namespace
} // namespace zumtest
