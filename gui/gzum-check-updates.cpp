/* The update check for the daily timer and the autostart entry: it reads the cache the
 * window reads and plans the same updates as the Updates view, but runs no privileged
 * command, so it never refreshes the catalogue itself. */
#include "gui/gzum-check-updates.h"

#include <gio/gio.h>
#include <glib/gi18n.h>

#include <cstdio>

#include "engine/inventory.h"
#include "engine/session.h"
#include "gui/gzum-app-lists.h"
#include "gui/gzum-preferences.h"

namespace {

gboolean check_wanted() {
    gboolean on = FALSE;
    if (GzumPreferences *prefs = gzum_preferences_get()) {
        g_object_get(prefs, "check-updates", &on, nullptr);
        g_object_unref(prefs);
    }
    return on;
}

// -1 when the engine cannot be opened.
int count_updates() {
    const zum_session_options opts = {.with_backend = 1, .tell_backend = ZUM_SESSION_QUIET};
    zum_session *session = nullptr;
    if (zum_session_open(&opts, &session) != ZUM_SESSION_OK) return -1;
    if (zum_session_connect(session, 1) != ZUM_SESSION_OK) {
        zum_session_close(session);
        return -1;
    }
    GList *list = gzum_app_packages_update();
    const int count = static_cast<int>(g_list_length(list));
    g_list_free_full(list, [](gpointer p) { zuk_info_free(static_cast<zuk_info *>(p)); });
    zum_session_close(session);
    return count;
}

// Without a session bus nobody would see the notification: the line says it instead.
void tell(const char *text) {
    // Not unique: a window already running keeps its name and its own notifications.
    GApplication *application = g_application_new(GZUM_APP_ID, G_APPLICATION_NON_UNIQUE);
    if (g_application_register(application, nullptr, nullptr) &&
        g_application_get_dbus_connection(application)) {
        GNotification *notification = g_notification_new(_("Software updates"));
        g_notification_set_body(notification, text);
        g_application_send_notification(application, "updates", notification);
        g_object_unref(notification);
        if (GDBusConnection *bus = g_application_get_dbus_connection(application))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    } else {
        std::printf("%s\n", text);
    }
    g_object_unref(application);
}

} // namespace

gboolean gzum_check_updates_wanted(int argc, char **argv) {
    return argc == 2 && g_strcmp0(argv[1], "--check-updates") == 0;
}

int gzum_check_updates_run(void) {
    if (!check_wanted()) return 0;
    const int count = count_updates();
    if (count < 0) return 1;
    if (count == 0) return 0;
    g_autofree char *text = g_strdup_printf(
        ngettext("%d update is available", "%d updates are available", count), count);
    tell(text);
    return 0;
}
