#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sigc++/signal.h>

#include "platform/GObjectRef.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GAsyncResult GAsyncResult;

namespace platform {

// The two colour schemes every view draws in.
enum class ColorScheme { light, dark };

// What the user chose: follow the desktop, or always light or dark.
enum class AppearancePreference { system, light, dark };

// The desktop's "color-scheme" setting (org.freedesktop.appearance): 0 no preference,
// 1 prefer dark, 2 prefer light.
inline constexpr std::uint32_t desktopPrefersDark = 1;

// The scheme in effect. Following the desktop without a portal (nullopt), or with one
// that states no preference or an unknown value, gives light.
ColorScheme resolveColorScheme(AppearancePreference preference,
                               std::optional<std::uint32_t> desktopColorScheme);

// The appearance service: holds the user's preference, follows the desktop portal's
// colour scheme, tells the toolkit which variant of its theme to use, and announces
// every change of the scheme in effect so that views redraw. Main thread only.
class Appearance {
public:
    struct Options {
        // The well-known bus name of the desktop portal.
        std::string portalBusName = "org.freedesktop.portal.Desktop";
        // Whether this instance sets the toolkit's dark-theme preference.
        bool drivesToolkit = false;
    };

    explicit Appearance(Options options);
    ~Appearance();
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;

    // The process's one instance (talks to the real portal, drives the toolkit); made on
    // first use, which should come after the toolkit has started.
    static Appearance& shared();

    void setPreference(AppearancePreference preference);
    AppearancePreference preference() const { return preference_; }
    ColorScheme scheme() const { return scheme_; }
    bool isDark() const { return scheme_ == ColorScheme::dark; }
    // The portal's last answer; nullopt while there is none.
    std::optional<std::uint32_t> desktopColorScheme() const { return desktop_; }

    // Emitted after the scheme in effect changed (never for a change that leaves it).
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    static void busReady(GObject*, GAsyncResult* result, gpointer self);
    static void readDone(GObject*, GAsyncResult* result, gpointer self);
    static void portalAppeared(GDBusConnection*, const char*, const char*, gpointer self);
    static void settingChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant*, gpointer self);
    void readPortal();
    void setDesktopColorScheme(std::optional<std::uint32_t> value);
    void update();

    Options options_;
    AppearancePreference preference_ = AppearancePreference::system;
    std::optional<std::uint32_t> desktop_;
    ColorScheme scheme_ = ColorScheme::light;
    sigc::signal<void()> changed_;
    GRef<GCancellable> cancellable_;
    GRef<GDBusConnection> bus_;
    unsigned subscription_ = 0;
    unsigned watch_ = 0;
};

} // namespace platform
