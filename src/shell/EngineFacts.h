#pragma once

// The engine's policy and permission objects turned into the plain facts that the
// navigation rules read. The one place where those objects are taken apart.
#include <optional>
#include <string>

#include <webkit/webkit.h>

#include "platform/Url.h"
#include "shell/NavigationPolicy.h"

namespace navigation {

std::optional<platform::Url> urlFrom(const char* text);
std::optional<std::string> hostOf(const std::optional<platform::Url>& url);

struct NavigationFacts {
    NavigationAction action;
    // The request is the tab's own load of its last address (not a redirect).
    bool shellLoad = false;
    // The request's address as the engine gave it.
    std::string uri;
};
// `lastAddress` is the tab's last address; `newWindow` whether the engine asks for one.
NavigationFacts navigationFacts(WebKitNavigationPolicyDecision* decision, NewWindow newWindow,
                                const std::optional<platform::Url>& lastAddress);

struct ResponseFacts {
    NavigationResponse response;
};
ResponseFacts responseFacts(WebKitResponsePolicyDecision* decision);

struct PopupFacts {
    // As the engine reports the navigation: a link or form, or a script.
    WindowOpener opener = WindowOpener::script;
    UserGesture userGesture = UserGesture::no;
    ShiftHeld shift = ShiftHeld::no;
    // The engine names no source frame: the opening page is the view's own.
    std::optional<std::string> openerHost;
};
PopupFacts popupFacts(WebKitWebView* opener, WebKitNavigationAction* action);

struct PermissionFacts {
    enum class Kind { mediaCapture, location, other };
    Kind kind = Kind::other;
    CaptureType capture = CaptureType::other;
    // What the page wants to use, as the prompt names it: "your camera".
    std::string use;
};
PermissionFacts permissionFacts(WebKitPermissionRequest* request);

} // namespace navigation
