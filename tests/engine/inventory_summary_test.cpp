// The installed directory's summary: a listing through it gives what the walk gives, and a
// summary that no longer describes the directory, or that is damaged, is passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/inventory.h"
#include "engine/inventory_summary.h"
#include "engine/plan.h"
#include "engine/plan_delete.h"
#include "foundation/strlist.h"
#include "inventory_fixture.h"

namespace fs = std::filesystem;

namespace {

// What a listing shows of every record, in the order it came.
std::vector<std::string> listing(zum_handle *h, int sort) {
    std::vector<std::string> out;
    zuk_info **list = nullptr;
    // The count is kept apart from the list and added as a line of its own, so a wrong count shows
    // up even when the records agree.
    const int n = zum_list_zui(h, nullptr, sort, &list);
    for (zuk_info **p = list; p && *p; ++p) {
        // The description may be NULL and becomes an empty string; name, version and install type
        // are taken as present.
        std::string line = std::string((*p)->name) + " " + (*p)->version + " " +
                           ((*p)->description ? (*p)->description : "") + " " + (*p)->install_type;
        for (char **d = (*p)->depends; d && *d; ++d) line += std::string(" <") + *d;
        out.push_back(line);
    }
    zum_zui_list_free(list);
    out.push_back("count " + std::to_string(n));
    // The names come from a second library call, so one comparison of two listings covers both
    // ways of asking.
    char **names = zum_list_arr(h, sort);
    for (char **p = names; p && *p; ++p) out.push_back(std::string("name ") + *p);
    arr_free(names);
    return out;
}

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// check for existence themselves.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// when the function returns. Parent directories are not created.
void spill(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class InventorySummary : public ::testing::Test {
  protected:
    // Fills installed/ with 40 complete packages and three entries that are not: a directory
    // without inst.txt, a hidden directory and a plain file. The handle is opened last, and no
    // summary exists yet.
    void SetUp() override {
        for (int i = 0; i < 40; ++i) {
            zumtest::installed_pkg p;
            // 7 and 40 have no common factor, so every name from pkg0 to pkg39 comes up once but
            // out of order: i = 1 makes pkg7 and i = 6 makes pkg2. Version and description follow
            // i, so pkg5, made at i = 35, has version 1.35.
            p.dir = p.name = "pkg" + std::to_string(i * 7 % 40);
            p.version = "1." + std::to_string(i);
            p.description = "package " + std::to_string(i);
            // Two packages in three get a dependency, for example pkg2 when i is 5, so the
            // listings compare records with and without one.
            if (i % 3) p.depends = {"pkg" + std::to_string(i / 2)};
            inv.add(p);
        }
        inv.add({"broken", "broken", "1.0", "no inst", {}, false});
        fs::create_directories(inv.root() + "/installed/.pkg3.old");
        spill(inv.root() + "/installed/stray-file", "x");
        h = inv.open();
        ASSERT_TRUE(h);
        path = zu::inventory::summary_path(h.get());
    }

    // The walk's answer, with no summary to read.
    std::vector<std::string> walked() {
        const std::string kept = fs::exists(path) ? slurp(path) : std::string();
        // Kept apart from the content because an empty summary is one of the cases and must be put
        // back as an empty file, not left out.
        const bool had = fs::exists(path);
        fs::remove(path);
        // This handle holds no lock, so its listing walks the directory and leaves no new summary
        // behind.
        zumtest::owned_handle plain = inv.open();
        std::vector<std::string> out = listing(plain.get(), 0);
        // Puts the same bytes back, stale or damaged as they were, so the caller goes on to test
        // that summary. The file lies beside installed/ and not in it, so removing and rewriting
        // it does not touch that directory's own times.
        if (had) spill(path, kept);
        return out;
    }

    // Writes the summary as a lock holder does.
    void write_summary() {
        ASSERT_EQ(zum_lock(h.get()), 0);
        // The listing is run for its side effect: with the lock held it writes the summary. The
        // result itself is dropped.
        listing(h.get(), 0);
        ASSERT_EQ(zum_unlock(h.get()), 0);
        ASSERT_TRUE(fs::exists(path));
    }

    // Declared before the handle and so destroyed after it: the handle is closed while its
    // directory still exists.
    zumtest::inventory inv;
    zumtest::owned_handle h;
    std::string path;
};

TEST_F(InventorySummary, LivesBesideTheInstalledDirectory) {
    EXPECT_EQ(path, inv.root() + "/installed.summary");
}

TEST_F(InventorySummary, OnlyALockHolderWritesIt) {
    // The same call as in write_summary but without the lock, so the lock is the only difference
    // between no file and a file.
    listing(h.get(), 1);
    EXPECT_FALSE(fs::exists(path));
    write_summary();
}

TEST_F(InventorySummary, HoldsEveryEntryAndTheRecordsAsTheyAre) {
    write_summary();
    const auto s = zu::inventory::parse_summary(slurp(path));
    ASSERT_TRUE(s);
    int packages = 0, others = 0;
    // The summary keeps the full text of both record files, byte for byte, and also lists what is
    // not a package, so that a change in any entry can be noticed.
    for (const auto &e : s->entries) {
        if (e.what == zu::inventory::summary_entry::package) {
            ++packages;
            EXPECT_EQ(e.desc, slurp(inv.root() + "/installed/" + e.name + "/desc.txt"));
            EXPECT_EQ(e.inst, slurp(inv.root() + "/installed/" + e.name + "/inst.txt"));
        } else {
            ++others;
        }
    }
    EXPECT_EQ(packages, 40);
    // ".", "..", .pkg3.old, stray-file, and broken, whose inst.txt is missing.
    EXPECT_EQ(others, 5);
}

TEST_F(InventorySummary, AValidSummaryIsWhatTheListingReads) {
    write_summary();
    EXPECT_EQ(listing(h.get(), 0), walked());
    EXPECT_EQ(listing(h.get(), 1), [&] {
        // walked() lists with sort 0 only, so the other sort value gets its walk here.
        fs::remove(path);
        return listing(inv.open().get(), 1);
    }());
    // Shown by a summary whose marks still fit but whose text says otherwise.
    write_summary();
    // Changes the text of one record inside the summary while the files on disk stay as they were.
    // "package " and "summary " both have 8 characters, so the length of the text does not change
    // either.
    auto s = zu::inventory::parse_summary(slurp(path));
    ASSERT_TRUE(s);
    for (auto &e : s->entries)
        if (e.name == "pkg5") e.desc.replace(e.desc.find("package "), 8, "summary ");
    spill(path, zu::inventory::format_summary(*s));
    bool seen = false;
    // Only the summary says "summary " for pkg5; its desc.txt still says "package 35". A line with
    // the new word therefore proves that the listing read the summary and did not walk.
    for (const std::string &line : listing(inv.open().get(), 0))
        seen = seen || (line.find("pkg5 1.") == 0 && line.find("summary ") != std::string::npos);
    EXPECT_TRUE(seen);
}

// One way to make a written summary wrong: change gets the inventory root and the path of the
// summary and alters one of them. what becomes part of the test name, so it may hold only letters,
// digits and underscores.
struct stale_case {
    const char *what;
    std::function<void(const std::string &root, const std::string &path)> change;
};

class InventorySummaryStale : public InventorySummary,
                              public ::testing::WithParamInterface<stale_case> {};

// The order matters: the summary is written first, then spoiled, and the expected answer is walked
// after that so that it includes the change. A reader without the lock must already give it, and
// only then does a lock holder's listing replace the summary.
TEST_P(InventorySummaryStale, FallsBackToTheWalkWithTheSameResult) {
    write_summary();
    GetParam().change(inv.root(), path);
    const std::vector<std::string> expected = walked();
    EXPECT_EQ(listing(inv.open().get(), 0), expected);
    // A lock holder mends it.
    ASSERT_EQ(zum_lock(h.get()), 0);
    EXPECT_EQ(listing(h.get(), 0), expected);
    ASSERT_EQ(zum_unlock(h.get()), 0);
    EXPECT_TRUE(zu::inventory::parse_summary(slurp(path)));
    // Read again by a new handle without the lock, this time with the mended summary in place.
    EXPECT_EQ(listing(inv.open().get(), 0), expected);
}

// Creates a complete package behind the library's back, so installed/ has an entry the summary
// does not know.
void add_by_hand(const std::string &root, const std::string &) {
    fs::create_directories(root + "/installed/newpkg");
    spill(root + "/installed/newpkg/desc.txt",
          zumtest::inventory::desc_text({"newpkg", "newpkg", "3.0", "added by hand"}));
    spill(root + "/installed/newpkg/inst.txt", zumtest::inventory::inst_text({"newpkg", "newpkg"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, InventorySummaryStale,
                         ::testing::Values(
                             stale_case{"added", add_by_hand},
                             stale_case{"removed",
                                        [](const std::string &root, const std::string &) {
                                            // The opposite case: the summary still holds the
                                            // records of a package whose directory is gone.
                                            fs::remove_all(root + "/installed/pkg9");
                                        }},
                             stale_case{
                                 "desc_edited",
                                 [](const std::string &root, const std::string &) {
                                     // Grows desc.txt inside an existing package directory; the
                                     // list of entries in installed/ stays the same, so looking at
                                     // that directory alone would miss it.
                                     std::ofstream(root + "/installed/pkg4/desc.txt", std::ios::app)
                                         << "ezukDependency: pkg1\n";
                                 }},
                             stale_case{"desc_same_size",
                                        [](const std::string &root, const std::string &) {
                                            const std::string p = root + "/installed/pkg6/desc.txt";
                                            std::string t = slurp(p);
                                            t.replace(t.find("package "), 8, "PACKAGE ");
                                            // Opening for both reading and writing does not
                                            // truncate, so the text is overwritten in place. Inode
                                            // and size stay the same, which leaves only the file's
                                            // times to show the edit.
                                            std::fstream f(p, std::ios::in | std::ios::out |
                                                                  std::ios::binary);
                                            f.write(t.data(),
                                                    static_cast<std::streamsize>(t.size()));
                                        }},
                             stale_case{"inst_mended",
                                        [](const std::string &root, const std::string &) {
                                            // The entry was recorded as no package because
                                            // inst.txt was missing. The new file changes
                                            // installed/broken but not installed/ itself, so such
                                            // entries have to be looked at again too.
                                            spill(root + "/installed/broken/inst.txt",
                                                  zumtest::inventory::inst_text(
                                                      {"broken", "broken"}));
                                        }},
                             stale_case{"truncated",
                                        [](const std::string &, const std::string &path) {
                                            const std::string t = slurp(path);
                                            spill(path, t.substr(0, t.size() / 2));
                                        }},
                             stale_case{"last_byte_gone",
                                        [](const std::string &, const std::string &path) {
                                            // The smallest possible cut: everything but the final
                                            // byte is intact, and the summary must still be
                                            // refused.
                                            const std::string t = slurp(path);
                                            spill(path, t.substr(0, t.size() - 1));
                                        }},
                             stale_case{"byte_flipped",
                                        [](const std::string &, const std::string &path) {
                                            std::string t = slurp(path);
                                            // Flips a single bit, as from "a" to "A", and keeps
                                            // the length, so a check of sizes alone would not find
                                            // it.
                                            t[t.size() / 3] ^= 0x20;
                                            spill(path, t);
                                        }},
                             stale_case{"garbage",
                                        [](const std::string &, const std::string &path) {
                                            spill(path, "zum installed summary 1\n\x01\x02 not a "
                                                        "summary\n");
                                        }},
                             stale_case{"empty", [](const std::string &,
                                                    const std::string &path) { spill(path, ""); }}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(InventorySummaryFormat, ReadsBackWhatItWrites) {
    zu::inventory::summary s;
    zu::inventory::summary_entry a;
    a.what = zu::inventory::summary_entry::package;
    a.ino = 77;
    // Spaces and a line break in the name, and below a text with a line that looks like two
    // numbers, would confuse a reader that split the format at separators.
    a.name = "name with spaces\nand a line";
    a.desc_mark = {1, 2, 3, 4, 5, 6};
    // The negative value checks that the sign survives the way through text.
    a.inst_mark = {7, 8, -9, 10, 11, 12};
    a.desc = "dn: ezukName=x\n12 3\n";
    // An empty text must come back as empty and not swallow what follows it.
    a.inst = "";
    zu::inventory::summary_entry b;
    // The second entry leaves its marks and texts at their defaults, so an entry that is no
    // package is read back as well.
    b.what = zu::inventory::summary_entry::not_directory;
    b.name = "f";
    s.entries = {a, b};
    const std::string text = zu::inventory::format_summary(s);
    const auto back = zu::inventory::parse_summary(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    // Tries every shorter beginning, from the empty string to all but the last byte. None may
    // parse, so a write that broke off anywhere is recognised.
    for (std::size_t cut = 0; cut < text.size(); ++cut)
        EXPECT_FALSE(zu::inventory::parse_summary(text.substr(0, cut))) << cut;
}

} // namespace

namespace {

// Every plan of a removal request as lines: request, action, package, then each entry.
std::vector<std::string> removal_plan(zum_handle *h, const std::vector<std::string> &names) {
    // Holds pointers into names, which stays unchanged until the call has returned.
    std::vector<const char *> args;
    for (const std::string &n : names) args.push_back(n.c_str());
    zut **plans = zum_pre_delete_set(h, args.data(), static_cast<int>(args.size()), 0);
    std::vector<std::string> out;
    // A failed request gives an empty result. Two failures would compare equal, so the test below
    // also demands a minimum number of lines.
    if (!plans) return out;
    for (zut **p = plans; *p; ++p) {
        out.push_back(std::string((*p)->request) + " " + (*p)->action + " " + (*p)->package->name);
        for (zud **d = (*p)->deps; d && *d; ++d)
            out.push_back(std::string("  ") + (*d)->name + " " + (*d)->status + " " + (*d)->action +
                          " " + std::to_string((*d)->level));
    }
    // Frees the plans with their entries; the lines made above are copies and stay valid.
    zum_zut_list_free(plans);
    return out;
}

} // namespace

// 200 packages, some depending on others and some installed as dependencies only, so that a
// removal of many takes companions along.
TEST(InventorySummaryRemoval, ManyPackagesPlanTheSameWithAndWithoutTheSummary) {
    zumtest::inventory inv;
    for (int i = 0; i < 200; ++i) {
        zumtest::installed_pkg p;
        p.dir = p.name = "pkg" + std::to_string(i);
        // Every odd package depends on the one at a third of its number, rounded down, so pkg199
        // needs pkg66 and pkg151 needs pkg50.
        if (i % 2) p.depends = {"pkg" + std::to_string(i / 3)};
        // pkg50 to pkg66 count as installed for others only. Their dependents have numbers from
        // 151 to 199, and all of those are among the packages to be removed.
        if (i >= 50 && i < 67) p.inst_type = "D";
        inv.add(p);
    }
    std::vector<std::string> names;
    // Asks for pkg199 down to pkg140, 60 names in falling order.
    for (int i = 199; i >= 140; --i) names.push_back("pkg" + std::to_string(i));
    zumtest::owned_handle h = inv.open();
    ASSERT_TRUE(h);
    const std::string path = zu::inventory::summary_path(h.get());

    // No one has held the lock yet, so there is no summary and this plan comes from the walk; the
    // next check confirms it. It has to run before the summary is written.
    const std::vector<std::string> walked = removal_plan(h.get(), names);
    ASSERT_FALSE(fs::exists(path));
    ASSERT_EQ(zum_lock(h.get()), 0);
    // Listing the names under the lock is enough to write the summary; the names themselves are
    // released at once.
    arr_free(zum_list_arr(h.get(), 0));
    ASSERT_EQ(zum_unlock(h.get()), 0);
    ASSERT_TRUE(fs::exists(path));

    // A new handle without the lock, so the second plan starts from the files alone and not from
    // what the first handle has done.
    zumtest::owned_handle reader = inv.open();
    const std::vector<std::string> summarised = removal_plan(reader.get(), names);
    // The requested 60, and companions installed as dependencies that only they need.
    ASSERT_GT(walked.size(), 60U);
    // pkg66 was not asked for. It is in the plan because pkg199, its only dependent, goes, which
    // shows that the comparison below covers companions too.
    EXPECT_NE(std::find(walked.begin(), walked.end(), "  pkg66 I D 99"), walked.end())
        << ::testing::PrintToString(walked);
    EXPECT_EQ(summarised, walked);
}
