/* The privileged command run from the window: started through the shell with its output on
 * a pipe, read by a main-loop watch that never blocks, copied into the output pane (status
 * lines also into the status bar and the progress bar), and the views reloaded when it ends. */
#include <sys/wait.h>

#include <glib/gi18n.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.h"
#include "engine/zuk_info.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "gui/gzum-app-lists.h"
#include "gui/gzum-app-private.h"
#include "gui/gzum-catalogue-link.h"
#include "gui/gzum-change.h"
#include "gui/gzum-close.h"
#include "gui/gzum-cmdline.h"
#include "gui/gzum-command-outcome.h"
#include "gui/gzum-output.h"
#include "gui/gzum-package-view.h"
#include "gui/gzum-plan-dialog.h"
#include "gui/gzum-pzum-run.h"
#include "gui/gzum-shell.h"

namespace {

// Lines handled per wake-up: a child that writes faster than the pane fills must not hold
// the main loop; the watch fires again at once while output is waiting.
constexpr int kLinesPerWakeup = 256;
// Marks a status line. show_line tests for it, and progress_line cuts off its length.
constexpr std::string_view kStatusPrefix = "pzum:";

// Reads as off when there is no preferences object. The local is a gboolean because g_object_get
// writes a full int through the pointer, more than a bool holds.
bool pref(GzumApp *app, const char *name) {
    gboolean on = FALSE;
    if (app->prefs) g_object_get(app->prefs, name, &on, nullptr);
    return on;
}

const char *action_word(unsigned action) {
    switch (action) {
    case PZUM_ACTION_INSTALL:
        return " install";
    case PZUM_ACTION_UPGRADE:
        return " upgrade";
    case PZUM_ACTION_CLEANUP:
        return " cleanup";
    case PZUM_ACTION_REFRESH:
        return " refresh";
    case PZUM_ACTION_REMOVE:
        return " remove";
    case PZUM_ACTION_AUTOREMOVE:
        return " autoremove";
    case PZUM_ACTION_UNDO:
        return " undo";
    case PZUM_ACTION_HOLD:
        return " hold";
    case PZUM_ACTION_UNHOLD:
        return " unhold";
    default:
        return "";
    }
}

// With old versions listed, a single package to install is the version the user picked, not
// whatever is newest: its version and variant go on the command line.
std::string build_command(unsigned action, GList *names, bool pin_version) {
    gz::command_line line(SIZE_MAX);
    line.literal(gz::program_word());
    line.literal(action_word(action));
    const bool single = names && !names->next;
    bool first = true;
    for (GList *l = names; l; l = l->next) {
        const auto *zui = static_cast<const zuk_info *>(l->data);
        if (!zui || !zui->name) continue;
        if (single && pin_version && action == PZUM_ACTION_INSTALL)
            line.version_option(zui->version, zui->variant, SIZE_MAX);
        // A catalogue name such as "--yes" stays a name.
        if (first) line.literal(" " + std::string(gz::kEndOfOptions));
        first = false;
        line.literal(" ");
        line.quoted(zui->name);
    }
    line.literal(" 2>&1");
    return line.text();
}

// Splits at spaces and tabs. The results are views into s, so the caller's text must outlive them.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        // Trailing blanks leave j equal to i; the test keeps an empty word from being counted.
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Takes 1 to 9 digits and no sign. The largest, 999999999, fits a 32-bit unsigned long, so the sum
// cannot overflow. After a FALSE result, out may hold a partial number.
bool parse_count(std::string_view s, unsigned long &out) {
    if (s.empty() || s.size() > 9) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned long>(c - '0');
    }
    return true;
}

// "<step> <name> N/M" with 0 <= N <= M and M > 0: the fraction done.
bool step_fraction(std::string_view rest, double &fraction) {
    // For "pzum: installing foo 3/12" the rest splits into three words, and the last gives 3 / 12
    // = 0.25. A name containing a blank makes four words and is refused.
    const auto w = words(rest);
    if (w.size() != 3) return false;
    const std::string_view count = w[2];
    const std::size_t slash = count.find('/');
    if (slash == std::string_view::npos) return false;
    unsigned long n = 0, m = 0;
    if (!parse_count(count.substr(0, slash), n) || !parse_count(count.substr(slash + 1), m))
        return false;
    // Rules out division by zero and fractions above 1.0.
    if (m == 0 || n > m) return false;
    fraction = static_cast<double>(n) / static_cast<double>(m);
    return true;
}

// Null when the window has no progress bar; the callers then skip their work, so a command runs
// just the same without one.
GtkProgressBar *progress_of(GzumApp *app) {
    return app->progress && GTK_IS_PROGRESS_BAR(app->progress) ? GTK_PROGRESS_BAR(app->progress)
                                                               : nullptr;
}

void progress_start(GzumApp *app) {
    GtkProgressBar *bar = progress_of(app);
    if (!bar) return;
    gtk_progress_bar_set_fraction(bar, 0.0);
    // With no text set but text shown, GTK displays the fraction as a percentage.
    gtk_progress_bar_set_text(bar, nullptr);
    gtk_progress_bar_set_show_text(bar, TRUE);
    gtk_widget_show(app->progress);
}

// status must start with the prefix, since substr throws on a shorter string. show_line ensures
// this by testing first and removing only a final newline.
void progress_line(GzumApp *app, const std::string &status) {
    GtkProgressBar *bar = progress_of(app);
    if (!bar) return;
    double fraction = 0.0;
    if (step_fraction(std::string_view(status).substr(kStatusPrefix.size()), fraction)) {
        gtk_progress_bar_set_fraction(bar, fraction);
        gtk_progress_bar_set_text(bar, status.c_str());
    } else {
        // A status line without a usable count still shows activity; the next one with a count
        // returns the bar to a measured fraction.
        gtk_progress_bar_pulse(bar);
    }
}

void progress_stop(GzumApp *app) {
    if (GtkProgressBar *bar = progress_of(app)) gtk_widget_hide(GTK_WIDGET(bar));
}

void show_line(GzumApp *app, const char *line) {
    const std::string valid = gz::valid_utf8(line);
    if (std::string_view(valid).starts_with(kStatusPrefix)) {
        std::string status = valid;
        if (!status.empty() && status.back() == '\n') status.pop_back();
        gzum_app_status(app, status.c_str());
        progress_line(app, status);
    }
    gz::output_append(app, valid.c_str());
    gz::outcome_line(valid);
}

// The views are reloaded whatever the command's outcome, but a failure is not kept quiet.
void report_status(GzumApp *app, int status) {
    gchar *note = nullptr;
    if (status == -1)
        note = g_strdup_printf(_("Failed to wait for pzum: %s\n"), std::strerror(errno));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        note = g_strdup_printf(_("pzum failed with exit status %d\n"), WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        note = g_strdup_printf(_("pzum was ended by signal %d\n"), WTERMSIG(status));
    gz::outcome_status(status, note);
    if (!note) return;
    gz::output_append(app, note);
    g_free(note);
}

// Only forgets the watch id and does not remove the source: both callers run inside the watch and
// end it by returning FALSE. The source holds its own channel reference, so dropping ours here is
// harmless to the running callback.
void stop_watching(GzumApp *app) {
    app->watch = 0;
    g_clear_pointer(&app->channel, g_io_channel_unref);
}

// The last steps of every command: the window is free again (or closes, when the user
// asked it to once the command was done), then maybe the cleanup.
void command_done(GzumApp *app, bool then_cleanup = true) {
    app->busy = 0;
    gzum_change_update_actions(app);
    // A failure is said as one: "Views reloaded." is the word for a command that worked.
    const bool failed = gz::outcome_report(app, app->action);
    if (!failed) gzum_app_status(app, _("Views reloaded."));
    if (gzum_close_command_done(app, failed)) return;
    if (then_cleanup && pref(app, "auto-cleanup") && app->action != PZUM_ACTION_CLEANUP &&
        gzum_change_allowed())
        gzum_app_cleanup();
}

// "Update at startup": once the first refresh has loaded the views, the updates it found are
// offered like any change the window makes on its own, and run only when confirmed.
void offer_startup_updates() {
    GList *list = gzum_app_packages_update();
    if (list) gzum_change_start(PZUM_ACTION_UPGRADE, list, GZUM_CHANGE_UNASKED);
    g_list_free_full(list, [](gpointer zui) { zuk_info_free(static_cast<zuk_info *>(zui)); });
}

// After a refresh the catalogue has been read again (or could not be): the views follow.
void refresh_relinked(gboolean connected, gpointer data) {
    auto *app = static_cast<GzumApp *>(data);
    if (!connected) {
        // The session logs a failed connection; the pane says so too.
        gz::output_append(app, _("Failed to connect to catalogue\n"));
        gz::outcome_line(_("Failed to connect to catalogue\n"));
        gz::outcome_status(-1, nullptr);
        app->busy = 0;
        gzum_change_update_actions(app);
        gz::outcome_report(app, app->action);
        gzum_close_command_done(app, true);
        return;
    }
    const bool first = app->starting_up != 0;
    if (pref(app, "refresh-all") || app->starting_up) {
        gzum_app_status(app, _("Reloading all views..."));
        app->starting_up = 0;
        gzum_app_refresh_views(app);
    } else {
        gzum_app_status(app, _("Reloading update view..."));
        if (app->view_updates) gzum_package_view_refresh(app->view_updates);
    }
    const bool offer = first && pref(app, "auto-update") && gzum_change_allowed();
    command_done(app, !offer);
    if (offer && gzum_app_peek() == app && !app->busy) offer_startup_updates();
}

// Returns FALSE for the watch: the command has ended.
gboolean command_ended(GzumApp *app) {
    stop_watching(app);
    const int status = app->pipe ? pclose(app->pipe) : 0;
    app->pipe = nullptr;
    report_status(app, status);
    progress_stop(app);

    switch (app->action) {
    case PZUM_ACTION_INSTALL:
    case PZUM_ACTION_UPGRADE:
    case PZUM_ACTION_REMOVE:
    case PZUM_ACTION_AUTOREMOVE:
    case PZUM_ACTION_UNDO:
    case PZUM_ACTION_HOLD:
    case PZUM_ACTION_UNHOLD:
        gzum_app_status(app, _("Reloading all views..."));
        gzum_app_refresh_views(app);
        break;
    case PZUM_ACTION_REFRESH:
        // Reading 50,000 records takes a while: on a thread, the window still busy meanwhile.
        if (!gzum_catalogue_relink(refresh_relinked, app))
            refresh_relinked(zum_session_reconnect(shell_session()) == ZUM_SESSION_OK, app);
        return FALSE;
    default:
        break;
    }
    command_done(app);
    return FALSE;
}

void cannot_start(GzumApp *app, const std::string &cmd, int err) {
    std::fprintf(stderr, "error calling %s: %s\n", cmd.c_str(), std::strerror(err));
    gchar *msg = g_strdup_printf(_("Failed to start %s: %s"), gzum_pzum_path(), std::strerror(err));
    gzum_app_status(app, msg);
    gz::output_append(app, msg);
    gz::output_append(app, "\n");
    gz::outcome_cannot_start(app, msg);
    g_free(msg);
}

} // namespace

namespace {

int execute(unsigned action, GList *names, bool unasked, const char *intro) {
    zlog(LOG_LVL_DEBUG, "pzum_execute: Starting");
    GzumApp *app = gzum_app_peek();
    if (!app) {
        zlog(LOG_LVL_ERROR, "pzum_execute: No main window");
        return -1;
    }
    if (app->busy) {
        std::fputs("Operation in progress\n", stderr);
        return -1;
    }
    if (pref(app, "auto-clear-textview")) gz::output_clear(app);

    std::string cmd;
    // Building the line can only run out of memory.
    if (!zu::c_boundary(false, [&] {
            cmd = build_command(action, names, pref(app, "show-old-versions"));
            return true;
        })) {
        cannot_start(app, gzum_pzum_path(), ENOMEM);
        return -1;
    }
    if (unasked && !gz::plan_first(action)) return -1;
    if (gz::plan_first(action)) {
        // No other request starts while the plan is read and shown.
        app->busy = 1;
        gzum_change_update_actions(app);
        const gboolean go = gzum_plan_approved(GTK_WINDOW(app), cmd, unasked, intro);
        app->busy = 0;
        gzum_change_update_actions(app);
        if (!go) {
            // Asked to close while the plan was open: nothing runs, so it closes now.
            gzum_close_command_done(app, FALSE);
            return -1;
        }
    }
    std::printf("calling %s\n", cmd.c_str());
    std::fflush(stdout);

    errno = 0;
    FILE *out = popen(cmd.c_str(), "re");
    if (!out) {
        cannot_start(app, cmd, errno ? errno : ENOMEM);
        return -1;
    }
    app->pipe = out;
    app->action = action;
    app->busy = 1;
    gz::outcome_begin(app);
    gzum_change_update_actions(app);

    GIOChannel *channel = g_io_channel_unix_new(fileno(out));
    // Raw bytes: the child's output need not be UTF-8, and each line is made valid when shown.
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    app->channel = channel;
    app->watch =
        g_io_add_watch_full(channel, G_PRIORITY_HIGH,
                            static_cast<GIOCondition>(G_IO_IN | G_IO_OUT | G_IO_ERR | G_IO_HUP),
                            gzum_app_output_update, app, nullptr);
    progress_start(app);
    return -1;
}

} // namespace

int pzum_execute(unsigned action, GList *names) {
    return execute(action, names, false, nullptr);
}

int pzum_execute_unasked(unsigned action, GList *names, const char *intro) {
    return execute(action, names, true, intro);
}

gboolean gzum_app_output_update(GIOChannel *channel, GIOCondition condition, gpointer window) {
    (void)condition;
    zlog(LOG_LVL_DEBUG, "gzum_app_output_update: Starting");
    GzumApp *app = GZUM_IS_APP(window) ? GZUM_APP(window) : nullptr;
    if (!app) return FALSE;
    if (!app->pipe) {
        // The stream was closed under the watch (the window is going away).
        stop_watching(app);
        return FALSE;
    }
    for (int n = 0; n < kLinesPerWakeup; ++n) {
        gchar *line = nullptr;
        GError *error = nullptr;
        const GIOStatus st = g_io_channel_read_line(channel, &line, nullptr, nullptr, &error);
        if (error) {
            zlog(LOG_LVL_DEBUG, "gzum_app_output_update: %s", error->message);
            g_error_free(error);
        }
        // No complete line yet: the channel keeps any partial text, and the watch stays for the
        // rest.
        if (st == G_IO_STATUS_AGAIN) {
            g_free(line);
            return TRUE;
        }
        const bool empty = !line || !*line;
        if (!empty) show_line(app, line);
        g_free(line);
        // Text that comes with a final status is shown first; the command ends only on a read that
        // brings none, be it end of file or an error. A blank output line still holds its newline,
        // so it does not count as empty.
        if (st != G_IO_STATUS_NORMAL && empty) return command_ended(app);
    }
    return TRUE;
}

void gzum_app_relink_catalogue(void) {
    GzumApp *app = gzum_app_peek();
    if (!app || app->busy) return;
    app->action = PZUM_ACTION_REFRESH;
    app->busy = 1;
    gz::outcome_begin(app);
    gzum_change_update_actions(app);
    if (!gzum_catalogue_relink(refresh_relinked, app))
        refresh_relinked(zum_session_reconnect(shell_session()) == ZUM_SESSION_OK, app);
}

// Without a main window the answer is 0, the same as after start-up.
uint32_t gzum_app_is_starting_up(void) {
    GzumApp *app = gzum_app_peek();
    return app ? app->starting_up : 0;
}
