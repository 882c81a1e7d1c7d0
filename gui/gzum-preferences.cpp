/* The preferences object: seven boolean properties kept in value slots, loaded from the user's
 * key file when created and written back by a deferred store shortly after a change. */
#include "gui/gzum-preferences.h"

#include <glib/gi18n.h>

#include <cstdlib>

namespace {

// Keeps the settings in one GValue slot per property and mirrors them in a key file. The ids below
// index both the parameter specs and the slots, and the loops over them start at 1, so a new
// property needs an id before N_PROPS and a spec in class_init. Creating the object runs load
// through constructed; later a changed value goes through set_property, which notifies and starts
// a timer whose callback calls store. Dispose and finalize store too, so a change still waiting
// for the timer is not lost with the last reference.
enum {
    PROP_0,
    PROP_SHOW_OLD_VERSIONS,
    PROP_AUTO_CLEANUP,
    PROP_AUTO_UPDATE,
    PROP_AUTO_CLEAR_TEXTVIEW,
    PROP_LAST_OUTPUT_VIEW_VISIBILITY,
    PROP_REFRESH_ALL,
    PROP_CHECK_UPDATES,
    PROP_OUTPUT_PANE_HEIGHT,
    N_PROPS
};

// Each key in this group is a property's own name, so renaming a property leaves its saved value
// unread and the default in force.
constexpr const char *GROUP = "gzum";
// In GLib a larger number is a lower priority: 300 comes after default sources at 0 and default
// idle work at 200, so these go ahead of the file write.
constexpr guint STORE_PRIORITY = 300;
constexpr guint STORE_DELAY_MS = 1000;

GParamSpec *properties[N_PROPS];

/* Only one object exists at a time; the weak pointer lets it go with its last reference. */
GzumPreferences *singleton;

} // namespace

struct _GzumPreferences {
    GObject parent_instance;

    GValue values[N_PROPS]; /* slot 0 unused; an unset slot reads as the default */
    guint store_source;
    guint loading : 1;
};

G_DEFINE_FINAL_TYPE(GzumPreferences, gzum_preferences, G_TYPE_OBJECT)

namespace {

// Only the exact text "FALSE" is false, which is what GLib makes of a false boolean in store;
// other text, and a null string, give TRUE.
void transform_string_to_boolean(const GValue *src, GValue *dest) {
    const char *text = g_value_get_string(src);
    g_value_set_boolean(dest, g_strcmp0(text, "FALSE") != 0);
}

void transform_string_to_double(const GValue *src, GValue *dest) {
    const char *text = g_value_get_string(src);
    if (!text) text = "";
    char *end = nullptr;
    // With a decimal comma in force, "0.5" is read as 0 and end points at the point, so the second
    // read gives 0.5.
    double value = std::strtod(text, &end);
    /* A locale with a decimal comma stops at the point: read the text the C way instead. */
    if (end && *end != '\0') value = g_ascii_strtod(text, nullptr);
    g_value_set_double(dest, value);
}

void transform_string_to_uint(const GValue *src, GValue *dest) {
    const char *text = g_value_get_string(src);
    if (!text) text = "";
    g_value_set_uint(dest, static_cast<guint>(std::strtoul(text, nullptr, 10)));
}

void register_transform(GType dest, GValueTransform func) {
    if (!g_value_type_transformable(G_TYPE_STRING, dest))
        g_value_register_transform_func(G_TYPE_STRING, dest, func);
}

// Starts from an empty key file and writes out every property, the unset ones with their defaults,
// so the result holds exactly the present set of properties.
void store(GzumPreferences *self) {
    g_autoptr(GKeyFile) keyfile = g_key_file_new();
    for (guint id = 1; id < N_PROPS; id++) {
        GParamSpec *pspec = properties[id];
        g_auto(GValue) value = G_VALUE_INIT;
        g_value_init(&value, pspec->value_type);
        if (G_IS_VALUE(&self->values[id]))
            g_value_copy(&self->values[id], &value);
        else
            g_param_value_set_default(pspec, &value);

        g_auto(GValue) text = G_VALUE_INIT;
        g_value_init(&text, G_TYPE_STRING);
        if (!g_value_transform(&value, &text))
            g_error("Unable to store property \"%s\"", pspec->name);
        g_key_file_set_string(keyfile, GROUP, pspec->name, g_value_get_string(&text));
    }

    g_autofree char *path = gzum_preferences_path();
    /* Saving fails silently on a fresh account without a configuration directory. */
    g_mkdir_with_parents(g_get_user_config_dir(), 0700);
    g_key_file_save_to_file(keyfile, path, nullptr);
}

gboolean store_timeout(gpointer data) {
    auto *self = static_cast<GzumPreferences *>(data);
    // Continuing keeps the timer, so a store that falls into a load is tried again 1000 ms later.
    if (self->loading) return G_SOURCE_CONTINUE;
    store(self);
    return G_SOURCE_REMOVE;
}

// Runs however the source ends, by firing or by removal, so set_property can take a nonzero
// store_source as a timer still pending.
void store_source_destroyed(gpointer data) {
    static_cast<GzumPreferences *>(data)->store_source = 0;
}

void load(GzumPreferences *self) {
    g_autofree char *path = gzum_preferences_path();
    g_autoptr(GKeyFile) keyfile = g_key_file_new();
    if (!g_key_file_load_from_file(keyfile, path, G_KEY_FILE_NONE, nullptr)) return;

    GObject *object = G_OBJECT(self);
    // Set before the first property and cleared only after the thaw, so a bound widget that writes
    // back during the released notifications starts no store either.
    self->loading = 1;
    g_object_freeze_notify(object);
    for (guint id = 1; id < N_PROPS; id++) {
        GParamSpec *pspec = properties[id];
        g_autofree char *text = g_key_file_get_string(keyfile, GROUP, pspec->name, nullptr);
        if (!text) {
            if (G_IS_VALUE(&self->values[id])) {
                g_value_unset(&self->values[id]);
                g_object_notify_by_pspec(object, pspec);
            }
            continue;
        }
        g_auto(GValue) source = G_VALUE_INIT;
        g_value_init(&source, G_TYPE_STRING);
        g_value_set_string(&source, text);
        if (pspec->value_type == G_TYPE_STRING) {
            g_object_set_property(object, pspec->name, &source);
            continue;
        }
        g_auto(GValue) value = G_VALUE_INIT;
        g_value_init(&value, pspec->value_type);
        if (g_value_type_transformable(G_TYPE_STRING, pspec->value_type) &&
            g_value_transform(&source, &value))
            g_object_set_property(object, pspec->name, &value);
        else
            g_warning(_("Unable to load property \"%s\""), pspec->name);
    }
    g_object_thaw_notify(object);
    self->loading = 0;
}

void gzum_preferences_constructed(GObject *object) {
    G_OBJECT_CLASS(gzum_preferences_parent_class)->constructed(object);
    load(GZUM_PREFERENCES(object));
}

void gzum_preferences_dispose(GObject *object) {
    auto *self = GZUM_PREFERENCES(object);
    // The timer holds a bare pointer to the object, so it must go before the object does; the
    // change it was waiting for is written at once. A second dispose finds 0 and skips this.
    if (self->store_source) {
        g_clear_handle_id(&self->store_source, g_source_remove);
        store(self);
    }
    G_OBJECT_CLASS(gzum_preferences_parent_class)->dispose(object);
}

void gzum_preferences_finalize(GObject *object) {
    auto *self = GZUM_PREFERENCES(object);
    // The slots must still be filled here, since store writes the default for an empty one.
    store(self);
    for (GValue &slot : self->values)
        if (G_IS_VALUE(&slot)) g_value_unset(&slot);
    G_OBJECT_CLASS(gzum_preferences_parent_class)->finalize(object);
}

void gzum_preferences_get_property(GObject *object, guint prop_id, GValue *value,
                                   GParamSpec *pspec) {
    auto *self = GZUM_PREFERENCES(object);
    if (prop_id == PROP_0 || prop_id >= N_PROPS) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        return;
    }
    const GValue *slot = &self->values[prop_id];
    if (G_VALUE_HOLDS(slot, pspec->value_type))
        g_value_copy(slot, value);
    else
        g_param_value_set_default(pspec, value);
}

void gzum_preferences_set_property(GObject *object, guint prop_id, const GValue *value,
                                   GParamSpec *pspec) {
    auto *self = GZUM_PREFERENCES(object);
    if (prop_id == PROP_0 || prop_id >= N_PROPS) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        return;
    }
    GValue *slot = &self->values[prop_id];
    // An unset slot takes the default first, so the comparison has two values of the same type.
    // Setting FALSE on an unset auto-cleanup then equals the default and ends without a
    // notification or a store.
    if (!G_IS_VALUE(slot)) {
        g_value_init(slot, pspec->value_type);
        g_param_value_set_default(pspec, slot);
    }
    if (g_param_values_cmp(pspec, value, slot) == 0) return;
    g_value_copy(value, slot);

    /* While loading, the notification waits in the freeze so bound widgets follow the file
     * at the thaw; only a change by the user is stored. */
    g_object_notify_by_pspec(object, pspec);
    if (self->loading) return;
    // A running timer is left alone: changes at 0 ms and 600 ms are both written at about 1000 ms,
    // because store reads the slots when the timer fires.
    if (self->store_source == 0)
        self->store_source = g_timeout_add_full(STORE_PRIORITY, STORE_DELAY_MS, store_timeout, self,
                                                store_source_destroyed);
}

// The specs keep the given string pointers instead of copies, so name and blurb must be literals
// or live as long. GObject leaves the notification to set_property, which skips it for an equal
// value.
GParamSpec *boolean_property(const char *name, const char *blurb, gboolean fallback) {
    return g_param_spec_boolean(name, "", blurb, fallback,
                                static_cast<GParamFlags>(G_PARAM_READWRITE |
                                                         G_PARAM_STATIC_STRINGS |
                                                         G_PARAM_EXPLICIT_NOTIFY));
}

} // namespace

static void gzum_preferences_class_init(GzumPreferencesClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->constructed = gzum_preferences_constructed;
    object_class->dispose = gzum_preferences_dispose;
    object_class->finalize = gzum_preferences_finalize;
    object_class->get_property = gzum_preferences_get_property;
    object_class->set_property = gzum_preferences_set_property;

    properties[PROP_SHOW_OLD_VERSIONS] =
        boolean_property("show-old-versions", "ShowOldVersions", FALSE);
    properties[PROP_AUTO_CLEANUP] = boolean_property("auto-cleanup", "AutoCleanup", FALSE);
    properties[PROP_AUTO_UPDATE] = boolean_property("auto-update", "AutoUpdate", FALSE);
    properties[PROP_AUTO_CLEAR_TEXTVIEW] =
        boolean_property("auto-clear-textview", "AutoClearTextview", FALSE);
    properties[PROP_LAST_OUTPUT_VIEW_VISIBILITY] =
        boolean_property("last-output-view-visibility", "LastOutpuViewVisibility", TRUE);
    properties[PROP_REFRESH_ALL] = boolean_property("refresh-all", "RefreshAll", TRUE);
    // Read by gzum --check-updates, which the daily timer and the autostart entry run.
    properties[PROP_CHECK_UPDATES] = boolean_property("check-updates", "CheckUpdates", FALSE);
    // The height of the output pane below the views; 0 keeps it collapsed.
    properties[PROP_OUTPUT_PANE_HEIGHT] =
        g_param_spec_uint("output-pane-height", "", "OutputPaneHeight", 0, G_MAXINT, 0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   G_PARAM_EXPLICIT_NOTIFY));
    g_object_class_install_properties(object_class, N_PROPS, properties);

    // GLib turns booleans and numbers into strings but not back, so load depends on these;
    // class_init runs before the first object is made.
    register_transform(G_TYPE_BOOLEAN, transform_string_to_boolean);
    register_transform(G_TYPE_DOUBLE, transform_string_to_double);
    register_transform(G_TYPE_UINT, transform_string_to_uint);
}

static void gzum_preferences_init(GzumPreferences *self) {
    /* GValue slots start zeroed, which is G_VALUE_INIT: unset. */
    self->store_source = 0;
    self->loading = 0;
}

GzumPreferences *gzum_preferences_get(void) {
    if (singleton) return GZUM_PREFERENCES(g_object_ref(singleton));
    singleton = GZUM_PREFERENCES(g_object_new(GZUM_TYPE_PREFERENCES, nullptr));
    // The caller owns the first reference and the variable none. GObject sets the variable to null
    // when the object goes; without that, the next call would hand out a dangling pointer.
    g_object_add_weak_pointer(G_OBJECT(singleton), reinterpret_cast<gpointer *>(&singleton));
    return singleton;
}

char *gzum_preferences_path(void) {
    return g_strconcat(g_get_user_config_dir(), "/gzum", nullptr);
}
