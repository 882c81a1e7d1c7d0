/*
 * Exercises the queries on installed packages against real directories: listing and sorting,
 * wildcard search, lookup of one package, file lists, file owners and dependants, and also the
 * check of a downloaded file against its record. Most tests write records or file indexes through
 * the fixture, then call the library on a handle that was opened while the inventory was still
 * empty, so the queries must read the disk when called. Results are compared as string vectors.
 * Log lines are checked too, since they show array growth and the reason an entry was skipped.
 */
#include "engine/inventory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/sha1.h"
#include "foundation/strlist.h"
#include "inventory_fixture.h"
#include "support/log_capture.h"
#include "support/strarr.h"

namespace {

namespace fs = std::filesystem;
using zumtest::installed_pkg;
using zumtest::log_line;
using zumtest::take_strings;

// Keeps the returned count apart from the names, so a test can check that the two agree.
struct listing {
    int count = 0;
    std::vector<std::string> names;
    std::vector<std::string> versions;
};

// Copies the strings out before the list is freed, so the result outlives the library's memory.
// With no match the library leaves list at null; the loop then does nothing and names stays empty.
listing list_zui(zum_handle *h, const char *wildcard, int sort) {
    zuk_info **list = nullptr;
    listing out;
    out.count = zum_list_zui(h, wildcard, sort, &list);
    for (zuk_info **p = list; p && *p; ++p) {
        out.names.push_back((*p)->name);
        out.versions.push_back((*p)->version);
    }
    zum_zui_list_free(list);
    return out;
}

// Directory order of installed/, which an unsorted listing follows.
std::vector<std::string> dir_order(const zumtest::inventory &inv) {
    std::vector<std::string> out;
    // The order is whatever the file system gives, so tests compute it instead of assuming one.
    // Entries with a leading dot are dropped because the listings pass over them too.
    for (const auto &e : fs::directory_iterator(inv.root() + "/installed"))
        if (e.is_directory() && e.path().filename().string()[0] != '.')
            out.push_back(e.path().filename().string());
    return out;
}

// Members are destroyed in reverse order, so h_ is closed while the directory owned by inv_ still
// exists. Keep inv_ declared before h_.
class Inventory : public testing::Test {
  protected:
    void SetUp() override {
        h_ = inv_.open();
        ASSERT_NE(h_, nullptr);
    }
    zumtest::inventory inv_;
    zumtest::owned_handle h_;
    zumtest::log_capture log_;
};

TEST_F(Inventory, ListsAndSortsByName) {
    // Added as b then a, so creation order differs from the sorted order.
    inv_.add({.dir = "b", .name = "b"});
    inv_.add({.dir = "a", .name = "a"});
    auto sorted = list_zui(h_.get(), nullptr, 1);
    EXPECT_EQ(sorted.count, 2);
    EXPECT_EQ(sorted.names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(take_strings(zum_list_arr(h_.get(), 1)), (std::vector<std::string>{"a", "b"}));

    auto plain = list_zui(h_.get(), nullptr, 0);
    EXPECT_EQ(plain.names, dir_order(inv_));
    EXPECT_EQ(take_strings(zum_list_arr(h_.get(), 0)), dir_order(inv_));
    EXPECT_TRUE(log_.has("DEBUG", "Found 2 packages"));
    EXPECT_TRUE(log_.has("DEBUG", "Sorting packages"));
    EXPECT_TRUE(log_.has("DEBUG", "Allocating space for 300 entries"));
}

// Names that differ in case are not equal to the sort: A comes before a whichever directory is
// read first. The two b packages are equal, so a stable sort must leave them as the directory
// listed them.
TEST_F(Inventory, SortKeepsEqualNamesInDirectoryOrder) {
    inv_.add({.dir = "b1", .name = "b", .version = "1"});
    inv_.add({.dir = "lower", .name = "a"});
    inv_.add({.dir = "b2", .name = "b", .version = "2"});
    inv_.add({.dir = "upper", .name = "A"});
    auto sorted = list_zui(h_.get(), nullptr, 1);
    EXPECT_EQ(sorted.names, (std::vector<std::string>{"A", "a", "b", "b"}));
    auto order = dir_order(inv_);
    // Compares positions in the directory order. Either order is possible, so the expected version
    // is derived at run time.
    bool b1_first =
        std::find(order.begin(), order.end(), "b1") < std::find(order.begin(), order.end(), "b2");
    // A and a take positions 0 and 1, so index 2 is the first of the two b packages.
    EXPECT_EQ(sorted.versions[2], b1_first ? "1" : "2");
    EXPECT_EQ(take_strings(zum_list_arr(h_.get(), 1)),
              (std::vector<std::string>{"A", "a", "b", "b"}));
}

TEST_F(Inventory, NamesComeFromTheRecordsNotTheDirectories) {
    inv_.add({.dir = "dir-of-x", .name = "x"});
    EXPECT_EQ(take_strings(zum_list_arr(h_.get(), 1)), std::vector<std::string>{"x"});
}

// Five entries have to be passed over for different reasons: two hidden directories, a plain file,
// a package without inst.txt, and one whose records do not parse. Just bash remains, and it is
// counted once although .bash.new also names it.
TEST_F(Inventory, SkipsWhatIsNotAPackage) {
    inv_.add({.dir = "bash", .name = "bash"});
    inv_.add({.dir = ".foo.old", .name = "foo"});
    inv_.add({.dir = ".bash.new", .name = "bash"});
    inv_.tmp().write("inv/installed/stray-file", "x");
    inv_.add({.dir = "broken", .name = "broken", .with_inst = false});
    // The explicit length 3 is needed because the first byte is NUL; without it the string would
    // be empty.
    inv_.tmp().write("inv/installed/garbage/desc.txt", std::string("\0\x01\xff", 3));
    inv_.tmp().write("inv/installed/garbage/inst.txt", "not ldif");

    auto got = list_zui(h_.get(), nullptr, 1);
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.names, std::vector<std::string>{"bash"});
    EXPECT_TRUE(log_.has("DEBUG", "Omitting non-directory stray-file"));
    EXPECT_TRUE(log_.has("WARNING", "Failure parsing info for <broken>, skipping entry"));
    EXPECT_TRUE(log_.has("WARNING", "Failure parsing info for <garbage>, skipping entry"));
    // Hidden directories are skipped silently, so foo must not turn up in any message.
    for (const auto &l : log_.lines()) EXPECT_EQ(l.text.find("foo"), std::string::npos) << l;

    // A fresh capture separates the messages of zum_list_arr from those of the listing above. The
    // same broken package is a WARNING there, but merely a DEBUG line here, with the name not in
    // angle brackets.
    zumtest::log_capture names_log;
    EXPECT_EQ(take_strings(zum_list_arr(h_.get(), 1)), std::vector<std::string>{"bash"});
    EXPECT_TRUE(names_log.has("DEBUG", "Failure parsing info for broken, skipping entry"));
    EXPECT_TRUE(names_log.at("WARNING").empty());
}

struct wildcard_case {
    const char *wildcard;
    std::vector<std::string> names;
};

// A package is listed when the pattern matches its name or its description, or equals one of them.
// For *edit*, vim matches through "a text editor" and ed[1] through "line editor", though neither
// name contains edit. As a pattern, ed[1] stands for the text ed1, so that case depends on the
// comparison for equality.
TEST_F(Inventory, WildcardMatchesNameOrDescription) {
    inv_.add({.dir = "vim", .name = "vim", .description = "Vi IMproved, a text editor"});
    inv_.add({.dir = "bash", .name = "bash", .description = "The GNU shell"});
    inv_.add({.dir = "bzip2", .name = "bzip2", .description = "block-sorting compressor"});
    inv_.add({.dir = "ed", .name = "ed[1]", .description = "line editor"});
    const std::vector<wildcard_case> cases = {
        {"*edit*", {"ed[1]", "vim"}},
        {"b*", {"bash", "bzip2"}},
        {"bash", {"bash"}},
        {"The GNU shell", {"bash"}},
        {"ed[1]", {"ed[1]"}}, // equal although the pattern does not match itself
        {"*", {"bash", "bzip2", "ed[1]", "vim"}},
        {"zzz", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wildcard);
        EXPECT_EQ(list_zui(h_.get(), c.wildcard, 1).names, c.names);
    }
    // Written during the first case, in which neither the name nor the description of bash
    // contains edit.
    EXPECT_TRUE(log_.has("DEBUG", "Local package bash does not match wildcard *edit*"));
}

// With no match the output pointer is not written, not even with null, so callers must initialise
// it and go by the count. The sentinel makes a stray write visible.
TEST_F(Inventory, NoMatchLeavesTheCallersPointer) {
    inv_.add({.dir = "bash", .name = "bash"});
    zuk_info *sentinel[1] = {nullptr};
    zuk_info **list = sentinel;
    EXPECT_EQ(zum_list_zui(h_.get(), "nothing*", 1, &list), 0);
    EXPECT_EQ(list, sentinel);
    // A null output pointer is allowed and still yields the count.
    EXPECT_EQ(zum_list_zui(h_.get(), nullptr, 1, nullptr), 1);
}

// 301 packages are one more than the initial 300 entries, which forces one growth to 600.
// Numbering from 1000 gives each name four digits, p1000 to p1300, so that text order equals
// numeric order and the first and last names are known.
TEST_F(Inventory, ArrayGrowsByDoubling) {
    for (int i = 0; i < 301; ++i) {
        std::string n = "p" + std::to_string(1000 + i);
        inv_.add({.dir = n, .name = n});
    }
    auto got = list_zui(h_.get(), nullptr, 1);
    EXPECT_EQ(got.count, 301);
    EXPECT_EQ(got.names.front(), "p1000");
    EXPECT_EQ(got.names.back(), "p1300");
    EXPECT_TRUE(log_.has("DEBUG", "Allocating space for 300 entries"));
    EXPECT_TRUE(log_.has("DEBUG", "Reallocation space for 600 entries"));
    EXPECT_EQ(take_strings(zum_list_arr(h_.get(), 1)).size(), 301u);
}

// A missing directory counts as an empty inventory: the count is 0, the pointer stays untouched
// and the name array is null.
TEST_F(Inventory, MissingInstalledDirectory) {
    fs::remove_all(inv_.root() + "/installed");
    zuk_info **list = nullptr;
    EXPECT_EQ(zum_list_zui(h_.get(), nullptr, 1, &list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(zum_list_arr(h_.get(), 1), nullptr);
    std::string want =
        "Failure opening <" + inv_.root() + "/installed> for reading: No such file or directory";
    // The whole WARNING list is compared, one line for each of the two listing calls.
    // zum_dependson runs after this check so that its own messages cannot upset the comparison.
    EXPECT_EQ(log_.at("WARNING"), (std::vector<log_line>{{"WARNING", want}, {"WARNING", want}}));
    EXPECT_EQ(zum_dependson(h_.get(), "bash"), nullptr);
}

// Type D makes the fixture write the head line, which is why install_head can be checked here.
TEST_F(Inventory, OnePackage) {
    inv_.add({.dir = "vim",
              .name = "vim",
              .version = "9.0",
              .description = "editor",
              .depends = {"ncurses", "libc"},
              .inst_type = "D"});
    zu::c_ptr<zuk_info, zuk_info_free> zui(zum_zul_info(h_.get(), "vim"));
    ASSERT_NE(zui, nullptr);
    EXPECT_STREQ(zui->name, "vim");
    EXPECT_STREQ(zui->version, "9.0");
    EXPECT_EQ(zui->install_type, 'D');
    EXPECT_STREQ(zui->install_head, "head");
    EXPECT_EQ(zui->install_time, 1700000000);
    // A copy is handed over because zui still owns its depends array and releases it through
    // zuk_info_free.
    EXPECT_EQ(take_strings(arr_copy(zui->depends)), (std::vector<std::string>{"ncurses", "libc"}));

    // These are not usable as package names. Joined into a path, "vim/" would reach the real
    // desc.txt of vim, so a null result shows that the name itself is refused.
    for (const char *name : {"nosuch", "", "..", ".", "vim/", "../inv/installed/vim"})
        EXPECT_EQ(zum_zul_info(h_.get(), name), nullptr) << name;
    EXPECT_EQ(zum_zul_info(h_.get(), nullptr), nullptr);
    EXPECT_EQ(zum_zul_info(nullptr, "vim"), nullptr);
}

// Checks the limit from both sides without creating such a path. Both lookups give null, so the
// log has to tell them apart: at 4096 characters the file is just absent and nothing is logged, at
// 4097 the length is reported.
TEST(InventoryPaths, DescriptionPathLongerThan4096IsNotRead) {
    zumtest::TmpDir tmp;
    std::string conf = tmp.write("zum.conf", "arch_name=x86_64\n");
    // root + "/installed/" + name + "/desc.txt": 4096 characters, then one more.
    std::string root = "/" + std::string(3800, 'r');
    // The 9 is the length of "/desc.txt". The sum is 3801 + 11 + 9 = 3821, so the names get 275
    // and then 276 characters.
    std::size_t fixed = root.size() + std::string("/installed/").size() + 9;
    for (std::size_t total : {std::size_t(4096), std::size_t(4097)}) {
        SCOPED_TRACE(total);
        std::string name(total - fixed, 'n');
        zumtest::owned_handle h(zum_open(root.c_str(), conf.c_str()));
        ASSERT_NE(h, nullptr);
        // Starts after the handle is opened, so messages from zum_open do not count in the checks
        // below.
        zumtest::log_capture log;
        EXPECT_EQ(zum_zul_info(h.get(), name.c_str()), nullptr);
        std::string path = root + "/installed/" + name + "/desc.txt";
        ASSERT_EQ(path.size(), total);
        // The log line is the message cut at its buffer; its start names the path.
        auto debug = log.at("DEBUG");
        if (total == 4096) {
            EXPECT_TRUE(debug.empty());
        } else {
            ASSERT_EQ(debug.size(), 1u);
            // rfind with position 0 can match at the start only, which makes this a test for a
            // prefix.
            EXPECT_EQ(debug[0].text.rfind("Filename <" + root.substr(0, 100), 0), 0u);
        }
    }
}

// The index holds an empty line, a path of 5011 characters and a last line without a line feed.
// The empty line is dropped, the long path arrives whole and the last line still counts, which
// gives four paths. Asking by record and by name must give the same list.
TEST_F(Inventory, FileListOfAPackage) {
    inv_.add({.dir = "coreutils", .name = "coreutils"});
    std::string long_path = "/usr/share/" + std::string(5000, 'x');
    inv_.add_index("coreutils", "/bin/ls\n\n/bin/cat\n" + long_path + "\n/bin/last-without-lf");
    zu::c_ptr<zuk_info, zuk_info_free> zui(zum_zul_info(h_.get(), "coreutils"));
    ASSERT_NE(zui, nullptr);
    const std::vector<std::string> want = {"/bin/ls", "/bin/cat", long_path,
                                           "/bin/last-without-lf"};
    EXPECT_EQ(take_strings(zum_zul_file_list(h_.get(), zui.get())), want);
    EXPECT_TRUE(log_.has("DEBUG", "zum_zul_file_list: Found /bin/ls"));
    EXPECT_TRUE(log_.has("DEBUG", "Allocating space for 20 entries"));
    EXPECT_EQ(take_strings(zum_zul_index(h_.get(), "coreutils")), want);
    EXPECT_EQ(zum_zul_index(h_.get(), "nosuch"), nullptr);
}

// 21 paths are one more than the initial 20 entries, so the array grows once, to 40. An absent
// index and one with nothing but blank lines both give null, not an empty array.
TEST_F(Inventory, FileListGrowsAndMissingOrEmptyIndexes) {
    inv_.add({.dir = "big", .name = "big"});
    inv_.add({.dir = "none", .name = "none"});
    inv_.add({.dir = "empty", .name = "empty"});
    std::string index;
    for (int i = 0; i < 21; ++i) index += "/f" + std::to_string(i) + "\n";
    inv_.add_index("big", index);
    inv_.add_index("empty", "\n\n");

    EXPECT_EQ(take_strings(zum_zul_index(h_.get(), "big")).size(), 21u);
    EXPECT_TRUE(log_.has("DEBUG", "Reallocation space for 40 entries"));
    EXPECT_EQ(zum_zul_index(h_.get(), "none"), nullptr);
    // The call was zum_zul_index, yet the message bears the name zum_zul_file_list.
    EXPECT_TRUE(log_.has("DEBUG", "zum_zul_file_list: none contains no files"));
    EXPECT_EQ(zum_zul_index(h_.get(), "empty"), nullptr);

    // Built by hand with just a name, and not passed to zuk_info_free because the name is a
    // literal. Seen from fileindex/ the path leads to an existing file, so null shows that names
    // leading out of the directory are refused.
    zuk_info outside{};
    outside.name = const_cast<char *>("../installed/big/desc.txt");
    EXPECT_EQ(zum_zul_file_list(h_.get(), &outside), nullptr);
    EXPECT_EQ(zum_zul_file_list(h_.get(), nullptr), nullptr);
}

// Works from index files alone; no package records are added. .bash.new claims /bin/ls as well,
// but hidden indexes are ignored, so coreutils is the owner whatever the directory order.
TEST_F(Inventory, FileOwner) {
    inv_.add_index("coreutils", "/bin/cat\n/bin/ls\n");
    inv_.add_index("bash", "/bin/bash\n/bin/sh\n");
    inv_.add_index(".zsh.old", "/bin/zsh\n");
    inv_.add_index(".bash.new", "/bin/ls\n");
    fs::create_directories(inv_.root() + "/fileindex/subdir");

    // Turns a null owner into "(none)" so that each result can be compared as a string; unique_str
    // releases the returned name.
    auto owner = [&](const char *path) -> std::string {
        zu::unique_str o(zum_file_owner(h_.get(), path));
        return o ? o.get() : "(none)";
    };
    EXPECT_EQ(owner("/bin/ls"), "coreutils");
    EXPECT_EQ(owner("/bin/sh"), "bash");
    // A path must equal a whole line of the index: the prefix /bin/l does not match /bin/ls, nor
    // does the path with a line feed added.
    EXPECT_EQ(owner("/bin/l"), "(none)");
    EXPECT_EQ(owner("/bin/ls\n"), "(none)");
    EXPECT_EQ(owner("/bin/zsh"), "(none)");
    EXPECT_EQ(owner("/usr/bin/nothing"), "(none)");
    EXPECT_EQ(owner(""), "(none)");
    EXPECT_EQ(zum_file_owner(h_.get(), nullptr), nullptr);
    EXPECT_EQ(zum_file_owner(nullptr, "/bin/ls"), nullptr);

    // A search without a match goes through the whole directory, so the lines about bash, .zsh.old
    // and subdir appear in whatever order the entries are read.
    EXPECT_TRUE(log_.has("DEBUG", "Found </bin/ls> in <coreutils>"));
    EXPECT_TRUE(log_.has("DEBUG", "Checking in <bash>"));
    EXPECT_TRUE(log_.has("DEBUG", "Omitting backup file .zsh.old"));
    EXPECT_TRUE(log_.has("DEBUG", "Omitting non-file subdir"));
    for (const auto &l : log_.lines()) EXPECT_NE(l.text, "Checking in <.zsh.old>");
}

// Without the index directory there is no owner, and exactly one message at ERROR level, where a
// missing installed/ gives a WARNING.
TEST_F(Inventory, FileOwnerWithoutIndexDirectory) {
    fs::remove_all(inv_.root() + "/fileindex");
    EXPECT_EQ(zum_file_owner(h_.get(), "/bin/ls"), nullptr);
    EXPECT_EQ(log_.at("ERROR"),
              (std::vector<log_line>{{"ERROR", "Failure opening <" + inv_.root() +
                                                   "/fileindex> for reading: No such file or "
                                                   "directory"}}));
}

// Dependencies are compared as whole names with case: bash-static in zsh is no match for bash, and
// asking for Bash finds nothing. vim matches through its second dependency. The result is sorted
// by name, and null when nobody depends on the package.
TEST_F(Inventory, Dependants) {
    inv_.add({.dir = "zsh", .name = "zsh", .depends = {"bash-static"}});
    inv_.add({.dir = "vim", .name = "vim", .depends = {"ncurses", "bash"}});
    inv_.add({.dir = "less", .name = "less"});
    inv_.add({.dir = "bash-completion", .name = "bash-completion", .depends = {"bash"}});
    inv_.add({.dir = "bash", .name = "bash", .depends = {"libc"}});
    EXPECT_EQ(take_strings(zum_dependson(h_.get(), "bash")),
              (std::vector<std::string>{"bash-completion", "vim"}));
    EXPECT_EQ(take_strings(zum_dependson(h_.get(), "libc")), std::vector<std::string>{"bash"});
    EXPECT_EQ(zum_dependson(h_.get(), "less"), nullptr);
    EXPECT_EQ(zum_dependson(h_.get(), "Bash"), nullptr);
    EXPECT_EQ(zum_dependson(h_.get(), nullptr), nullptr);
}

TEST(InventoryNull, NoHandleGivesNothing) {
    zuk_info **list = nullptr;
    EXPECT_EQ(zum_list_zui(nullptr, nullptr, 1, &list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(zum_list_arr(nullptr, 1), nullptr);
    EXPECT_EQ(zum_zul_index(nullptr, "x"), nullptr);
    EXPECT_EQ(zum_dependson(nullptr, "x"), nullptr);
}

struct stage_case {
    const char *label;
    std::string content; // nullopt-like: "" with exists false
    bool exists;
    bool as_directory;
    int64_t size_delta; // record's size minus the file's
    // False leaves file_hash null, and right_hash then has no effect.
    bool with_hash;
    bool right_hash;
    int want;
};

// A file is accepted when it is a regular file whose size and hash both agree with the record. The
// body has 14 bytes, so a delta of 1 describes 15 and a delta of -1 describes 13; both are refused
// despite the right hash. An empty file whose record says 0 is refused too, although size and hash
// agree.
TEST(StageHaveZuk, SizeAndHashMustAgree) {
    const std::string body = "package bytes\n";
    const std::vector<stage_case> cases = {
        {"the described file", body, true, false, 0, true, true, 1},
        {"one byte shorter than described", body, true, false, 1, true, true, 0},
        {"one byte longer than described", body, true, false, -1, true, true, 0},
        {"right size, other hash", body, true, false, 0, true, false, 0},
        {"record without hash", body, true, false, 0, false, true, 0},
        {"record with size 0", "", true, false, 0, true, true, 0},
        {"no file", body, false, false, 0, true, true, 0},
        {"a directory", body, true, true, 0, true, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        zumtest::TmpDir tmp;
        std::string path = tmp.file("pkg.zuk");
        if (c.exists && c.as_directory)
            fs::create_directories(path);
        else if (c.exists)
            tmp.write("pkg.zuk", c.content);
        char hex[SHA1_HEX_SIZE];
        // Hashes the content in memory, so the missing file and the directory also get a correct
        // hash and are refused for what they are.
        sha1_data(c.content.data(), static_cast<unsigned>(c.content.size()), SHA1_FMT_HEX, hex);
        std::string hash = hex;
        // Changes one digit to another valid one, so the hash keeps its length and form and
        // differs in value alone.
        if (!c.right_hash) hash[0] = hash[0] == '0' ? '1' : '0';
        zuk_info zui{};
        zui.file_size = static_cast<int64_t>(c.content.size()) + c.size_delta;
        // The record borrows the buffer of hash, which must therefore live until the call below
        // has returned.
        zui.file_hash = c.with_hash ? hash.data() : nullptr;
        EXPECT_EQ(zum_stage_have_zuk(path.c_str(), &zui), c.want);
    }
    EXPECT_EQ(zum_stage_have_zuk(nullptr, nullptr), 0);
}

// The size 3 is right both times, so the hash alone decides. The SHA-1 of abc contains letters, so
// upper case changes the text, and the comparison has to treat that as a different hash.
TEST(StageHaveZuk, HashIsComparedExactly) {
    zumtest::TmpDir tmp;
    std::string path = tmp.write("pkg.zuk", "abc");
    char hex[SHA1_HEX_SIZE];
    ASSERT_NE(sha1_file(path.c_str(), SHA1_FMT_HEX, hex), nullptr);
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    zuk_info zui{};
    zui.file_size = 3;
    zui.file_hash = upper.data();
    EXPECT_EQ(zum_stage_have_zuk(path.c_str(), &zui), 0);
    zui.file_hash = hex;
    EXPECT_EQ(zum_stage_have_zuk(path.c_str(), &zui), 1);
}

} // namespace
