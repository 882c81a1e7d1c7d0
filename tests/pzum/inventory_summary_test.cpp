// pzum's listings of installed packages read the same through the summary a change left as
// through a walk of the installed directory.
#include <filesystem>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

TEST(PzumInventorySummary, ListsTheSameWithAndWithoutIt) {
    pzum_box box;
    box.build({.name = "editor", .version = "1.0", .description = "a text editor"});
    box.build({.name = "viewer", .version = "2.0", .description = "shows pictures"});
    box.build({.name = "tool", .version = "0.3", .description = "odd \x01 text"});
    box.index();
    ASSERT_EQ(box.run({"install", "editor", "viewer", "tool"}).status, 0);
    ASSERT_EQ(box.run({"remove", "viewer"}).status, 0);
    const std::string summary = box.inventory() + "/installed.summary";
    ASSERT_TRUE(std::filesystem::exists(summary));

    const std::vector<std::vector<std::string>> commands = {
        {"list", "--installed"},
        {"list", "--installed", "ed*"},
        {"--format", "csv", "list", "--installed"},
        {"--format=ldif", "list", "--installed"},
    };
    std::vector<std::string> through;
    for (const auto &c : commands) {
        const run_result r = box.run(c);
        ASSERT_EQ(r.status, 0) << show(r);
        through.push_back(r.out);
    }
    EXPECT_TRUE(contains(through[0], "editor")) << through[0];
    EXPECT_TRUE(contains(through[0], "tool")) << through[0];
    EXPECT_FALSE(contains(through[0], "viewer")) << through[0];

    std::filesystem::remove(summary);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const run_result r = box.run(commands[i]);
        ASSERT_EQ(r.status, 0) << show(r);
        EXPECT_EQ(r.out, through[i]) << ::testing::PrintToString(commands[i]);
    }
    // A listing does not hold the lock, so it leaves no summary behind.
    EXPECT_FALSE(std::filesystem::exists(summary));
}

} // namespace
} // namespace zumtest
