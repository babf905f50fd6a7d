// The appearance service against a desktop portal of the test's own on the session bus.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include "platform/toolkit/Appearance.h"
#include "support/MainLoop.h"

namespace {
// Declares just the Read method and the SettingChanged signal of the Settings interface; the
// constructor registers `node->interfaces[0]`, which relies on this being the only interface in
// the node.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

// A portal that answers the colour-scheme setting the way older portals do (the value
// wrapped in one variant too many) and announces changes.
class FakePortal {
public:
    // The bus name carries the process id so that test processes sharing one session bus each own
    // a distinct name. The constructor does not return until the main context has run the
    // name-acquired callback.
    FakePortal() : name_("com.vannicostrel.TestPortal.p" + std::to_string(getpid())) {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        // Only method calls are handled; the interface has no properties, so the getter and setter
        // slots stay empty.
        static const GDBusInterfaceVTable vtable = {&FakePortal::call, nullptr, nullptr, {}};
        object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                                    node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Passes `this` as user data, so the object must outlive the ownership; the destructor
        // gives up the name first. No name-lost handler is set, so `owned_` only ever turns true.
        owner_ = g_bus_own_name_on_connection(
            bus_, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) {
                static_cast<FakePortal*>(self)->owned_ = true;
            },
            nullptr, this, nullptr);
        // The result of `runUntil` is not checked here; the test asserts `owned()` itself before
        // using the portal.
        testsupport::runUntil([&] { return owned_; });
    }
    // Releases in reverse order: the name, then the registered object, then this object's
    // reference to the connection.
    ~FakePortal() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, object_);
        g_object_unref(bus_);
    }
    const std::string& name() const { return name_; }
    bool owned() const { return owned_; }
    int reads() const { return reads_; }

    // Stores the scheme before emitting, so a Read that follows the signal answers the same value.
    // The signal carries a plain uint32 variant, unlike Read's doubly wrapped one. A different
    // `nameSpace` sends a same-named key from another namespace.
    void change(std::uint32_t scheme, const char* nameSpace = "org.freedesktop.appearance") {
        value_ = scheme;
        g_dbus_connection_emit_signal(
            bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
            "SettingChanged", g_variant_new("(ssv)", nameSpace, "color-scheme", g_variant_new_uint32(scheme)),
            nullptr);
    }
    // Starts at 1, which the service must resolve to dark after its first Read.
    std::uint32_t value_ = 1;

private:
    // Counts every call, including refused ones. Any method other than Read, or any key other than
    // color-scheme, gets NotFound. The namespace is parsed but never compared, so color-scheme is
    // answered under any namespace.
    static void call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        const char* nameSpace = nullptr;
        const char* key = nullptr;
        g_variant_get(parameters, "(&s&s)", &nameSpace, &key);
        ++self->reads_;
        if (g_strcmp0(method, "Read") != 0 || g_strcmp0(key, "color-scheme") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "no such key");
            return;
        }
        // The reply is `(v)` whose variant holds another variant holding the uint32: the extra
        // layer that older portals add.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->value_))));
    }

    std::string name_;
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
    int reads_ = 0;
};
} // namespace

// `announced` gets an entry on each change signal. Trace: first read 1 gives dark; 2 gives light;
// 0 stays light; dark; system gives light; light with desktop 1 gives no change; system gives
// dark. That is five entries.
TEST(AppearanceGui, SystemFollowsThePortalAndAChoiceOverridesIt) {
    using platform::AppearancePreference;
    using platform::ColorScheme;
    FakePortal portal;
    ASSERT_TRUE(portal.owned());
    platform::Appearance appearance({.portalBusName = portal.name()});
    std::vector<ColorScheme> announced;
    appearance.signalChanged().connect([&] { announced.push_back(appearance.scheme()); });

    // Before any answer there is no desktop value, which resolves to light.
    EXPECT_EQ(appearance.scheme(), ColorScheme::light); // until the portal has answered
    ASSERT_TRUE(testsupport::runUntil([&] { return appearance.isDark(); }));
    EXPECT_EQ(appearance.desktopColorScheme(), 1u);

    // A desktop value of 2 resolves to light under the system preference.
    portal.change(2);
    ASSERT_TRUE(testsupport::runUntil([&] { return !appearance.isDark(); }));

    // Another namespace's setting of the same name is not the colour scheme (it would
    // show in the announcements below).
    portal.change(1, "org.example.other");
    // Had the other namespace's 1 been taken, dark and then light would have been announced,
    // making seven entries.
    portal.change(0);
    ASSERT_TRUE(testsupport::runUntil([&] { return appearance.desktopColorScheme() == 0u; }));
    EXPECT_FALSE(appearance.isDark());
    // `setPreference` takes effect at once; `isDark` is checked without iterating the main
    // context.
    appearance.setPreference(AppearancePreference::dark);
    EXPECT_TRUE(appearance.isDark());
    appearance.setPreference(AppearancePreference::system);
    EXPECT_FALSE(appearance.isDark());

    // Light is chosen while the desktop is still light, so this call announces nothing, and
    // neither does the desktop turning to 1.
    appearance.setPreference(AppearancePreference::light);
    portal.change(1);
    ASSERT_TRUE(testsupport::runUntil([&] { return appearance.desktopColorScheme() == 1u; }));
    EXPECT_FALSE(appearance.isDark()); // the user's choice wins
    appearance.setPreference(AppearancePreference::system);
    EXPECT_TRUE(appearance.isDark());

    // Announced only when the scheme in effect changed.
    EXPECT_EQ(announced, (std::vector<ColorScheme>{ColorScheme::dark, ColorScheme::light, ColorScheme::dark,
                                                   ColorScheme::light, ColorScheme::dark}));
}
