// What a system looks like once every pzum has finished, however they were interrupted: no
// journal or stage directory left, an inventory that check finds nothing wrong with, and a
// lock that the next command can take.
#ifndef ZUM_TESTS_CONCURRENCY_SETTLED_H
#define ZUM_TESTS_CONCURRENCY_SETTLED_H

#include <string>

#include <gtest/gtest.h>

#include "pzum/pzum_fixture.h"

namespace zumtest {

inline std::string lock_message(const pzum_box &box) {
    return "pzum: the package inventory " + box.inventory() +
           " is in use by another program; try again when it has finished\n";
}

// Only package files, kept for a later cleanup, may stay in the stage area.
inline ::testing::AssertionResult stage_area_holds_only_packages(const pzum_box &box) {
    std::string strays;
    for (const auto &e : fs::directory_iterator(box.inventory() + "/stagearea")) {
        const std::string name = e.path().filename().string();
        const bool package =
            e.is_regular_file() && name.size() > 4 && name[0] != '.' && name.ends_with(".zuk");
        if (!package) strays += " " + name;
    }
    if (strays.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "left in the stage area:" << strays;
}

inline ::testing::AssertionResult check_finds_nothing(const pzum_box &box) {
    const run_result r = box.run({"--yes", "check"});
    if (r.status == 0 &&
        contains(r.out, "pzum: check found 0 invalid package directories and 0 stale dependency "
                        "records\n"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << show(r);
}

// The lock is free and no interrupted transaction is left: recover takes the lock and finds
// nothing to do.
inline ::testing::AssertionResult nothing_left_to_recover(const pzum_box &box) {
    const run_result r = box.run({"recover"});
    if (r.status == 0 && contains(r.out, "pzum: nothing to recover\n"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << show(r);
}

} // namespace zumtest

#endif
