/*
 * Turns the engine's navigation, response and popup decisions and its permission requests into the
 * plain fact structs that the navigation rules read. Each function asks the engine object through
 * its getters and copies the answers into fields. Where a getter can come back empty (the action,
 * the request, the response, the headers), the field keeps its default. `urlFrom` and `hostOf` are
 * the shared helpers that turn the engine's address strings into parsed addresses and hosts. No
 * state is kept between calls.
 */
#include "shell/EngineFacts.h"

#include <libsoup/soup.h>

namespace navigation {

std::optional<platform::Url> urlFrom(const char* text) {
    // A null or empty string gives no address without parsing; any other text gives whatever
    // `platform::Url::parse` returns.
    if (!text || !*text)
        return std::nullopt;
    return platform::Url::parse(text);
}

std::optional<std::string> hostOf(const std::optional<platform::Url>& url) {
    // Without an address there is no host; otherwise the result is the address's own `host()`.
    return url ? url->host() : std::nullopt;
}

NavigationFacts navigationFacts(WebKitNavigationPolicyDecision* decision, NewWindow newWindow,
                                const std::optional<platform::Url>& lastAddress) {
    NavigationFacts facts;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    // Each step is guarded: a missing action or request leaves `uri` empty and `action.url`
    // without a value.
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    facts.uri = uri ? uri : "";
    facts.action.url = urlFrom(uri);
    // Without an action, control, shift, link and gesture keep the defaults that
    // `NavigationAction` gives them.
    if (action) {
        guint modifiers = webkit_navigation_action_get_modifiers(action);
        facts.action.control = (modifiers & GDK_CONTROL_MASK) != 0 ? ControlHeld::yes : ControlHeld::no;
        facts.action.shift = (modifiers & GDK_SHIFT_MASK) != 0 ? ShiftHeld::yes : ShiftHeld::no;
        facts.action.linkActivated =
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
                ? LinkActivated::yes
                : LinkActivated::no;
        facts.action.userGesture =
            webkit_navigation_action_is_user_gesture(action) ? UserGesture::yes : UserGesture::no;
    }
    // Set for every navigation, whatever the decision holds.
    facts.action.hasTab = HasTab::yes;
    // The engine reports sub-frame navigations alike, so the main frame is known only for
    // the shell's own loads and for new windows; the response decision sees every other
    // main-frame page.
    facts.shellLoad = facts.action.url && lastAddress == facts.action.url &&
                      !(action && webkit_navigation_action_is_redirect(action));
    // `==` binds tighter than `||`, which binds tighter than `?:`, so a new window or a shell load
    // alone is enough to give `KnownMainFrame::yes`.
    facts.action.knownMainFrame =
        newWindow == NewWindow::yes || facts.shellLoad ? KnownMainFrame::yes : KnownMainFrame::no;
    return facts;
}

ResponseFacts responseFacts(WebKitResponsePolicyDecision* decision) {
    ResponseFacts facts;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    // These two are read from the decision itself, so they are filled in even when the engine
    // gives no response.
    facts.response.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    facts.response.canShowMIMEType = webkit_response_policy_decision_is_mime_type_supported(decision);
    if (response) {
        facts.response.url = urlFrom(webkit_uri_response_get_uri(response));
        // `soup_message_headers_get_one` returns a single value; when the headers or the field are
        // missing, `contentDisposition` keeps its default.
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
            if (const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition"))
                facts.response.contentDisposition = disposition;
    }
    return facts;
}

PopupFacts popupFacts(WebKitWebView* opener, WebKitNavigationAction* action) {
    PopupFacts facts;
    WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    // A clicked link, a submitted form or a resubmitted form counts as `linkOrForm`; every other
    // type, such as reload or back and forward, counts as `script`.
    bool byLinkOrForm = type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                        type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                        type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
    facts.opener = byLinkOrForm ? WindowOpener::linkOrForm : WindowOpener::script;
    facts.userGesture = webkit_navigation_action_is_user_gesture(action) ? UserGesture::yes : UserGesture::no;
    facts.shift = (webkit_navigation_action_get_modifiers(action) & GDK_SHIFT_MASK) != 0 ? ShiftHeld::yes
                                                                                         : ShiftHeld::no;
    // Comes from the view's current address: a null or empty address gives no host.
    facts.openerHost = hostOf(urlFrom(webkit_web_view_get_uri(opener)));
    return facts;
}

PermissionFacts permissionFacts(WebKitPermissionRequest* request) {
    PermissionFacts facts;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        bool camera = webkit_user_media_permission_is_for_video_device(media);
        bool microphone = webkit_user_media_permission_is_for_audio_device(media);
        facts.kind = PermissionFacts::Kind::mediaCapture;
        // The display device is checked first, so a screen request that also asks for audio still
        // reads "your screen" and leaves `capture` at `other`.
        if (webkit_user_media_permission_is_for_display_device(media))
            facts.use = "your screen";
        else if (camera && microphone)
            facts.capture = CaptureType::cameraAndMicrophone, facts.use = "your camera and microphone";
        else if (camera)
            facts.capture = CaptureType::camera, facts.use = "your camera";
        else if (microphone)
            facts.capture = CaptureType::microphone, facts.use = "your microphone";
        else
            facts.use = "a capture device";
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        // Any request that is neither media capture nor location stays `Kind::other` with an empty
        // `use`.
        facts.kind = PermissionFacts::Kind::location;
        facts.use = "your location";
    }
    return facts;
}

} // namespace navigation
