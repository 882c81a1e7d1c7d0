// pzum with odd files where its configuration and its backend module belong: a FIFO must
// not hang it, a truncated module must not crash it.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

class PzumOddFiles : public ::testing::Test {
  public:
    std::string module() const { return box.real("/usr/lib/zum/zuc-dirs.so"); }
    void module_fifo() const {
        fs::remove(module());
        ASSERT_EQ(::mkfifo(module().c_str(), 0644), 0);
    }
    // The module cut to a fraction of its size, as an interrupted copy leaves it.
    void module_truncated(double part) const {
        const std::string whole = read_file(ZUC_DIRS_MODULE);
        ASSERT_GT(whole.size(), 4096u);
        fs::remove(module());
        sandbox::write(module(), whole.substr(0, static_cast<std::size_t>(whole.size() * part)));
    }
    pzum_box box;
};

TEST_F(PzumOddFiles, AFifoForTheConfigurationIsRefusedByName) {
    fs::remove(box.conf());
    ASSERT_EQ(::mkfifo(box.conf().c_str(), 0644), 0);
    const run_result r = box.run({"list"});
    EXPECT_NE(r.status, 0) << show(r);
    EXPECT_NE(r.status, -1) << show(r);
    EXPECT_TRUE(contains(r.err, "Failed to open <" + box.conf() + ">: is not a regular file\n"))
        << show(r);
}

TEST_F(PzumOddFiles, AFifoOrATruncatedCopyForTheModuleIsRefusedByName) {
    struct odd_module {
        const char *label;
        std::function<void(const PzumOddFiles &)> make;
        const char *reason;
    };
    const std::vector<odd_module> cases = {
        {"fifo", [](const PzumOddFiles &t) { t.module_fifo(); }, "not a regular file"},
        {"half", [](const PzumOddFiles &t) { t.module_truncated(0.5); }, "truncated: "},
        {"most", [](const PzumOddFiles &t) { t.module_truncated(0.95); }, "truncated: "},
        {"headers only", [](const PzumOddFiles &t) { t.module_truncated(0.02); }, "truncated: "},
    };
    box.build({.name = "tool", .data = {{"/usr/bin/tool", "#tool\n", 0755}}});
    box.index();
    for (const odd_module &c : cases) {
        SCOPED_TRACE(c.label);
        c.make(*this);
        const run_result r = box.run({"install", "tool"});
        // Refused with a message, not killed by a signal.
        EXPECT_NE(r.status, 0) << show(r);
        EXPECT_NE(r.status, -1) << show(r);
        EXPECT_TRUE(contains(r.err, "Failed to load backend " + module() + ": " + c.reason))
            << show(r);
        EXPECT_FALSE(box.installed("tool"));
    }
}

} // namespace
} // namespace zumtest
