// What a package installs, as listed from its payload.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "foundation/strlist.h"
#include "support/log_capture.h"
#include "support/strarr.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;
using zumtest::take_strings;

// Builds packages, lists them with zum_zuf_index and compares the result with the paths the
// package would install. Entries below data/ are listed in archive order with the leading "data"
// removed, and other entries are left out. The function returns null both for a package that
// installs nothing and for a damaged payload; the tests tell these apart by whether an ERROR was
// logged. The log also shows how the result array grows.
TEST(ZufIndex, DataEntriesAsAbsolutePathsInArchiveOrder) {
    package_lab lab;
    put_basic_tree(lab);
    const std::string path = lab.pack("hello.zuk");
    char **arr = zum_zuf_index(lab.handle(), path.c_str());
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(take_strings(arr), (std::vector<std::string>{"/etc", "/etc/tool.conf", "/usr",
                                                           "/usr/bin", "/usr/bin/tool"}));
}

TEST(ZufIndex, TheDataDirectoryItselfIsNotListed) {
    package_lab lab;
    // Only a leading "data/" counts: data/etc gives /etc, while database merely shares the first
    // four letters and info/data/x has the directory in the wrong place.
    const std::string path = lab.raw_package("raw.zuk", {{"data", AE_IFDIR, 0755},
                                                         {"data/etc", AE_IFDIR, 0755},
                                                         {"database", AE_IFREG},
                                                         {"info/data/x", AE_IFREG}});
    EXPECT_EQ(take_strings(zum_zuf_index(nullptr, path.c_str())), std::vector<std::string>{"/etc"});
}

TEST(ZufIndex, PackageWithoutDataGivesNull) {
    package_lab lab;
    lab.put("info/desc.txt", "ezukName: meta\nezukVersion: 1\nezukArchitecture: any\n"
                             "ezukDescription: Only scripts\n");
    lab.put("init/99-add.sh", "#!/bin/sh\n", 0755);
    const std::string path = lab.pack("meta.zuk");
    zumtest::log_capture log;
    EXPECT_EQ(zum_zuf_index(nullptr, path.c_str()), nullptr);
    // Null without an ERROR means that there was nothing to list. A caller that sees only the
    // return value cannot tell this from a failure.
    EXPECT_TRUE(log.at("ERROR").empty());
    EXPECT_TRUE(log.has("DEBUG", "Allocating space for 20 entries"));
}

TEST(ZufIndex, RoomDoublesAsEntriesGrow) {
    package_lab lab;
    std::vector<raw_entry> entries{{"data", AE_IFDIR, 0755}};
    std::vector<std::string> expected;
    // Forty-five files outgrow the first 20 places and then 40, but fit into 80, so there are two
    // reallocations and no third. Counting from 100 gives the names equal length.
    for (int i = 0; i < 45; ++i) {
        entries.push_back({"data/f" + std::to_string(100 + i), AE_IFREG, 0644, "x"});
        expected.push_back("/f" + std::to_string(100 + i));
    }
    const std::string path = lab.raw_package("many.zuk", entries);
    zumtest::log_capture log;
    EXPECT_EQ(take_strings(zum_zuf_index(nullptr, path.c_str())), expected);
    EXPECT_TRUE(log.has("DEBUG", "Allocating space for 20 entries"));
    EXPECT_TRUE(log.has("DEBUG", "Reallocation space for 40 entries"));
    EXPECT_TRUE(log.has("DEBUG", "Reallocation space for 80 entries"));
    EXPECT_FALSE(log.has("DEBUG", "Reallocation space for 160 entries"));
}

TEST(ZufIndex, DamagedPayloadListsNothing) {
    package_lab lab;
    std::vector<raw_entry> entries{{"data", AE_IFDIR, 0755}};
    // Content that does not compress, so that a cut lands among the entries.
    for (int i = 0; i < 8; ++i)
        entries.push_back({"data/f" + std::to_string(i), AE_IFREG, 0644, noise(i)});
    const std::string path = lab.raw_package("cut.zuk", entries);
    // Read once before the loop, because each case overwrites the file. The bytes before start
    // stay intact in the three cases, so the failure comes from the payload and not from the
    // header.
    const std::string whole = zumtest::read_file(path);
    const std::size_t start = payload_offset(path);

    struct damage {
        const char *label;
        std::string bytes;
        const char *error;
    };
    const std::vector<damage> cases = {
        {"cut in the middle", whole.substr(0, start + (whole.size() - start) / 2),
         "Failed to parse archive by archive_read_open_FILE"},
        {"garbage payload", whole.substr(0, start) + std::string(300, 'z'),
         "Failed to read archive by archive_read_open_FILE"},
        {"no payload", whole.substr(0, start), "Failed to read archive by archive_read_open_FILE"},
    };
    for (const damage &d : cases) {
        write_bytes(path, d.bytes);
        zumtest::log_capture log;
        // Entries read before the cut are not handed out as a partial list.
        EXPECT_EQ(zum_zuf_index(nullptr, path.c_str()), nullptr) << d.label;
        EXPECT_TRUE(log.has("ERROR", d.error)) << d.label;
    }
}

} // namespace
