// The yes-or-no settings of zum.conf that the engine handle reads: every usual spelling
// counts, and a value of a setting that turns a check off, when it is neither yes nor no,
// stops the opening with the file and line that hold it.
#include <gtest/gtest.h>

#include "engine/zum.h"
#include "support/tmpdir.h"

namespace {

constexpr const char *kBase = "arch_name=x86_64\ndist_name=d\ndist_vers=1\n";

struct opened {
    zum_handle *h = nullptr;
    std::string err;
    ~opened() { zum_close(h); }
};

void open_with(const zumtest::TmpDir &tmp, const std::string &conf, opened &o) {
    const std::string path = tmp.write("zum.conf", conf);
    testing::internal::CaptureStderr();
    o.h = zum_open(tmp.file("inventory").c_str(), path.c_str());
    o.err = testing::internal::GetCapturedStderr();
}

TEST(ConfFlags, EveryUsualSpellingOfYesAndNoIsTaken) {
    struct row {
        const char *value;
        int on;
    };
    const row rows[] = {{"yes", 1}, {"True", 1},  {"ON", 1},  {"1", 1},
                        {"No", 0},  {"false", 0}, {"off", 0}, {"0", 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.value);
        zumtest::TmpDir tmp;
        opened o;
        open_with(tmp,
                  std::string(kBase) + "require_sha256=" + r.value + "\nunsafe_io=" + r.value +
                      "\nzuc_require_signed_index=" + r.value + "\n",
                  o);
        ASSERT_NE(o.h, nullptr) << o.err;
        EXPECT_EQ(o.h->require_sha256, r.on);
        EXPECT_EQ(o.h->unsafe_io, r.on);
    }
}

TEST(ConfFlags, ASecuritySettingThatIsNeitherStopsWithItsPlace) {
    struct row {
        const char *label;
        std::string conf; // of zum.conf; "@" stands for the included file's path
        std::string more; // the included file
        bool main_file;   // whether the message names zum.conf (else the included file)
        unsigned line;
        std::string key, value;
    };
    const std::vector<row> rows = {
        {"require_sha256", std::string(kBase) + "require_sha256=maybe\n", "", true, 4,
         "require_sha256", "maybe"},
        {"the last setting counts", std::string(kBase) + "require_sha256=yes\nrequire_sha256=y\n",
         "", true, 5, "require_sha256", "y"},
        {"in an included file", std::string(kBase) + "include @\n",
         "#\nzuc_require_signed_index=enabled\n", false, 2, "zuc_require_signed_index", "enabled"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        zumtest::TmpDir tmp;
        const std::string more = tmp.write("more.conf", r.more.empty() ? "#\n" : r.more);
        std::string conf = r.conf;
        if (const std::size_t at = conf.find('@'); at != std::string::npos)
            conf.replace(at, 1, more);
        opened o;
        open_with(tmp, conf, o);
        EXPECT_EQ(o.h, nullptr);
        const std::string file = r.main_file ? tmp.file("zum.conf") : more;
        EXPECT_NE(o.err.find(file + " line " + std::to_string(r.line) + ": " + r.key +
                             " must be yes or no, not \"" + r.value + "\"\n"),
                  std::string::npos)
            << o.err;
    }
}

TEST(ConfFlags, AnyOtherValueOfUnsafeIoKeepsTheFlushes) {
    zumtest::TmpDir tmp;
    opened o;
    open_with(tmp, std::string(kBase) + "unsafe_io=sometimes\nrequire_sha256=no\n", o);
    ASSERT_NE(o.h, nullptr) << o.err;
    EXPECT_EQ(o.h->unsafe_io, 0);
    EXPECT_EQ(o.h->require_sha256, 0);
}

} // namespace
