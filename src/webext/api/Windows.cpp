/*
 * Implements the extension `windows` API: `windows` looks the method name up in a static table and
 * calls the handler for get, getAll, getCurrent, getLastFocused or update. It first checks that
 * services exist and that the caller is an extension page. Handlers find a window through the tab
 * registry with windowWithId or currentWindow, then describe it with windowObject. windowObject
 * takes the window's identifier and focus from the registry and its size and state from the GTK
 * toplevel reached through its tabs' web views. update checks the whole request before it touches
 * the toplevel, then applies state and then focus.
 */
#include <map>

#include <gtk/gtk.h>

#include "platform/Error.h"
#include "webext/ExtensionServices.h"
#include "webext/TabRegistry.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionTab.h"
#include "webext/WebExtensionWindow.h"
#include "webext/api/Api.h"
#include "webext/api/IntegerArgument.h"

namespace webext::api {

namespace {

// Any type other than popup is reported as "normal".
const char* typeName(WebExtensionWindow::Type type) {
    return type == WebExtensionWindow::Type::popup ? "popup" : "normal";
}

// The normal case only breaks, so the return after the switch also covers any value outside the
// listed enumerators.
const char* stateName(WebExtensionWindow::State state) {
    switch (state) {
    case WebExtensionWindow::State::minimized:
        return "minimized";
    case WebExtensionWindow::State::maximized:
        return "maximized";
    case WebExtensionWindow::State::fullscreen:
        return "fullscreen";
    case WebExtensionWindow::State::normal:
        break;
    }
    return "normal";
}

// Prefers the window of the sender's tab; a sender without a tab, or whose tab has no window, gets
// the registry's focused window, which may be null.
std::shared_ptr<WebExtensionWindow> currentWindow(WebExtensionContext& context, const Sender& sender) {
    if (sender.tab)
        if (auto window = sender.tab->window(context))
            return window;
    return context.services()->tabs().focusedWindow(context);
}

// The open window with the identifier (the current one for `windowIdCurrent`); an error
// when there is none.
std::shared_ptr<WebExtensionWindow> windowWithId(WebExtensionContext& context, const Sender& sender,
                                                 int identifier) {
    std::shared_ptr<WebExtensionWindow> found;
    // windowIdCurrent is handled first, so it is never compared against the registry's
    // identifiers.
    if (identifier == windowIdCurrent)
        found = currentWindow(context, sender);
    else
        for (const auto& window : context.services()->tabs().openWindows(context))
            if (context.services()->tabs().windowIdentifier(window) == identifier)
                found = window;
    // A null current window also ends here, and the message then shows windowIdCurrent's value.
    if (!found)
        throw apiError("No window with id: " + std::to_string(identifier) + ".");
    return found;
}

// The toolkit window showing the window's tabs, if one is shown.
GtkWindow* toplevelOf(WebExtensionContext& context, const WebExtensionWindow& window) {
    // The active tab goes first, so its view's toplevel is chosen whenever it has one; the same
    // tab may be visited again through tabs().
    std::vector<std::shared_ptr<WebExtensionTab>> tabs;
    if (auto active = window.activeTab(context))
        tabs.push_back(active);
    for (const auto& tab : window.tabs(context))
        tabs.push_back(tab);
    for (const auto& tab : tabs) {
        // A null tab, a tab without a view, or a view whose root is missing or is not a GtkWindow
        // is skipped.
        WebKitWebView* view = tab ? tab->webView(context) : nullptr;
        GtkRoot* root = view ? gtk_widget_get_root(GTK_WIDGET(view)) : nullptr;
        if (root && GTK_IS_WINDOW(root))
            return GTK_WINDOW(root);
    }
    // Callers treat null as no toplevel: they skip GTK calls and report zero size.
    return nullptr;
}

// The state as the toolkit knows it, where the adapter has nothing to say.
WebExtensionWindow::State toplevelState(GtkWindow* toplevel, WebExtensionWindow::State reported) {
    // Only a normal report is checked against the toolkit; minimized, maximized or fullscreen from
    // the adapter is kept as is. Fullscreen is tested before maximized, so a window that is both
    // reads as fullscreen.
    if (reported != WebExtensionWindow::State::normal || !toplevel)
        return reported;
    if (gtk_window_is_fullscreen(toplevel))
        return WebExtensionWindow::State::fullscreen;
    if (gtk_window_is_maximized(toplevel))
        return WebExtensionWindow::State::maximized;
    // Minimized comes from the GdkToplevel state flags; the surface can be null, for example
    // before the window is realized.
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(toplevel));
        surface && GDK_IS_TOPLEVEL(surface) &&
        (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
        return WebExtensionWindow::State::minimized;
    return reported;
}

// The state an update asks for, if any, once it is one the browser offers.
const platform::Json* requestedState(const platform::Json& info) {
    const platform::Json* state = platform::json::optionalMember(info, "state");
    // No state member means the update leaves the state alone.
    if (!state)
        return nullptr;
    if (!state->is_string())
        throw apiError("The window state must be a string.");
    // Locked fullscreen gets its own message before the general check, which would otherwise
    // reject it as invalid.
    if (*state == "locked-fullscreen")
        throw apiError(
            "Locked fullscreen is offered only on managed devices, which this browser does not run on.");
    if (*state != "normal" && *state != "minimized" && *state != "maximized" && *state != "fullscreen")
        throw apiError("Invalid window state: “" + state->get<std::string>() + "”.");
    return state;
}

// Expects a state already accepted by requestedState, so anything not matched earlier is treated
// as fullscreen. Normal leaves fullscreen and maximized and presents the window so it is shown
// again; maximized leaves fullscreen first.
void applyState(GtkWindow* toplevel, const platform::Json& state) {
    if (state == "normal") {
        gtk_window_unfullscreen(toplevel);
        gtk_window_unmaximize(toplevel);
        gtk_window_present(toplevel);
    } else if (state == "minimized") {
        gtk_window_minimize(toplevel);
    } else if (state == "maximized") {
        gtk_window_unfullscreen(toplevel);
        gtk_window_maximize(toplevel);
    } else {
        gtk_window_fullscreen(toplevel);
    }
}

using Handler = std::optional<platform::Json> (*)(WebExtensionContext&, const Sender&, const platform::Json&);

std::optional<platform::Json> get(WebExtensionContext& context, const Sender& sender,
                                  const platform::Json& args) {
    // Missing arguments and a first argument int32Argument cannot read give the same error.
    auto read = args.empty() ? std::nullopt : int32Argument(args[0]);
    if (!read)
        throw apiError("The window id must be an integer.");
    int identifier = *read;
    auto found = windowWithId(context, sender, identifier);
    // The populate option is the second argument, or null when there is none.
    return windowObject(context, *found, populateOption(args.size() > 1 ? args[1] : platform::Json(nullptr)));
}

// true serves getCurrent (the sender's tab window first); false serves getLastFocused (the focused
// window, whatever the sender).
template <bool current>
std::optional<platform::Json> frontWindow(WebExtensionContext& context, const Sender& sender,
                                          const platform::Json& args) {
    auto window =
        current ? currentWindow(context, sender) : context.services()->tabs().focusedWindow(context);
    if (!window)
        throw apiError("No window is open.");
    return windowObject(context, *window, populateOption(args.empty() ? platform::Json(nullptr) : args[0]));
}

std::optional<platform::Json> getAll(WebExtensionContext& context, const Sender&,
                                     const platform::Json& args) {
    // The sender plays no part; with no open window the result is an empty array.
    Populate populate = populateOption(args.empty() ? platform::Json(nullptr) : args[0]);
    platform::Json result = platform::Json::array();
    for (const auto& window : context.services()->tabs().openWindows(context))
        result.push_back(windowObject(context, *window, populate));
    return result;
}

// update(windowId, {focused, state, drawAttention, left, top, width, height})
std::optional<platform::Json> update(WebExtensionContext& context, const Sender& sender,
                                     const platform::Json& args) {
    if (args.empty() || !args[0].is_number_integer())
        throw apiError("The window id must be an integer.");
    auto window = windowWithId(context, sender, args[0].get<int>());
    // A missing or non-object second argument counts as an empty one, so an update with only an id
    // changes nothing and returns the window.
    const platform::Json info = args.size() > 1 && args[1].is_object() ? args[1] : platform::Json::object();
    // Geometry keys are refused before anything changes.
    for (const char* key : {"left", "top", "width", "height"})
        if (platform::json::optionalMember(info, key))
            throw apiError("Moving or resizing the window is not offered by this browser.");
    GtkWindow* toplevel = toplevelOf(context, *window);
    const platform::Json* state = requestedState(info);
    const platform::Json* focused = platform::json::optionalMember(info, "focused");
    if (focused && !focused->is_boolean())
        throw apiError("“focused” must be a boolean.");
    // Without a toplevel, state and focus are still checked but have no effect.
    if (toplevel && state)
        applyState(toplevel, *state);
    // Runs after the state, so {state: "maximized", focused: false} maximizes and then minimizes.
    if (toplevel && focused) {
        if (focused->get<bool>())
            gtk_window_present(toplevel);
        else
            gtk_window_minimize(toplevel);
    }
    return windowObject(context, *window, Populate::no);
}

// Built on the first call; the string_view keys point at literals, so they stay valid.
const std::map<std::string_view, Handler>& handlers() {
    static const std::map<std::string_view, Handler> table = {
        {"get", &get},
        {"getAll", &getAll},
        {"getCurrent", &frontWindow<true>},
        {"getLastFocused", &frontWindow<false>},
        {"update", &update},
    };
    return table;
}

} // namespace

platform::Json windowObject(WebExtensionContext& context, const WebExtensionWindow& window,
                            Populate populate) {
    // Without services, or when the window is not among the open ones, the identifier stays 1 and
    // focused stays false.
    TabRegistry* tabs = context.services() ? &context.services()->tabs() : nullptr;
    int identifier = 1;
    bool focused = false;
    if (tabs) {
        for (const auto& open : tabs->openWindows(context))
            if (open.get() == &window)
                identifier = tabs->windowIdentifier(open);
        // Focus is decided by comparing pointers with the registry's focused window.
        focused = tabs->focusedWindow(context).get() == &window;
    }
    platform::Json result = {{"id", identifier},
                             {"focused", focused},
                             {"incognito", window.isPrivate(context)},
                             {"type", typeName(window.windowType(context))},
                             {"alwaysOnTop", false}};
    // The toolkit tells neither a window's place on the screen nor lets one set it, so
    // the window counts as placed at the origin.
    GtkWindow* toplevel = toplevelOf(context, window);
    result["state"] = stateName(toplevelState(toplevel, window.windowState(context)));
    result["left"] = 0;
    result["top"] = 0;
    // Sizes are the toplevel widget's allocated width and height, or 0 when there is no toplevel.
    result["width"] = toplevel ? gtk_widget_get_width(GTK_WIDGET(toplevel)) : 0;
    result["height"] = toplevel ? gtk_widget_get_height(GTK_WIDGET(toplevel)) : 0;
    if (populate == Populate::yes) {
        platform::Json list = platform::Json::array();
        // Only tabs for which the registry returns a true-testing identifier are listed.
        for (const auto& tab : window.tabs(context))
            if (tab && tabs && tabs->tabIdentifier(*tab))
                list.push_back(tabObject(context, *tab));
        result["tabs"] = std::move(list);
    }
    return result;
}

std::optional<platform::Json> windows(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args) {
    auto handler = handlers().find(method);
    // No services, a sender that is not an extension page, and an unknown method all give the same
    // error, before any handler runs.
    if (!context.services() || sender.kind != Sender::Kind::extensionPage || handler == handlers().end())
        throw apiError("windows." + std::string(method) + " is not supported.");
    return handler->second(context, sender, args);
}

} // namespace webext::api
