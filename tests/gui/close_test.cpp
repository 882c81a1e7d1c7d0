// Closing the window while a command runs: the window asks whether to wait or to close once
// the command is done. It never blocks on the command, and it goes only after the command
// has ended, so the change is complete when it is gone and the engine is released with it.
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui/dialog_script.h"
#include "gui/gui_fixture.h"
#include "gui/gzum-pzum-run.h"

namespace zumtest {
namespace {

// The window of this process, built without the box's status bar recorder: the test destroys
// it, and nothing of it may be touched afterwards.
GzumApp *open_window() {
    GzumApp *app = gzum_app_get();
    if (!app) return nullptr;
    g_object_unref(app);
    const bool started =
        pump_until([&] { return gzum_app_is_starting_up() == 0 && app->busy == 0; });
    return started ? app : nullptr;
}

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Opens the gate from a thread of its own if the test is still stuck after a while: a window
// that blocks on the command would otherwise wait for ever for a gate only the test opens.
class unstick {
  public:
    explicit unstick(gated_pzum &gate)
        : thread_([this, &gate] {
              std::unique_lock<std::mutex> lock(m_);
              if (!cv_.wait_for(lock, kPatience / 2, [this] { return done_; })) {
                  stuck_ = true;
                  gate.open();
              }
          }) {}
    ~unstick() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    bool stuck() const { return stuck_; }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> stuck_{false};
    std::thread thread_;
};

// How the window is closed.
struct close_case {
    const char *what;
    std::function<void(GzumApp *)> close;
};

void PrintTo(const close_case &c, std::ostream *os) {
    *os << c.what;
}

const std::vector<close_case> kWays = {
    {"menu",
     [](GzumApp *app) {
         GtkWidget *close = find_menu_item(app->menubar, "Close");
         ASSERT_NE(close, nullptr);
         gtk_menu_item_activate(GTK_MENU_ITEM(close));
     }},
    {"ctrl_q",
     [](GzumApp *app) { EXPECT_TRUE(send_key(GTK_WIDGET(app), GDK_KEY_q, GDK_CONTROL_MASK)); }},
    {"window_manager",
     [](GzumApp *app) {
         GdkEvent *ev = gdk_event_new(GDK_DELETE);
         ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(app))));
         ev->any.send_event = TRUE;
         // As the toolkit does for the window manager's close button.
         if (!gtk_widget_event(GTK_WIDGET(app), ev)) gtk_widget_destroy(GTK_WIDGET(app));
         gdk_event_free(ev);
     }},
};

// One window per process: each way of closing is a test of its own.
class GuiClose : public testing::TestWithParam<close_case> {
  protected:
    // Starts an install held at the gate; the process of the held command.
    pid_t start_held_install(GzumApp *app, gated_pzum &gate) {
        view_parts v(app->view_install);
        EXPECT_TRUE(v.toggle("trio"));
        EXPECT_TRUE(v.toggle("gamma-lib"));
        gui_box::press(v.apply);
        EXPECT_EQ(app->busy, 1u);
        EXPECT_TRUE(pump_until([&] { return gate.held() > 0; }));
        return gate.held();
    }
};

TEST_P(GuiClose, CloseWhenDoneLeavesAtOnceAndGoesWhenTheCommandHasEnded) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = open_window();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(zum, nullptr);
    GzumApp *watch = app;
    g_object_add_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));

    gated_pzum gate(box, "install");
    const pid_t held = start_held_install(app, gate);
    ASSERT_GT(held, 0);
    EXPECT_FALSE(box.installed("trio"));
    {
        unstick guard(gate);
        dialog_script script({{"Close GZUM?", respond(2)}});
        GetParam().close(app);
        // Back at once, the command still held: the window did not wait for it.
        EXPECT_FALSE(guard.stuck()) << "closing blocked on the running command";
        EXPECT_TRUE(script.finished()) << script.failure();
        EXPECT_NE(watch, nullptr) << "the window went before the command had ended";
        EXPECT_TRUE(alive(held));
    }
    gate.open();
    EXPECT_TRUE(pump_until([&] { return watch == nullptr; })) << "the window did not close";
    EXPECT_EQ(gzum_app_peek(), nullptr);
    EXPECT_FALSE(alive(held));
    EXPECT_EQ(box.installed_names(),
              (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "gamma-lib", "trio"}));
    EXPECT_EQ(box.content("/usr/lib/gamma.txt"), "g\n");
    // The engine and the catalogue went with the window.
    EXPECT_EQ(zum, nullptr);
    EXPECT_EQ(zuc, nullptr);
    EXPECT_EQ(zuc_cache, nullptr);
    if (watch) g_object_remove_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));
}

TEST_P(GuiClose, WaitKeepsTheWindowAndTheCommandRunsOn) {
    gui_box box;
    box.standard_catalogue();
    GzumApp *app = open_window();
    ASSERT_NE(app, nullptr);
    GzumApp *watch = app;
    g_object_add_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));

    gated_pzum gate(box, "install");
    const pid_t held = start_held_install(app, gate);
    ASSERT_GT(held, 0);
    {
        unstick guard(gate);
        dialog_script script({{"Close GZUM?", respond(1)}});
        GetParam().close(app);
        EXPECT_FALSE(guard.stuck()) << "closing blocked on the running command";
        EXPECT_TRUE(script.finished()) << script.failure();
    }
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(app->busy, 1u);
    gate.open();
    EXPECT_TRUE(pump_until([&] { return app->busy == 0; }));
    pump_pending();
    // Still there, the change done.
    EXPECT_NE(watch, nullptr);
    EXPECT_TRUE(box.installed("trio"));
    if (watch) {
        g_object_remove_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));
        gtk_widget_destroy(GTK_WIDGET(app));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, GuiClose, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<close_case> &info) {
                             return std::string(info.param.what);
                         });

} // namespace
} // namespace zumtest
