// The preferences object against its key file in a scratch configuration directory, and the
// placement of the preferences dialog over a window near the monitor's edge.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/gzum-preferences-dialog.h"
#include "gui/gzum-preferences.h"
#include "support/tmpdir.h"

namespace {

// The test program points XDG_CONFIG_HOME at a scratch directory before the toolkit starts
// (GLib reads it once per process); each test starts without a preferences file there.
std::string config_dir() {
    return g_get_user_config_dir();
}

// The file lies directly in the configuration directory, with no subdirectory of its own, so a
// watch on that directory sees it being replaced.
std::string prefs_file() {
    return config_dir() + "/gzum";
}

// Counts completed writes of the preferences file: the key file is saved to a temporary name
// and renamed over it, so each store is one IN_MOVED_TO (or a close after a direct write).
class write_counter {
  public:
    // Watches the directory and not the file: the file may not exist yet, and a rename puts a new
    // inode in its place, which a watch on the old one would miss. Events are queued from here on,
    // so a test that prepares a file with write_prefs() does so before making the counter.
    write_counter() {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, config_dir().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~write_counter() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    write_counter(const write_counter &) = delete;
    write_counter &operator=(const write_counter &) = delete;

    bool ok() const { return fd_ >= 0; }
    // Drains the events queued since the last call and returns the total since construction, not
    // the difference. After one deferred store and the store at release it gives 1 and then 2.
    int count() {
        // Room for at least one event with the longest file name; read() on an inotify descriptor
        // fails when the next event does not fit.
        std::vector<char> buf(4096 + sizeof(inotify_event) + NAME_MAX + 1);
        for (;;) {
            ssize_t n = read(fd_, buf.data(), buf.size());
            // The descriptor is non-blocking, so an empty queue makes read() return -1 and ends
            // the loop instead of hanging the test.
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                auto *ev = reinterpret_cast<inotify_event *>(buf.data() + off);
                // The name is padded with null bytes up to len, so it is compared as a C string.
                // The temporary name differs from "gzum" and is not counted; an event without a
                // name has len 0.
                if (ev->len > 0 && std::string(ev->name) == "gzum") writes_++;
                // Events vary in size: the next one starts after the fixed header and the padded
                // name.
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return writes_;
    }

  private:
    int fd_ = -1;
    int writes_ = 0;
};

// Runs the main loop until done() holds; a generous guard ends a loop that would otherwise
// hang on a store that never comes (the assertion is on done(), never on the time).
bool run_until(const std::function<bool()> &done) {
    bool gave_up = false;
    // The loop below blocks in each iteration, so the guard also serves to wake it when no other
    // source is ready.
    guint guard = g_timeout_add_seconds(
        20,
        [](gpointer flag) -> gboolean {
            *static_cast<bool *>(flag) = true;
            // Returning this removes the source, which is why the guard is removed by hand further
            // down only when it has not fired; GLib complains about an unknown source id.
            return G_SOURCE_REMOVE;
        },
        &gave_up);
    while (!done() && !gave_up) g_main_context_iteration(nullptr, TRUE);
    if (!gave_up) g_source_remove(guard);
    // Asked once more, so a condition that came true in the same iteration as the guard still
    // counts as success.
    return done();
}

bool get_bool(GzumPreferences *prefs, const char *name) {
    // g_object_get writes a whole gboolean, which is an int, through the pointer; a C++ bool would
    // be too small to receive it.
    gboolean value = FALSE;
    g_object_get(prefs, name, &value, nullptr);
    return value != FALSE;
}

// A switch under the one name that serves both as GObject property and as key in the file, with
// the value expected when the file does not give it.
struct keyed {
    const char *name;
    bool fallback;
};

// The order is part of the test: file_text() takes its values by position and writes the lines in
// this order, and the result is compared with the whole file.
const std::vector<keyed> all_properties = {
    {"show-old-versions", false},
    {"auto-cleanup", false},
    {"auto-update", false},
    {"auto-clear-textview", false},
    {"last-output-view-visibility", true},
    {"refresh-all", true},
    {"check-updates", false},
};

// Builds the complete expected file, so a comparison also catches extra, missing or reordered
// keys. The third value, for example, becomes the line "auto-update=TRUE" or "auto-update=FALSE".
std::string file_text(const std::vector<bool> &values) {
    // The ASSERT macros return void and cannot be used in a function that returns a string, so the
    // mismatch is recorded as a non-fatal failure.
    if (values.size() != all_properties.size()) ADD_FAILURE() << "one value per switch";
    std::string text = "[gzum]\n";
    for (size_t i = 0; i < all_properties.size(); i++)
        text += std::string(all_properties[i].name) + "=" + (values[i] ? "TRUE" : "FALSE") + "\n";
    // Beside the seven switches, the height of the output pane (0: collapsed).
    return text + "output-pane-height=0\n";
}

class PreferencesFile : public testing::Test {
  protected:
    void SetUp() override {
        const char *scratch = std::getenv("XDG_CONFIG_HOME");
        // Compares the directory GLib has cached with the variable as it is now, so a variable set
        // after GLib had read it is noticed too. A fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_TRUE(scratch && config_dir() == scratch)
            << "no scratch configuration directory: the real one would be written";
        std::filesystem::remove(prefs_file());
    }
    void TearDown() override { std::filesystem::remove(prefs_file()); }

    static void write_prefs(const std::string &content) {
        // The temporary stream is flushed and closed at the end of the statement, so the content
        // is on disk before the preferences object is created. That close is itself an event a
        // running write_counter would count.
        std::ofstream(prefs_file(), std::ios::binary) << content;
    }
};

TEST_F(PreferencesFile, DefaultsWithoutFileAndFileWrittenWhenLastReferenceGoes) {
    write_counter writes;
    ASSERT_TRUE(writes.ok());
    GzumPreferences *prefs = gzum_preferences_get();
    for (const keyed &p : all_properties) EXPECT_EQ(get_bool(prefs, p.name), p.fallback) << p.name;
    // Creating the object and reading its defaults must not write anything.
    EXPECT_FALSE(std::filesystem::exists(prefs_file()));

    // This was the sole reference, and the store happens inside the release: the count is checked
    // without running the main loop.
    g_object_unref(prefs);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(zumtest::read_file(prefs_file()),
              file_text({false, false, false, false, true, true, false}));
}

TEST_F(PreferencesFile, FirstChangeCreatesFileWithAllKeysAfterDeferredStore) {
    GzumPreferences *prefs = gzum_preferences_get();
    g_object_set(prefs, "auto-update", TRUE, nullptr);
    EXPECT_FALSE(std::filesystem::exists(prefs_file())) << "the store waits for the main loop";

    // The file was absent until now, so its existence alone shows that the deferred store has run.
    ASSERT_TRUE(run_until([] { return std::filesystem::exists(prefs_file()); }));
    EXPECT_EQ(zumtest::read_file(prefs_file()),
              file_text({false, false, true, false, true, true, false}));
    EXPECT_TRUE(get_bool(prefs, "auto-update"));
    g_object_unref(prefs);
}

struct file_value_case {
    const char *property;
    const char *text;
    bool expected;
};

// Found by GoogleTest through overload lookup, so a failing case is named as "auto-cleanup=no" and
// not as a dump of bytes.
void PrintTo(const file_value_case &c, std::ostream *os) {
    *os << c.property << "=" << c.text;
}

class PreferencesFileValue : public PreferencesFile,
                             public testing::WithParamInterface<file_value_case> {};

// Only the exact text FALSE is false: other spellings of "false" read as TRUE.
TEST_P(PreferencesFileValue, ReadsAsBoolean) {
    const file_value_case &c = GetParam();
    write_prefs(std::string("[gzum]\n") + c.property + "=" + c.text + "\n");
    GzumPreferences *prefs = gzum_preferences_get();
    EXPECT_EQ(get_bool(prefs, c.property), c.expected);
    g_object_unref(prefs);
}

// The properties are picked against their defaults. auto-cleanup falls back to false, so a TRUE
// must come from the text; refresh-all falls back to true, so its FALSE must come from the file as
// well.
INSTANTIATE_TEST_SUITE_P(Values, PreferencesFileValue,
                         testing::Values(file_value_case{"auto-cleanup", "false", true},
                                         file_value_case{"auto-cleanup", "0", true},
                                         file_value_case{"auto-cleanup", "no", true},
                                         file_value_case{"auto-cleanup", "", true},
                                         file_value_case{"auto-cleanup", "FALSE", false},
                                         file_value_case{"refresh-all", "FALSE", false},
                                         file_value_case{"refresh-all", "TRUE", true}));

TEST_F(PreferencesFile, MissingKeyGivesDefaultAndForeignContentIsDroppedAtNextStore) {
    write_prefs("# kept by nobody\n[other]\nx=1\n\n[gzum]\nauto-update=TRUE\nrefresh-all=FALSE\n"
                "colour=blue\n");
    write_counter writes;
    ASSERT_TRUE(writes.ok());
    GzumPreferences *prefs = gzum_preferences_get();
    EXPECT_TRUE(get_bool(prefs, "auto-update"));
    EXPECT_FALSE(get_bool(prefs, "refresh-all"));
    EXPECT_TRUE(get_bool(prefs, "last-output-view-visibility"));
    EXPECT_FALSE(get_bool(prefs, "show-old-versions"));

    g_object_set(prefs, "show-old-versions", TRUE, nullptr);
    // The file exists from the start here, so the wait is for a completed write and not for the
    // file to appear.
    ASSERT_TRUE(run_until([&] { return writes.count() >= 1; }));
    // Two values come from the old file, one from the change and the rest from the defaults. As
    // the whole text is compared, the comment, the group "other" and the key "colour" must be
    // gone.
    EXPECT_EQ(zumtest::read_file(prefs_file()),
              file_text({true, false, true, false, true, false, false}));
    g_object_unref(prefs);
}

TEST_F(PreferencesFile, LoadingAndSettingAnEqualValueStoreNothing) {
    write_prefs("[gzum]\nauto-cleanup=TRUE\n");
    write_counter writes;
    ASSERT_TRUE(writes.ok());
    GzumPreferences *prefs = gzum_preferences_get();
    int notifies = 0;
    // Without a detail the handler sees a notification of any property. The swapped connection
    // passes the counter as first argument, the one parameter the lambda takes.
    g_signal_connect_swapped(prefs, "notify", G_CALLBACK(+[](int *n) { (*n)++; }), &notifies);
    // Both values equal the current ones: TRUE was loaded from the file, FALSE is the default of a
    // key the file lacks.
    g_object_set(prefs, "auto-cleanup", TRUE, "auto-update", FALSE, nullptr);
    EXPECT_EQ(notifies, 0);

    // Only the store of the last reference's release: nothing was pending.
    g_object_unref(prefs);
    EXPECT_EQ(writes.count(), 1);
}

TEST_F(PreferencesFile, TwoTogglesWithinTheDelayStoreOnceWithTheFinalValue) {
    write_counter writes;
    ASSERT_TRUE(writes.ok());
    GzumPreferences *prefs = gzum_preferences_get();
    int notifies = 0;
    g_signal_connect_swapped(prefs, "notify::auto-cleanup", G_CALLBACK(+[](int *n) { (*n)++; }),
                             &notifies);
    g_object_set(prefs, "auto-cleanup", TRUE, nullptr);
    g_object_set(prefs, "auto-cleanup", FALSE, nullptr);
    g_object_set(prefs, "auto-cleanup", TRUE, nullptr);
    // Every set changes the value, from FALSE to TRUE, back to FALSE and to TRUE again, so there
    // are three notifications although one store follows.
    EXPECT_EQ(notifies, 3);

    ASSERT_TRUE(run_until([&] { return writes.count() >= 1; }));
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(zumtest::read_file(prefs_file()),
              file_text({false, true, false, false, true, true, false}));

    // A second pending store would be written by the release as well: one more write only.
    g_object_unref(prefs);
    EXPECT_EQ(writes.count(), 2);
}

TEST_F(PreferencesFile, PendingStoreIsWrittenAtOnceWhenReleased) {
    write_counter writes;
    ASSERT_TRUE(writes.ok());
    GzumPreferences *prefs = gzum_preferences_get();
    g_object_set(prefs, "auto-clear-textview", TRUE, nullptr);
    g_object_unref(prefs);
    // The main loop has not run since the change, so both writes take place within the release.
    EXPECT_EQ(writes.count(), 2) << "the pending store and the final one";
    EXPECT_EQ(zumtest::read_file(prefs_file()),
              file_text({false, false, false, true, true, true, false}));
}

TEST_F(PreferencesFile, SingletonIsSharedAndRecreatedAfterLastReference) {
    GzumPreferences *first = gzum_preferences_get();
    GzumPreferences *second = gzum_preferences_get();
    EXPECT_EQ(first, second);
    GzumPreferences *watch = first;
    // GObject sets the variable to null when the object goes. It is a separate variable so that
    // first and second keep their values for the calls below.
    g_object_add_weak_pointer(G_OBJECT(watch), reinterpret_cast<gpointer *>(&watch));

    g_object_set(first, "last-output-view-visibility", FALSE, nullptr);
    EXPECT_FALSE(get_bool(second, "last-output-view-visibility"));
    g_object_unref(second);
    EXPECT_NE(watch, nullptr);
    g_object_unref(first);
    EXPECT_EQ(watch, nullptr);

    // The new object is loaded from what the old one stored.
    GzumPreferences *fresh = gzum_preferences_get();
    EXPECT_FALSE(get_bool(fresh, "last-output-view-visibility"));
    // The count of one shows that the getter hands out the sole reference and that nothing else
    // keeps the singleton alive.
    EXPECT_EQ(G_OBJECT(fresh)->ref_count, 1u);
    g_object_unref(fresh);
}

TEST_F(PreferencesFile, StringTransformsForLoadingAreRegistered) {
    // Taking a reference on the class is enough to run its initialisation; no object is made and
    // so no file is written.
    g_type_class_unref(g_type_class_ref(GZUM_TYPE_PREFERENCES));
    g_auto(GValue) text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);

    g_value_set_string(&text, "2.5");
    g_auto(GValue) number = G_VALUE_INIT;
    g_value_init(&number, G_TYPE_DOUBLE);
    // GLib itself has no transform from string to number, and g_value_transform returns FALSE
    // where none is registered.
    ASSERT_TRUE(g_value_transform(&text, &number));
    EXPECT_DOUBLE_EQ(g_value_get_double(&number), 2.5);

    g_value_set_string(&text, "42");
    g_auto(GValue) count = G_VALUE_INIT;
    g_value_init(&count, G_TYPE_UINT);
    ASSERT_TRUE(g_value_transform(&text, &count));
    EXPECT_EQ(g_value_get_uint(&count), 42u);

    // The same rule as for the file: the text is not exactly FALSE, so it gives TRUE.
    g_value_set_string(&text, "False");
    g_auto(GValue) flag = G_VALUE_INIT;
    g_value_init(&flag, G_TYPE_BOOLEAN);
    ASSERT_TRUE(g_value_transform(&text, &flag));
    EXPECT_TRUE(g_value_get_boolean(&flag));
}

using PreferencesDialog = PreferencesFile;

bool have_display() {
    return gdk_display_get_default() != nullptr;
}

// A parent near the right edge: the centred dialog would leave the monitor, so its right
// edge is put on the monitor's; vertically it stays centred over the parent.
TEST_F(PreferencesDialog, NearRightEdgeIsPulledBackOntoTheMonitor) {
    if (!have_display()) GTEST_SKIP() << "no display";
    GdkMonitor *monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    ASSERT_NE(monitor, nullptr);
    GdkRectangle geo;
    gdk_monitor_get_geometry(monitor, &geo);

    GtkWidget *parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(parent), 400, 400);
    // On a monitor 1920 wide at x 0, the parent starts at 1770 and its centre is at 1970, already
    // past the edge. A dialog 300 wide, centred, would span 1820 to 2120; pulled back it starts at
    // 1620.
    const int px = geo.x + geo.width - 150, py = geo.y + 40;
    gtk_window_move(GTK_WINDOW(parent), px, py);

    GtkWidget *dialog = gzum_preferences_dialog_new(GTK_WINDOW(parent));
    int dw = 0, dh = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(dialog), &dw, &dh);
    gtk_window_get_position(GTK_WINDOW(dialog), &x, &y);
    ASSERT_GT(dw, 150) << "the dialog must be wide enough to leave the monitor";
    // A dialog lower than the parent makes the vertical offset positive: with a height of 200 it
    // sits 100 below the parent's top.
    ASSERT_LT(dh, 400);
    EXPECT_EQ(x + dw, geo.x + geo.width);
    EXPECT_EQ(y, py + (400 - dh) / 2);

    gtk_widget_destroy(dialog);
    gtk_widget_destroy(parent);
}

TEST_F(PreferencesDialog, ChecksFollowAndChangeThePreferences) {
    if (!have_display()) GTEST_SKIP() << "no display";
    write_prefs("[gzum]\nrefresh-all=FALSE\n");
    // Held beside the dialog, so the test changes and reads the same shared object the dialog
    // works on.
    GzumPreferences *prefs = gzum_preferences_get();
    GtkWidget *dialog = gzum_preferences_dialog_new(nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "GZUM Preferences");
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(dialog)));

    // Find the check buttons by their labels.
    std::vector<GtkWidget *> checks;
    // A std::function, because a lambda held in an auto variable cannot call itself by name.
    std::function<void(GtkWidget *)> walk = [&](GtkWidget *w) {
        if (GTK_IS_CHECK_BUTTON(w)) checks.push_back(w);
        if (GTK_IS_CONTAINER(w)) {
            GList *children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *l = children; l; l = l->next) walk(GTK_WIDGET(l->data));
            // The list belongs to the caller, the widgets in it do not.
            g_list_free(children);
        }
    };
    walk(dialog);
    auto by_label = [&](const char *label) -> GtkToggleButton * {
        for (GtkWidget *w : checks)
            if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label) == 0)
                return GTK_TOGGLE_BUTTON(w);
        return nullptr;
    };
    ASSERT_EQ(checks.size(), 4u);
    GtkToggleButton *refresh = by_label("Refresh reloads all tabs");
    GtkToggleButton *history = by_label("Disable history");
    ASSERT_NE(refresh, nullptr);
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(gtk_toggle_button_get_active(refresh));
    g_autofree char *tooltip = gtk_widget_get_tooltip_text(GTK_WIDGET(history));
    EXPECT_STREQ(tooltip, "Clear the output view for each action");

    // Both directions are tried: a click on the check must reach the property, then a change of
    // the property must reach the other check.
    gtk_toggle_button_set_active(history, TRUE);
    EXPECT_TRUE(get_bool(prefs, "auto-clear-textview"));
    g_object_set(prefs, "refresh-all", TRUE, nullptr);
    EXPECT_TRUE(gtk_toggle_button_get_active(refresh));

    gtk_widget_destroy(dialog);
    // Dropped within the test so that the store at release comes before TearDown removes the file.
    g_object_unref(prefs);
}

} // namespace
