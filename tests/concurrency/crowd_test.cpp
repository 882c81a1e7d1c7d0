// Twenty pzum processes released at the same moment against one system, each installing or
// removing a package of its own. The inventory lock lets them through one at a time or turns
// them away; either way each one's package ends up exactly as its exit status says, and the
// system is consistent afterwards.
#include <map>

#include "concurrency/pzum_child.h"
#include "concurrency/settled.h"

namespace zumtest {
namespace {

constexpr int kPackages = 20; // one per process, so that every outcome is its own
constexpr int kRounds = 3;
constexpr std::chrono::seconds kLiveness{120};

std::string package_name(int i) {
    return std::string("crowd") + char('a' + i / 10) + char('0' + i % 10);
}

// Each package's files, different in path and content from every other package's.
std::vector<file_entry> package_files(const std::string &name) {
    return {{"/usr/bin/" + name, "#!/bin/sh\necho " + name + "\n", 0755},
            {"/usr/share/" + name + "/readme.txt", "about " + name + "\n"},
            {"/usr/share/" + name + "/data/table.txt", name + " 1 2 3\n" + name + " 4 5 6\n"}};
}

::testing::AssertionResult files_present(const pzum_box &box, const std::string &name) {
    for (const file_entry &f : package_files(name)) {
        if (!box.exists(f.path)) return ::testing::AssertionFailure() << f.path << " is missing";
        if (box.content(f.path) != f.content || box.mode(f.path) != f.mode)
            return ::testing::AssertionFailure() << f.path << " differs";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult files_absent(const pzum_box &box, const std::string &name) {
    for (const file_entry &f : package_files(name))
        if (box.exists(f.path)) return ::testing::AssertionFailure() << f.path << " is still there";
    return ::testing::AssertionSuccess();
}

class PzumCrowd : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<std::string> first = {"--yes", "install"};
        for (int i = 0; i < kPackages; ++i) {
            const std::string name = package_name(i);
            box.build({.name = name, .data = package_files(name)});
            if (i % 2 == 0) first.push_back(name);
        }
        box.index();
        const run_result refreshed = box.run({"refresh"});
        ASSERT_EQ(refreshed.status, 0) << show(refreshed);
        const run_result installed = box.run(first);
        ASSERT_EQ(installed.status, 0) << show(installed);
    }

    std::unique_ptr<pzum_child> toggle(const std::string &name, const std::string &output,
                                       const start_gate *gate) {
        return std::make_unique<pzum_child>(
            box,
            std::vector<std::string>{"--yes", box.installed(name) ? "remove" : "install", name},
            box.tmp().file(output), gate);
    }

    // Every package as it was before, for the ones whose process was turned away.
    std::map<std::string, bool> states() const {
        std::map<std::string, bool> m;
        for (int i = 0; i < kPackages; ++i) m[package_name(i)] = box.installed(package_name(i));
        return m;
    }

    // The package of a finished process is installed or not as its exit status says.
    void expect_outcome(const pzum_child &c, bool before) {
        const std::string &name = c.args().back();
        bool now = before;
        if (c.status() == 0) {
            now = !now;
        } else {
            EXPECT_EQ(c.status(), 1) << c.account();
            EXPECT_TRUE(contains(c.err(), lock_message(box))) << c.account();
        }
        EXPECT_EQ(box.installed(name), now) << c.account();
        EXPECT_TRUE(now ? files_present(box, name) : files_absent(box, name)) << c.account();
    }

    void expect_settled() {
        EXPECT_TRUE(check_finds_nothing(box));
        EXPECT_TRUE(stage_area_holds_only_packages(box));
        EXPECT_TRUE(nothing_left_to_recover(box));
    }

    // One round: a process per package, installing it when it is missing and removing it when
    // it is there, all let go at once.
    void round(int number) {
        const std::map<std::string, bool> before = states();
        start_gate gate;
        std::vector<std::unique_ptr<pzum_child>> crowd;
        for (int i = 0; i < kPackages; ++i)
            crowd.push_back(toggle(
                package_name(i), "round" + std::to_string(number) + "-" + package_name(i), &gate));
        gate.open();
        EXPECT_EQ(wait_all(crowd, kLiveness), 0) << "pzum processes did not finish";

        int succeeded = 0;
        for (const auto &c : crowd) {
            if (c->status() == 0) ++succeeded;
            expect_outcome(*c, before.at(c->args().back()));
        }
        EXPECT_GE(succeeded, 1);
        expect_settled();
    }

    pzum_box box;
};

TEST_F(PzumCrowd, EachProcessChangesItsPackageOrIsTurnedAway) {
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        round(r);
        if (HasFailure()) break;
    }
}

// Each process turned away tries again at once, as a person would, while the others still
// come and go: the lock changes hands under contention every time, and in the end every
// process has done its change.
TEST_F(PzumCrowd, ProcessesThatTryAgainAllGetThrough) {
    const std::map<std::string, bool> before = states();
    start_gate gate;
    std::vector<std::unique_ptr<pzum_child>> crowd;
    for (int i = 0; i < kPackages; ++i)
        crowd.push_back(toggle(package_name(i), "first-" + package_name(i), &gate));
    gate.open();
    const auto again = [&](const pzum_child &c) -> std::unique_ptr<pzum_child> {
        if (c.status() != 1 || !contains(c.err(), lock_message(box))) return nullptr;
        const std::string &name = c.args().back();
        // Whoever was turned away changed nothing, so the same command is due.
        EXPECT_EQ(box.installed(name), before.at(name)) << c.account();
        return toggle(name, "again-" + name, nullptr);
    };
    EXPECT_EQ(wait_all(crowd, kLiveness, again), 0) << "pzum processes did not finish";
    for (const auto &c : crowd) {
        EXPECT_EQ(c->status(), 0) << c->account();
        expect_outcome(*c, before.at(c->args().back()));
    }
    expect_settled();
}

} // namespace
} // namespace zumtest
