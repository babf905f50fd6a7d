/*
 * Builds DefaultBrowser's two hooks on GIO for one desktop id, then runs them in order. isDefault
 * asks about http, then https. makeDefault registers https first, and http only when it does not
 * already open here.
 */
#include "settings/DefaultBrowser.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/GObjectRef.h"

namespace {
// Returns nullopt on success, else GIO's message, or a fixed sentence when GIO gave none.
std::optional<std::string> setDefault(GAppInfo* application, const char* type) {
    GError* error = nullptr;
    if (g_app_info_set_as_default_for_type(application, type, &error))
        return std::nullopt;
    std::string message = error ? error->message : "The default browser could not be changed.";
    g_clear_error(&error);
    return message;
}
} // namespace

DefaultBrowser DefaultBrowser::system(const std::string& id) {
    DefaultBrowser browser;
    browser.opensScheme = [id](const std::string& scheme) {
        // The handler is adopted, so its reference is released when the lambda returns.
        auto handler = platform::GRef<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
        const char* handlerID = handler ? g_app_info_get_id(handler.get()) : nullptr;
        // An unknown id is never this browser.
        return handlerID && !id.empty() && id == handlerID;
    };
    browser.registerScheme = [id](const std::string& scheme) -> std::optional<std::string> {
        auto application = platform::GRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new(id.c_str()));
        // Without the desktop file nothing can be registered; the sentence tells the user how to
        // install it.
        if (!application)
            return "The browser\u2019s desktop file " + id +
                   " is not installed. Install the browser with "
                   "\u201Ccmake --install build\u201D, then try again.";
        GAppInfo* info = G_APP_INFO(application.get());
        if (auto failure = setDefault(info, ("x-scheme-handler/" + scheme).c_str()))
            return failure;
        // Registering https also claims text/html, so HTML files open here; a failure there is
        // returned like a scheme's.
        if (scheme == "https")
            return setDefault(info, "text/html");
        return std::nullopt;
    };
    return browser;
}

bool DefaultBrowser::isDefault() const {
    if (!opensScheme)
        return false;
    return opensScheme("http") && opensScheme("https");
}

std::optional<std::string> DefaultBrowser::makeDefault() const {
    if (!registerScheme)
        return std::nullopt;
    if (auto failure = registerScheme("https"))
        return failure;
    // When opensScheme is unset, http is registered without asking.
    if (opensScheme && opensScheme("http"))
        return std::nullopt;
    return registerScheme("http");
}
