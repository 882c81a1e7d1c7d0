// Searching local directories of package files, and choosing one of them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "engine/findpkg.h"
#include "foundation/strlist.h"
#include "support/log_capture.h"
#include "zuf_testutil.h"

namespace {

namespace fs = std::filesystem;
using cattest::owned_list;
using cattest::owned_zui;

// A NULL-terminated directory list.
class dir_list {
  public:
    // The strings are copied into dirs_ before a pointer to them is taken, and dirs_ does not grow
    // afterwards, so the addresses in ptrs_ stay valid. An empty initializer leaves a lone
    // nullptr, which reads as a list of no directories and is not the same as a null list.
    dir_list(std::initializer_list<std::string> dirs) : dirs_(dirs) {
        for (const std::string &d : dirs_) ptrs_.push_back(const_cast<char *>(d.c_str()));
        ptrs_.push_back(nullptr);
    }
    // A copy's ptrs_ would still point into the strings of its source, so copying is off.
    // Declaring this also removes the implicit move, so a dir_list can only be initialised in
    // place, from a temporary.
    dir_list(const dir_list &) = delete;
    dir_list &operator=(const dir_list &) = delete;
    char **get() { return ptrs_.data(); }

  private:
    std::vector<std::string> dirs_;
    std::vector<char *> ptrs_;
};

// The package files of the tests: d1 with a bit of everything, d2 with one package of the
// same version as one in d1, and what is not a package.
class FinddirsTest : public testing::Test {
  protected:
    // The versions are picked so that filters and ties show. The highest foo, 2.0, is for i686 and
    // must fall out on an x86_64 machine; 1.5 exists twice, as "any" in d1 and as x86_64 in d2, so
    // the order of the directories has to settle that tie.
    void SetUp() override {
        zuftest::put_basic_tree(lab_);
        fs::create_directories(lab_.file("d1"));
        fs::create_directories(lab_.file("d2"));
        pack("d1/foo-1.0.zuk", "foo", "1.0", "x86_64");
        pack("d1/foo-x-1.2.zuk", "foo", "1.2", "x86_64", "x");
        pack("d1/bar-1.0.zuk", "bar", "1.0", "x86_64");
        pack("d1/foo-i686.zuk", "foo", "2.0", "i686");
        pack("d1/foo-any.zuk", "foo", "1.5", "any");
        pack("d2/foo-1.5.zuk", "foo", "1.5", "x86_64");
        lab_.tmp().write("d1/readme.txt", "not a package\n");
        // The suffix is right but the content is not a readable package, so this file passes the
        // name check and is dropped when its info is read.
        lab_.tmp().write("d1/broken.zuk", "EZUM20garbage");
        // A directory with a package suffix: its type, not its name, has to rule it out.
        fs::create_directories(lab_.file("d1/sub.zuk"));
        // The link's target is a good package. If links were followed, foo 1.0 would be found
        // twice and the counts below would be off by one.
        fs::create_symlink(lab_.file("d1/foo-1.0.zuk"), lab_.file("d1/link.zuk"));
    }

    void pack(const std::string &file, const char *name, const char *version, const char *arch,
              const char *variant = nullptr) {
        zb::package_fields f;
        f.name = name;
        f.version = version;
        f.arch = arch;
        if (variant) f.variant = variant;
        lab_.pack(file, f);
    }

    std::string d1() const { return lab_.file("d1"); }
    std::string d2() const { return lab_.file("d2"); }

    zuftest::package_lab lab_;
    zum_handle h_ = cattest::machine();
};

// The unique names of a list, each with the directory its file lies in.
std::vector<std::string> found_where(zuk_info *const *list) {
    std::vector<std::string> out;
    // A null list gives an empty vector, so a search that found nothing can be compared like any
    // other.
    for (std::size_t i = 0; list && list[i]; ++i)
        out.push_back(std::string(zuk_puname(list[i])) + " in " +
                      fs::path(list[i]->abs_uri).parent_path().filename().string());
    return out;
}

// Four foo packages fit an x86_64 machine: three in d1 and one in d2. The missing directory stands
// between the two, so the result also shows that a failure to open one directory does not end the
// search.
TEST_F(FinddirsTest, FindsTheFilesOfTheNameInDirectoryOrder) {
    // The first directory is named through a detour, so that its files' two URIs differ.
    const std::string detour = lab_.file("d2/../d1");
    const std::string missing = lab_.file("gone");
    dir_list dirs{detour, missing, d2()};
    zumtest::log_capture log;
    testing::internal::CaptureStderr();
    owned_list found(zum_findall_dirs(&h_, "foo", nullptr, dirs.get()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Stored 4 zuis\n");

    std::vector<std::string> got = found_where(found.get());
    // Fatal on a mismatch, because the sort and the loop below reach for three and four elements.
    ASSERT_EQ(got.size(), 4u);
    // Within a directory, its reading order; the directories in the order given.
    std::sort(got.begin(), got.begin() + 3);
    EXPECT_EQ(got, (std::vector<std::string>{"foo_any_1.5 in d1", "foo_x86_64_1.0 in d1",
                                             "foo_x_x86_64_1.2 in d1", "foo_x86_64_1.5 in d2"}));
    // This walks the list as returned, not the sorted names. The test on i holds all the same, as
    // the first three records come from d1 in whatever order they were read.
    for (std::size_t i = 0; i < 4; ++i) {
        const zuk_info &r = *found.get()[i];
        const std::string file = fs::path(r.abs_uri).filename().string();
        const std::string dir = i < 3 ? detour : d2();
        // rel_uri keeps the directory as it was passed, so it still contains "d2/../d1", while
        // abs_uri has the detour resolved.
        EXPECT_EQ(r.rel_uri, dir + "/" + file);
        EXPECT_EQ(r.abs_uri, fs::canonical(dir + "/" + file).string());
        EXPECT_EQ(r.sig_status, ZUS_UNCHECKED) << "no signature check";
    }

    EXPECT_TRUE(log.has("DEBUG", "zum_findall_dirs: Looking for foo"));
    EXPECT_TRUE(log.has("INFO", "Failure opening <" + missing +
                                    "> for reading: No such file or directory"));
    EXPECT_TRUE(log.has("DEBUG", "Package arch i686 doesn't match local arch x86_64, skipping"));
    EXPECT_TRUE(log.has("DEBUG", "Skipping " + detour + "/broken.zuk, failed to read info"));
    EXPECT_TRUE(log.has("DEBUG", detour + "/readme.txt has not suffix zuk"));
    // Only regular files are looked at: not the directory, not the link.
    for (const auto &l : log.lines()) {
        EXPECT_EQ(l.text.find("sub.zuk"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("link.zuk"), std::string::npos) << l.text;
    }
}

// A null variant admits every variant, while "default" and the empty string both admit just the
// records without one. The i686 package is missing from all the wanted sets because the
// architecture is checked whatever the variant.
TEST_F(FinddirsTest, VariantsAdmitted) {
    struct variant_case {
        const char *variant;
        std::set<std::string> want;
    };
    const std::vector<variant_case> cases = {
        {nullptr, {"foo_x86_64_1.0", "foo_x_x86_64_1.2", "foo_any_1.5", "foo_x86_64_1.5"}},
        {"default", {"foo_x86_64_1.0", "foo_any_1.5", "foo_x86_64_1.5"}},
        {"", {"foo_x86_64_1.0", "foo_any_1.5", "foo_x86_64_1.5"}},
        {"x", {"foo_x_x86_64_1.2"}},
        {"y", {}},
    };
    dir_list dirs{d1(), d2()};
    for (const variant_case &c : cases) {
        SCOPED_TRACE(c.variant ? c.variant : "(null)");
        testing::internal::CaptureStderr();
        owned_list found(zum_findall_dirs(&h_, "foo", c.variant, dirs.get()));
        const std::string err = testing::internal::GetCapturedStderr();
        const std::vector<std::string> names = cattest::unames(found.get());
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.want);
        // The set above hides duplicates, so the plain count is compared too.
        EXPECT_EQ(names.size(), c.want.size());
        EXPECT_EQ(err, "Stored " + std::to_string(c.want.size()) + " zuis\n");
        if (c.want.empty()) {
            // Finding nothing gives a null pointer, not a list with only a terminator.
            EXPECT_EQ(found, nullptr);
        }
    }
}

// Three kinds of nothing differ on stderr. A null directory list or a null name ends without the
// "Stored" line; an empty directory list or a name without files runs the search and reports 0.
TEST_F(FinddirsTest, NoDirectoriesNoNameNoFiles) {
    zumtest::log_capture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(zum_findall_dirs(&h_, "foo", "x", nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log.has("DEBUG", "zum_findall_dirs: Looking for foo, variant x"));

    dir_list none{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(zum_findall_dirs(&h_, "foo", nullptr, none.get()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Stored 0 zuis\n");

    dir_list dirs{d1()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(zum_findall_dirs(&h_, nullptr, nullptr, dirs.get()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(zum_findone_dirs(&h_, "nothing", nullptr, dirs.get()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Stored 0 zuis\n");
}

struct choice_case {
    const char *label;
    int arch; // of the machine; 0: no engine handle
    const char *variant;
    bool d2_first;
    const char *want; // "<unique name> in <dir>", or NULL
};

// Architecture and variant narrow the candidates before versions are compared. On an i686 machine
// 2.0 beats the "any" package of 1.5; on x86_64 the two 1.5 packages tie and the one from the
// directory named first wins.
TEST_F(FinddirsTest, ChoosesOneAndFreesTheRest) {
    const std::vector<choice_case> cases = {
        {"equal versions: the first directory's", ZUM_ARCH_X86_64, nullptr, false,
         "foo_any_1.5 in d1"},
        {"equal versions, other order", ZUM_ARCH_X86_64, nullptr, true, "foo_x86_64_1.5 in d2"},
        {"named variant", ZUM_ARCH_X86_64, "x", false, "foo_x_x86_64_1.2 in d1"},
        {"unknown variant", ZUM_ARCH_X86_64, "y", false, nullptr},
        {"the other machine's newest", ZUM_ARCH_I686, nullptr, false, "foo_i686_2.0 in d1"},
        {"no machine: only any", 0, nullptr, true, "foo_any_1.5 in d1"},
        {"no machine, no variant x for any", 0, "x", false, nullptr},
    };
    for (const choice_case &c : cases) {
        SCOPED_TRACE(c.label);
        zum_handle h = cattest::machine(c.arch);
        // Both arms are temporaries, so the chosen one is built directly in dirs and the deleted
        // copy constructor is not needed.
        dir_list dirs = c.d2_first ? dir_list{d2(), d1()} : dir_list{d1(), d2()};
        testing::internal::CaptureStderr();
        owned_zui zui(zum_findone_dirs(c.arch ? &h : nullptr, "foo", c.variant, dirs.get()));
        // The text is not wanted here, but the capture has to be ended: the next round starts a
        // new one, and googletest allows one stderr capture at a time.
        testing::internal::GetCapturedStderr();
        if (!c.want) {
            EXPECT_EQ(zui, nullptr) << (zui ? zuk_puname(zui.get()) : "");
            continue;
        }
        ASSERT_NE(zui, nullptr);
        // Wraps the single record as a terminated list for found_where; zui remains the owner.
        zuk_info *one[] = {zui.get(), nullptr};
        EXPECT_EQ(found_where(one), std::vector<std::string>{c.want});
    }
}

// Without a handle there is no local architecture to match, so the x86_64 packages are refused
// like the i686 one and "any" alone gets through.
TEST_F(FinddirsTest, WithoutHandleTheLocalArchitectureIsUnknown) {
    dir_list dirs{d1()};
    zumtest::log_capture log;
    testing::internal::CaptureStderr();
    owned_list found(zum_findall_dirs(nullptr, "foo", "default", dirs.get()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cattest::unames(found.get()), std::vector<std::string>{"foo_any_1.5"});
    EXPECT_TRUE(log.has("DEBUG", "Package arch x86_64 doesn't match local arch (null), skipping"));
    EXPECT_TRUE(log.has("DEBUG", "Package arch i686 doesn't match local arch (null), skipping"));
}

// A path of 4096 bytes is still looked at; one byte more is skipped before anything is
// read.
TEST_F(FinddirsTest, PathLengthLimit) {
    std::string dir = lab_.file("deep");
    // Adds components of up to 200 characters, below the usual limit of 255 for one name. The loop
    // ends at 3900 or 3901 bytes, since each round also adds a slash.
    while (dir.size() < 3900)
        dir += "/" + std::string(std::min<std::size_t>(200, 3900 - dir.size()), 'd');
    fs::create_directories(dir);
    const std::size_t room = 4096 - dir.size() - 1; // entry length for a path of 4096
    // The longer name has room + 1 characters and must still be a legal file name. With a
    // directory of 3901 bytes room is 194, and 3901 + 1 + 194 is 4096.
    ASSERT_LE(room + 1, 255u);
    const std::string fits = std::string(room - 4, 'a') + ".zuk";
    const std::string over = std::string(room - 3, 'b') + ".zuk";
    {
        zu::unique_dir d(opendir(dir.c_str()));
        ASSERT_NE(d, nullptr);
        for (const std::string &name : {fits, over}) {
            // Created relative to the open directory, because Linux refuses a whole path of this
            // length in open(); the short entry name alone is accepted.
            const int fd = openat(dirfd(d.get()), name.c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    dir_list dirs{dir};
    zumtest::log_capture log;
    testing::internal::CaptureStderr();
    // Both files are empty, so even the one that is examined yields no record.
    EXPECT_EQ(zum_findall_dirs(&h_, "foo", nullptr, dirs.get()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Stored 0 zuis\n");
    ASSERT_EQ((dir + "/" + over).size(), 4097u);
    // Messages are cut long before the entry names: count them instead. The longer path
    // stops at the length check, the other goes on to be examined as a package file.
    const std::string head = dir.substr(0, 1000);
    int too_long = 0, examined = 0;
    for (const auto &l : log.at("DEBUG")) {
        // rfind with position 0 matches only at the start of the text, and the comparison adds 1
        // or 0 to the counter.
        too_long += l.text.rfind("Filename <" + head, 0) == 0;
        examined += l.text.rfind("file " + head, 0) == 0;
    }
    EXPECT_EQ(too_long, 1);
    EXPECT_EQ(examined, 1);
}

} // namespace
