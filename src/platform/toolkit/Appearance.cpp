#include "platform/toolkit/Appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace platform {

namespace {
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

// Older portals wrap the value in one variant more than newer ones; take the number
// inside however deep it sits.
std::optional<std::uint32_t> colorSchemeFrom(GVariant* value) {
    GVariant* current = g_variant_ref(value);
    while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(current);
        g_variant_unref(current);
        current = inner;
    }
    std::optional<std::uint32_t> result;
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32))
        result = g_variant_get_uint32(current);
    else if (g_variant_is_of_type(current, G_VARIANT_TYPE_INT32))
        result = static_cast<std::uint32_t>(g_variant_get_int32(current));
    g_variant_unref(current);
    return result;
}
} // namespace

ColorScheme resolveColorScheme(AppearancePreference preference,
                               std::optional<std::uint32_t> desktopColorScheme) {
    switch (preference) {
    case AppearancePreference::light:
        return ColorScheme::light;
    case AppearancePreference::dark:
        return ColorScheme::dark;
    case AppearancePreference::system:
        break;
    }
    return desktopColorScheme == desktopPrefersDark ? ColorScheme::dark : ColorScheme::light;
}

Appearance::Appearance(Options options)
    : options_(std::move(options)), cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())) {
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &Appearance::busReady, this);
    update();
}

Appearance::~Appearance() {
    g_cancellable_cancel(cancellable_.get());
    if (watch_)
        g_bus_unwatch_name(watch_);
    if (subscription_ && bus_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

Appearance& Appearance::shared() {
    static Appearance* instance = new Appearance(Options{.drivesToolkit = true});
    return *instance;
}

void Appearance::busReady(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        // Cancelled, or no session bus: there is no desktop to follow, so "System" stays
        // light. `data` may be gone already and is not touched.
        g_error_free(error);
        return;
    }
    auto* self = static_cast<Appearance*>(data);
    self->bus_ = GRef<GDBusConnection>::adopt(bus);
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, self->options_.portalBusName.c_str(), settingsInterface, "SettingChanged", portalPath,
        appearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE, &Appearance::settingChanged, self, nullptr);
    // Reads the setting whenever the portal is (or later comes) on the bus; asks the bus to
    // start it, as desktops launch their portal on demand.
    self->watch_ = g_bus_watch_name_on_connection(bus, self->options_.portalBusName.c_str(),
                                                  G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                                  &Appearance::portalAppeared, nullptr, self, nullptr);
}

void Appearance::portalAppeared(GDBusConnection*, const char*, const char*, gpointer data) {
    static_cast<Appearance*>(data)->readPortal();
}

void Appearance::readPortal() {
    g_dbus_connection_call(bus_.get(), options_.portalBusName.c_str(), portalPath, settingsInterface, "Read",
                           g_variant_new("(ss)", appearanceNamespace, colorSchemeKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_.get(), &Appearance::readDone, this);
}

void Appearance::readDone(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // Cancelled (the service is going away), or a portal without the setting:
        // either way there is nothing to follow.
        g_error_free(error);
        return;
    }
    GVariant* value = g_variant_get_child_value(reply, 0);
    static_cast<Appearance*>(data)->setDesktopColorScheme(colorSchemeFrom(value));
    g_variant_unref(value);
    g_variant_unref(reply);
}

void Appearance::settingChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    const char* nameSpace = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &nameSpace, &key, &value);
    if (g_strcmp0(nameSpace, appearanceNamespace) == 0 && g_strcmp0(key, colorSchemeKey) == 0)
        static_cast<Appearance*>(data)->setDesktopColorScheme(colorSchemeFrom(value));
    g_variant_unref(value);
}

void Appearance::setDesktopColorScheme(std::optional<std::uint32_t> value) {
    if (!value)
        return;
    desktop_ = value;
    update();
}

void Appearance::setPreference(AppearancePreference preference) {
    preference_ = preference;
    update();
}

void Appearance::update() {
    ColorScheme next = resolveColorScheme(preference_, desktop_);
    bool changed = next != scheme_;
    scheme_ = next;
    // The toolkit's own widgets (labels, entries, scroll bars) take the matching variant
    // of its theme before any view redraws.
    // Setting the property reloads the whole theme even when its value stays the same,
    // which is most of the time (every preference update passes here): set it only when it
    // differs.
    if (options_.drivesToolkit)
        if (GtkSettings* settings = gtk_settings_get_default()) {
            gboolean dark = next == ColorScheme::dark;
            gboolean current = FALSE;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
            if (current != dark)
                g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
        }
    if (changed)
        changed_.emit();
}

} // namespace platform
