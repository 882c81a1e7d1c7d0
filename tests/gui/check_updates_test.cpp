// gzum --check-updates, the program itself started as a child without a display or a session
// bus: it honours the preference, reads the catalogue cache without running pzum, and says
// how many updates are on offer in one line when no notification can be sent.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

#ifdef GZUM_EXE

struct check_case {
    const char *what;
    const char *preferences; // the key file's text; nullptr: no file at all
    bool update_on_offer;
    std::string said; // the whole standard output
};

void PrintTo(const check_case &c, std::ostream *os) {
    *os << c.what;
}

class GuiCheckUpdates : public testing::TestWithParam<check_case> {};

TEST_P(GuiCheckUpdates, TellsOnlyWhenOnAndSomethingIsOnOffer) {
    const check_case &c = GetParam();
    gui_box box;
    box.build({.name = "alpha", .data = {{"/usr/bin/alpha", "#alpha 1.0\n", 0755}}});
    box.build({.name = "beta", .data = {{"/usr/bin/beta", "#beta\n", 0755}}});
    box.index();
    const run_result installed = box.run({"install", "alpha", "beta"});
    ASSERT_EQ(installed.status, 0) << show(installed);
    if (c.update_on_offer) {
        box.build({.name = "alpha",
                   .version = "1.1",
                   .data = {{"/usr/bin/alpha", "#alpha 1.1\n", 0755}}});
        box.index();
    }

    const std::string config = box.tmp().file("config");
    fs::create_directories(config);
    if (c.preferences) gui_box::write(config + "/gzum", c.preferences);
    // A pzum that leaves a mark: the check must not run it.
    const std::string mark = box.tmp().file("pzum-ran");
    const std::string pzum = box.tmp().file("pzum-marking");
    gui_box::write(pzum, "#!/bin/sh\ntouch " + mark + "\nexec " + PZUM_EXE + " \"$@\"\n");
    ::chmod(pzum.c_str(), 0755);

    const child_result r =
        run_child({GZUM_EXE, "--check-updates"},
                  {"ZUM_SYSROOT=" + box.root(), "GZUM_PZUM=" + pzum, "GZUM_LOGLEVEL", "DISPLAY",
                   "WAYLAND_DISPLAY", "XDG_CONFIG_HOME=" + config,
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + box.tmp().file("no-bus")});
    EXPECT_EQ(r.status, 0) << c.what << "\n" << show(r);
    EXPECT_EQ(r.out, c.said) << c.what << "\n" << show(r);
    EXPECT_FALSE(fs::exists(mark)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiCheckUpdates,
    testing::Values(check_case{"no preferences yet", nullptr, true, ""},
                    check_case{"switched off", "[gzum]\ncheck-updates=FALSE\n", true, ""},
                    check_case{"on with an update", "[gzum]\ncheck-updates=TRUE\n", true,
                               "1 update is available\n"},
                    check_case{"on with nothing to update", "[gzum]\ncheck-updates=TRUE\n", false,
                               ""}),
    [](const testing::TestParamInfo<check_case> &info) {
        std::string name = info.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

#endif

} // namespace
} // namespace zumtest
