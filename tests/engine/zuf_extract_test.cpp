// Unpacking a payload: what a good package puts on disk, and what a hostile one may not.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fileops.h"
#include "engine/zuf.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zumtest::cwd_guard;

// The (path, hash) pairs of a hash list, sorted.
std::vector<std::pair<std::string, std::string>> pairs_of(ekva *list) {
    // Takes ownership of the list and frees it, so callers must not use it afterwards. A null list
    // gives an empty result.
    std::vector<std::pair<std::string, std::string>> out;
    // Entry 0 is skipped: the pairs start at index 1 and run to the null terminator. The path is
    // in the value and the hash in the key, so they are swapped here to sort by path.
    for (int i = 1; list && list[i]; ++i) out.emplace_back(list[i]->value, list[i]->key);
    ekva_free(list);
    std::sort(out.begin(), out.end());
    return out;
}

// lstat reports a symbolic link itself, not what it points to. The mask keeps the set-ID and
// sticky bits along with the permissions. A path that can't be examined gives 0, as st starts
// zeroed.
mode_t mode_of(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class ZufExtractTest : public testing::Test {
  protected:
    void SetUp() override {
        // The two directories are siblings, so "../outside/evil" taken from the target lands in
        // the outside directory, where the tests look for it.
        target_ = lab_.file("work/target");
        outside_ = lab_.file("work/outside");
        fs::create_directories(target_);
        fs::create_directories(outside_);
        // Verification is on by default in extract(), so without this trust even a well-formed
        // package would be refused.
        lab_.trust(certificate().get());
    }

    // Runs the unpacker with verification and checks that the working directory is back.
    int extract(const std::string &pkg, int verify = 1) {
        // Records the working directory before the call, which the unpacker changes to reach the
        // target. The comparison below runs on failed extractions too, so each error path has to
        // change back as well.
        cwd_guard cwd;
        CaptureStderr();
        const int rc = zum_zuf_extract(lab_.handle(), pkg.c_str(), target_.c_str(), verify);
        stderr_ = GetCapturedStderr();
        EXPECT_EQ(fs::current_path(), cwd.saved());
        return rc;
    }

    package_lab lab_;
    std::string target_;
    std::string outside_;
    // Holds the output of the latest extract() only; each call overwrites it.
    std::string stderr_;
};

TEST_F(ZufExtractTest, GoodPackageUnpacksAndMatchesItsHashLists) {
    put_basic_tree(lab_);
    lab_.put("data/usr/lib/libx.so.1", "library");
    // The link text is relative and must come back unchanged, not resolved to an absolute path.
    fs::create_symlink("libx.so.1", lab_.tree() + "/data/usr/lib/libx.so");
    // A mode other than the usual 0644, so the later check shows that the mode comes from the
    // package.
    lab_.put("conf/etc/tool.rc", "rc\n", 0600);
    lab_.put("dump/notes", "kept\n");
    const std::string pkg = lab_.pack("hello.zuk");

    zumtest::log_capture log;
    ASSERT_EQ(extract(pkg), 0);
    EXPECT_TRUE(log.has("DEBUG", "Will verify the package signature"));
    EXPECT_TRUE(log.has("DEBUG", "rc of zus_verify_rsa: 1"));
    EXPECT_TRUE(log.at("ERROR").empty());
    EXPECT_EQ(stderr_, "");

    EXPECT_EQ(zumtest::read_file(target_ + "/data/usr/bin/tool"), "#!/bin/sh\necho tool\n");
    EXPECT_EQ(mode_of(target_ + "/data/usr/bin/tool"), 0755u);
    EXPECT_EQ(mode_of(target_ + "/conf/etc/tool.rc"), 0600u);
    EXPECT_EQ(fs::read_symlink(target_ + "/data/usr/lib/libx.so"), "libx.so.1");
    EXPECT_TRUE(fs::exists(target_ + "/info/desc.txt"));
    EXPECT_TRUE(fs::exists(target_ + "/init/99-add.sh"));
    EXPECT_TRUE(fs::exists(target_ + "/dump/notes"));

    // The fork check of an install: every unpacked fork hashes to its shipped list.
    for (const char *fork : zb::kForks) {
        // One list is computed from the files on disk and the other read from the package's own
        // hash lists. The order of the two may differ, which is why both go through pairs_of,
        // which also frees them.
        ekva *walked = nullptr;
        char *rel = nullptr;
        ASSERT_EQ(zum_zuf_hash_files((target_ + "/" + fork).c_str(), &rel, &walked), 0) << fork;
        std::free(rel);
        ekva *shipped = nullptr;
        ASSERT_EQ(zum_zuf_zuk_hashes(target_.c_str(), fork, &shipped), 0) << fork;
        ASSERT_NE(shipped, nullptr) << fork;
        const auto expected = pairs_of(walked);
        // Two empty lists would compare equal, so this keeps the comparison below from passing
        // without any file having been hashed.
        EXPECT_FALSE(expected.empty()) << fork;
        EXPECT_EQ(pairs_of(shipped), expected) << fork;
    }
}

TEST_F(ZufExtractTest, FailedVerificationWritesNothing) {
    put_basic_tree(lab_);
    const std::string good = lab_.pack("good.zuk");
    std::string tampered = zumtest::read_file(good);
    // Flips a single bit ten bytes before the end. The size and the description stay as they were,
    // so only the signature check can notice.
    tampered[tampered.size() - 10] ^= 0x40;
    const std::string bad = lab_.file("tampered.zuk");
    write_bytes(bad, tampered);
    // Properly signed, but with a certificate of another subject that was never added to the
    // trusted ones in SetUp.
    const std::string stranger =
        lab_.pack("stranger.zuk", {}, certificate({}, "/CN=Stranger").get());

    const std::string payload = lab_.file("payload");
    write_payload(payload, {{"data", AE_IFDIR, 0755}, {"data/x", AE_IFREG, 0644, "x"}});
    const std::string unsigned_pkg = lab_.file("unsigned.zuk");
    // Written directly from a description and a payload, without the signing step that lab_.pack
    // goes through, so there is no signature subject to look up.
    zb::write_package(unsigned_pkg, 2, zb::ldif_text(basic_description()), payload);

    struct verify_case {
        std::string pkg;
        std::string error;
    };
    const std::vector<verify_case> cases = {
        {bad, "Failure verifying signature of " + bad},
        {stranger, "Failure verifying signature of " + stranger},
        {unsigned_pkg, "No signature subject found"},
    };
    // A fresh capture for each case keeps an error of one from satisfying the next. The target is
    // shared by all three and must be empty after each, which shows that verification comes before
    // the first write.
    for (const verify_case &c : cases) {
        zumtest::log_capture log;
        EXPECT_EQ(extract(c.pkg), -1) << c.pkg;
        EXPECT_TRUE(log.has("ERROR", c.error)) << c.error;
        EXPECT_TRUE(tree_of(target_).empty()) << c.pkg;
    }
    // Without the check the unsigned package unpacks.
    zumtest::log_capture log;
    // The same file as in the last case above, so its refusal there came from verification and not
    // from its contents.
    EXPECT_EQ(extract(unsigned_pkg, 0), 0);
    EXPECT_TRUE(log.has("DEBUG", "Not verifying the package signature"));
    EXPECT_EQ(zumtest::read_file(target_ + "/data/x"), "x");
}

struct hostile_case {
    const char *label;
    // A function rather than a list, because the outside directory is known only once the fixture
    // has been set up.
    std::function<std::vector<raw_entry>(const std::string &outside)> entries;
    std::string error; // logged at ERROR; %o stands for the outside directory
    // Paths relative to the target, directories ending in '/'. The "secret" file planted by the
    // test is left out here and added when comparing.
    std::set<std::string> unpacked;
};

// Test names show the label, not the bytes of the case.
void PrintTo(const hostile_case &c, std::ostream *os) {
    *os << c.label;
}

std::vector<hostile_case> hostile_cases() {
    return {
        {"dot_dot",
         [](const std::string &) {
             // Taken from the target, the first bad name climbs one level and the second enters
             // data and climbs two, so both aim at the outside directory. The last entry is valid
             // and is still unpacked: a refused entry makes the result -1 but does not stop the
             // loop.
             return std::vector<raw_entry>{{"data", AE_IFDIR, 0755},
                                           {"../outside/evil", AE_IFREG, 0644, "evil"},
                                           {"data/../../outside/evil2", AE_IFREG, 0644, "evil"},
                                           {"data/after", AE_IFREG, 0644, "after"}};
         },
         "Failed to write header by archive_write_header: Path contains '..'",
         {"data/", "data/after"}},
        {"absolute_path",
         [](const std::string &outside) {
             return std::vector<raw_entry>{{outside + "/abs", AE_IFREG, 0644, "abs"},
                                           {"data", AE_IFDIR, 0755}};
         },
         "Failed to write header by archive_write_header: Path is absolute",
         {"data/"}},
        {"through_a_symlink",
         [](const std::string &outside) {
             // The link itself is legal and is created, though it points outside. What is refused
             // is the next entry, whose path would pass through it.
             return std::vector<raw_entry>{{"data", AE_IFDIR, 0755},
                                           {"data/lnk", AE_IFLNK, 0777, "", outside},
                                           {"data/lnk/through", AE_IFREG, 0644, "through"}};
         },
         "Failed to write header by archive_write_header: Cannot extract through symlink "
         "data/lnk/through",
         {"data/", "data/lnk"}},
        {"character_device",
         [](const std::string &) {
             return std::vector<raw_entry>{{"data", AE_IFDIR, 0755}, {"data/null", AE_IFCHR, 0666}};
         },
         "zum_zuf_extract: Refusing data/null: device nodes, FIFOs and sockets are not unpacked",
         {"data/"}},
        {"block_device",
         [](const std::string &) {
             // No data/ directory is expected: the refusal comes before any parent directory of
             // the entry is created.
             return std::vector<raw_entry>{{"data/sda", AE_IFBLK, 0660}};
         },
         "zum_zuf_extract: Refusing data/sda: device nodes, FIFOs and sockets are not unpacked",
         {}},
        {"fifo",
         [](const std::string &) {
             // Has a valid file after the FIFO, to show that the remaining entries are still
             // processed.
             return std::vector<raw_entry>{{"data", AE_IFDIR, 0755},
                                           {"data/pipe", AE_IFIFO, 0644},
                                           {"data/ok", AE_IFREG, 0644, "ok"}};
         },
         "zum_zuf_extract: Refusing data/pipe: device nodes, FIFOs and sockets are not unpacked",
         {"data/", "data/ok"}},
        {"socket",
         [](const std::string &) {
             return std::vector<raw_entry>{{"data/sock", AE_IFSOCK, 0644}};
         },
         "zum_zuf_extract: Refusing data/sock: device nodes, FIFOs and sockets are not unpacked",
         {}},
        {"hard_link_out_of_the_tree",
         [](const std::string &outside) {
             // Both entries carry 77 and a count of 2, which makes them two names of one file, so
             // data/pw is read as a hard link to the victim. If that link were made, writing
             // "overwritten" through it would change the file outside.
             return std::vector<raw_entry>{{outside + "/victim", AE_IFREG, 0644, "", "", 77, 2},
                                           {"data/pw", AE_IFREG, 0644, "overwritten", "", 77, 2}};
         },
         "zum_zuf_extract: Refusing hard link data/pw to %o/victim, which is not a file of the "
         "package",
         {}},
        {"hard_link_to_a_file_not_unpacked",
         [](const std::string &) {
             // The FIFO is refused, so "secret" is whatever the directory held before.
             return std::vector<raw_entry>{{"secret", AE_IFIFO, 0644, "", "", 88, 2},
                                           {"data", AE_IFDIR, 0755},
                                           {"data/x", AE_IFREG, 0644, "overwritten", "", 88, 2}};
         },
         "zum_zuf_extract: Refusing hard link data/x to secret, which is not a file of the "
         "package",
         {"data/", "secret"}},
    };
}

class ZufHostileTest : public ZufExtractTest, public testing::WithParamInterface<hostile_case> {};

TEST_P(ZufHostileTest, RefusedFailsTheExtractionAndWritesNothingOutside) {
    const hostile_case &c = GetParam();
    // Both files exist before the extraction, so that a link or write reaching them changes their
    // contents. The directory listings alone would not reveal that.
    write_bytes(outside_ + "/victim", "victim\n");
    write_bytes(target_ + "/secret", "secret\n");
    // The entries are generated only now, with the real outside directory filled in.
    const std::string pkg = lab_.raw_package("hostile.zuk", c.entries(outside_));

    zumtest::log_capture log;
    EXPECT_EQ(extract(pkg), -1);
    std::string error = c.error;
    // Replaces the two characters of the placeholder with the directory of this run. Messages
    // without it are compared as they stand.
    if (auto at = error.find("%o"); at != std::string::npos) error.replace(at, 2, outside_);
    EXPECT_TRUE(log.has("ERROR", error)) << error;
    EXPECT_EQ(stderr_, "Failed to extract archive\n");

    EXPECT_EQ(zumtest::read_file(outside_ + "/victim"), "victim\n");
    EXPECT_EQ(zumtest::read_file(target_ + "/secret"), "secret\n");
    // The full set is compared, so a stray file under any name fails the test, not just the names
    // used by the cases.
    EXPECT_EQ(tree_of(outside_), (std::set<std::string>{"victim"}));
    std::set<std::string> expected = c.unpacked;
    expected.insert("secret");
    EXPECT_EQ(tree_of(target_), expected);
    EXPECT_FALSE(fs::exists(lab_.file("work/evil")));
    EXPECT_FALSE(fs::exists(lab_.file("evil2")));
}

// hostile_cases() is evaluated when the tests are registered, before a fixture exists, so it must
// not depend on the lab or its directories.
INSTANTIATE_TEST_SUITE_P(Payloads, ZufHostileTest, testing::ValuesIn(hostile_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(ZufExtractTest, HardLinksBetweenFilesOfThePackage) {
    // Only the second name carries the contents. It is linked to data/a first and then written,
    // which is how data/a comes to read "shared" although its own entry was empty.
    const std::string pkg =
        lab_.raw_package("links.zuk", {{"data", AE_IFDIR, 0755},
                                       {"data/a", AE_IFREG, 0644, "", "", 99, 2},
                                       {"data/b", AE_IFREG, 0644, "shared", "", 99, 2}});
    ASSERT_EQ(extract(pkg), 0);
    struct stat a {
    }, b{};
    ASSERT_EQ(stat((target_ + "/data/a").c_str(), &a), 0);
    ASSERT_EQ(stat((target_ + "/data/b").c_str(), &b), 0);
    // Equal inode numbers prove one file with two names; a copy would have equal contents but its
    // own inode.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(zumtest::read_file(target_ + "/data/a"), "shared");
}

TEST_F(ZufExtractTest, SetIdBitsAreClearedAndOwnersNotRestored) {
    // Only the set-ID bits are dropped: 02775 becomes 0775, 04755 becomes 0755 and 02711 becomes
    // 0711, while the sticky bit in 01644 stays. The owner 4321 in the entries must not appear on
    // disk.
    const std::string pkg =
        lab_.raw_package("setid.zuk", {{"data", AE_IFDIR, 02775, "", "", 0, 2, 4321},
                                       {"data/su", AE_IFREG, 04755, "su", "", 0, 1, 4321},
                                       {"data/sg", AE_IFREG, 02711, "sg", "", 0, 1, 4321},
                                       {"data/plain", AE_IFREG, 01644, "plain", "", 0, 1, 4321}});
    zumtest::log_capture log;
    ASSERT_EQ(extract(pkg), 0);
    EXPECT_EQ(mode_of(target_ + "/data"), 0775u);
    EXPECT_EQ(mode_of(target_ + "/data/su"), 0755u);
    EXPECT_EQ(mode_of(target_ + "/data/sg"), 0711u);
    EXPECT_EQ(mode_of(target_ + "/data/plain"), 01644u);
    EXPECT_TRUE(
        log.has("INFO", "zum_zuf_extract: Cleared set-user-ID and set-group-ID bits of data/su"));
    struct stat st {};
    ASSERT_EQ(stat((target_ + "/data/su").c_str(), &st), 0);
    // Files belong to the user running the unpacker, whatever the payload says.
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(ZufExtractTest, TheTargetDirectoryEntryIsLeftAlone) {
    // Differs from the 0777 of the "." entry, so applying that entry to the target would show. The
    // other names begin with "./" and must still count as being under data.
    fs::permissions(target_, fs::perms(0750));
    const std::string pkg = lab_.raw_package(
        "dot.zuk", {{".", AE_IFDIR, 0777}, {"./data", AE_IFDIR, 0755}, {"./data/x", AE_IFREG}});
    ASSERT_EQ(extract(pkg), 0);
    EXPECT_EQ(mode_of(target_), 0750u);
    EXPECT_TRUE(fs::exists(target_ + "/data/x"));
}

TEST_F(ZufExtractTest, DamagedPayloadFails) {
    std::vector<raw_entry> entries{{"data", AE_IFDIR, 0755}};
    // Several files give the payload enough length for a cut at its middle to fall within file
    // data and not in the first header.
    for (int i = 0; i < 6; ++i)
        entries.push_back({"data/f" + std::to_string(i), AE_IFREG, 0644, noise(i)});
    const std::string pkg = lab_.raw_package("cut.zuk", entries);
    const std::string whole = zumtest::read_file(pkg);
    const std::size_t start = payload_offset(pkg);

    // Keeps everything before the payload and half of the payload itself: with a start of 1000 and
    // a total of 7000, 4000 bytes remain. The package still opens, and the failure comes while
    // contents are being copied.
    write_bytes(pkg, whole.substr(0, start + (whole.size() - start) / 2));
    {
        zumtest::log_capture log;
        // Verification is off here and below, since the signature would no longer match and would
        // end the call before the payload was read.
        EXPECT_EQ(extract(pkg, 0), -1);
        const auto errors = log.at("ERROR");
        // front() on an empty list is undefined, so the test must stop here rather than go on.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front().text.rfind("Failed to copy data: ", 0), 0u) << errors.front();
        EXPECT_EQ(stderr_, "Failed to extract archive\n");
    }
    // The description stays intact but the payload is now 1000 equal bytes that form no archive.
    // This fails on opening, before any entry, so exactly one error is expected.
    write_bytes(pkg, whole.substr(0, start) + std::string(1000, '\x1f'));
    {
        zumtest::log_capture log;
        EXPECT_EQ(extract(pkg, 0), -1);
        const auto errors = log.at("ERROR");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(
            errors.front().text.rfind("Failed to read archive by archive_read_open_FILE: ", 0), 0u)
            << errors.front();
    }
}

TEST_F(ZufExtractTest, MissingTargetDirectory) {
    put_basic_tree(lab_);
    const std::string pkg = lab_.pack("hello.zuk");
    const std::string missing = lab_.file("work/missing");
    zumtest::log_capture log;
    cwd_guard cwd;
    // Calls the engine directly because extract() passes target_. The missing directory must be
    // reported, not created.
    EXPECT_EQ(zum_zuf_extract(lab_.handle(), pkg.c_str(), missing.c_str(), 1), -1);
    EXPECT_TRUE(log.has("ERROR", "Failed to change to installation dir " + missing));
    EXPECT_EQ(fs::current_path(), cwd.saved());
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ZufExtractTest, RelativeTargetIsTakenFromTheWorkingDirectory) {
    put_basic_tree(lab_);
    const std::string pkg = lab_.pack("hello.zuk");
    cwd_guard cwd;
    // Moves to the parent of the target so that the bare name "target" resolves to it. The guard
    // takes the test back afterwards.
    fs::current_path(lab_.file("work"));
    EXPECT_EQ(zum_zuf_extract(lab_.handle(), pkg.c_str(), "target", 1), 0);
    // The unpacker must return to the directory it was called from, which here differs from the
    // one the test started in.
    EXPECT_EQ(fs::current_path(), fs::path(lab_.file("work")));
    EXPECT_TRUE(fs::exists(target_ + "/data/usr/bin/tool"));
}

TEST_F(ZufExtractTest, LinkAlreadyInTheTargetIsReplacedNotFollowed) {
    write_bytes(outside_ + "/victim", "victim\n");
    fs::create_directories(target_ + "/data");
    // The link is on disk before the extraction and sits where the package has a regular file.
    // Opening the path for writing without removing the link would overwrite the victim.
    fs::create_symlink(outside_ + "/victim", target_ + "/data/pre");
    const std::string pkg = lab_.raw_package(
        "pre.zuk", {{"data", AE_IFDIR, 0755}, {"data/pre", AE_IFREG, 0644, "package"}});
    zumtest::log_capture log;
    EXPECT_EQ(extract(pkg), 0) << stderr_;
    EXPECT_EQ(zumtest::read_file(outside_ + "/victim"), "victim\n");
    EXPECT_FALSE(fs::is_symlink(target_ + "/data/pre"));
    EXPECT_EQ(zumtest::read_file(target_ + "/data/pre"), "package");
}

TEST_F(ZufExtractTest, VerificationNeedsAnEngineHandle) {
    put_basic_tree(lab_);
    const std::string pkg = lab_.pack("hello.zuk");
    zumtest::log_capture log;
    cwd_guard cwd;
    // Verification is requested but there is no handle to take certificates from. This must end as
    // a failed verification before anything is written, not as a skipped check.
    EXPECT_EQ(zum_zuf_extract(nullptr, pkg.c_str(), target_.c_str(), 1), -1);
    EXPECT_TRUE(log.has("ERROR", "Failure verifying signature of " + pkg));
    EXPECT_TRUE(tree_of(target_).empty());
}

TEST_F(ZufExtractTest, APathNamedTwiceIsRefusedAtItsSecondEntry) {
    write_bytes(outside_ + "/victim", "victim\n");
    // Here the link comes from the payload itself, unlike one already in the target, which is
    // replaced. Writing the second data/l through the first would reach the victim, so the second
    // entry is refused and the link stays.
    const std::string pkg =
        lab_.raw_package("twice.zuk", {{"data", AE_IFDIR, 0755},
                                       {"data/l", AE_IFLNK, 0777, "", outside_ + "/victim"},
                                       {"data/l", AE_IFREG, 0644, "package"}});
    zumtest::log_capture log;
    EXPECT_EQ(extract(pkg), -1);
    EXPECT_TRUE(log.has("ERROR", "zum_zuf_extract: Refusing data/l: the payload holds data/l more "
                                 "than once"));
    EXPECT_EQ(zumtest::read_file(outside_ + "/victim"), "victim\n");
    EXPECT_TRUE(fs::is_symlink(target_ + "/data/l"));
}

TEST_F(ZufExtractTest, ADirectoryNamedTwiceIsNoDuplicate) {
    // "data/./usr/" is the same directory as "data/usr" once the dot and the trailing slash are
    // dropped. Repeating a directory is allowed, and the file after it must still be unpacked.
    const std::string pkg = lab_.raw_package("dirs.zuk", {{"data", AE_IFDIR, 0755},
                                                          {"data/usr", AE_IFDIR, 0755},
                                                          {"data/./usr/", AE_IFDIR, 0755},
                                                          {"data/usr/a", AE_IFREG, 0644, "a"}});
    EXPECT_EQ(extract(pkg), 0) << stderr_;
    EXPECT_EQ(zumtest::read_file(target_ + "/data/usr/a"), "a");
}

// A name under data/ of total bytes, in components of 200 bytes.
std::string name_of(std::size_t total) {
    // For 4001: "data" is 4 bytes and each full round adds a slash and 200 bytes. After 19 rounds
    // the name has 3823 bytes, and the last round adds a slash and 177, which makes 4001. The loop
    // condition keeps the subtraction from going below zero.
    std::string out = "data";
    while (out.size() < total)
        out += "/" + std::string(std::min<std::size_t>(200, total - out.size() - 1), 'n');
    return out;
}

// A payload of which one entry is to be refused, with the exact text expected in the log.
struct entry_case {
    const char *label;
    std::vector<raw_entry> entries;
    std::string message;
};

void PrintTo(const entry_case &c, std::ostream *os) {
    *os << c.label;
}

class RefusedEntries : public ZufExtractTest, public testing::WithParamInterface<entry_case> {};

TEST_P(RefusedEntries, AreNotWrittenAndSayWhy) {
    const entry_case &c = GetParam();
    zumtest::log_capture log;
    // The package is signed and trusted like a good one, so it passes verification and the refusal
    // comes from the names alone.
    EXPECT_EQ(extract(lab_.raw_package("bad.zuk", c.entries)), -1);
    EXPECT_TRUE(log.has("ERROR", c.message)) << c.message << "\n" << log.text();
    // Only the entries before the refused one (the fork directories) are on disk.
    for (const std::string &path : tree_of(target_)) EXPECT_EQ(path.back(), '/') << path;
}

// Each length case is one byte over its bound: 4001 against 4000, 256 against 255. The components
// of name_of stay at 200 bytes, so only the total is exceeded there. Long names are quoted by
// their first 80 bytes: "data/" takes 5 of them, which leaves 75 of the 256 letters. For "./x" the
// message gives the name as stored, but the fork is judged without the "./".
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedEntries,
    testing::Values(
        entry_case{"NoFork",
                   {{"lib/x", AE_IFREG, 0644, "x"}},
                   "zum_zuf_extract: Refusing lib/x: lib is not a fork of a package (data, conf, "
                   "info, init, dump or hash)"},
        entry_case{"FileAtTheTop",
                   {{"./x", AE_IFREG, 0644, "x"}},
                   "zum_zuf_extract: Refusing ./x: x is not a fork of a package (data, conf, info, "
                   "init, dump or hash)"},
        entry_case{"LeadingSpace",
                   {{"data", AE_IFDIR, 0755}, {"data/ x", AE_IFREG, 0644, "x"}},
                   "zum_zuf_extract: Refusing data/ x: a component of its name begins with a "
                   "space"},
        entry_case{"NameOfTheBoundAndOneByte",
                   {{name_of(4001), AE_IFREG, 0644, "x"}},
                   "zum_zuf_extract: Refusing " + name_of(4001).substr(0, 80) +
                       "...: its name is too long (4001 bytes, at most 4000)"},
        entry_case{
            "ComponentOf256Bytes",
            {{"data", AE_IFDIR, 0755}, {"data/" + std::string(256, 'c'), AE_IFREG, 0644, "x"}},
            "zum_zuf_extract: Refusing data/" + std::string(75, 'c') +
                "...: a component of its name is too long (256 bytes, at most 255)"},
        entry_case{
            "LinkTargetOf4001Bytes",
            {{"data", AE_IFDIR, 0755}, {"data/far", AE_IFLNK, 0777, "", std::string(4001, 't')}},
            "zum_zuf_extract: Refusing data/far: its link target is too long (4001 bytes, "
            "at most 4000)"}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
