#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/MainThread.h"
#include "webprocess/PageRules.h"

namespace platform {

enum class FrameRole { mainFrame, subFrame };

// A main-frame document request as it was about to leave the web process.
struct MainFrameRequest {
    std::string url;
    std::string method;
    enum class Sent { no, yes } sent = Sent::yes;
};

enum class DeviceKind { camera, microphone, cameraAndMicrophone, location };

// The frame that called a camera, microphone or location function, named by the web
// process (the page cannot change what it reports).
struct DeviceRequester {
    DeviceKind kind = DeviceKind::location;
    std::string frameOrigin; // "null" when opaque
    std::string pageOrigin;  // the main frame's
    FrameRole frame = FrameRole::mainFrame;

    // Only a frame of the page's own (non-opaque) origin may use the page's rules.
    bool sameOriginAsPage() const { return frameOrigin != "null" && frameOrigin == pageOrigin; }
};

// One view's link to the browser's web-process extension (installWebProcessExtension):
// it sends the view's rules to the web process and reports what it decided before a
// request left. Main thread only; the guard holds a reference to the view.
//
// Under HTTPS-only mode a plain-HTTP document of any frame whose host has no exception of
// its own, and any plain-HTTP request of an extension's page, is refused before it is sent
// (onInsecureRequestBlocked, for frame documents). A main-frame GET whose host has
// another JavaScript rule than the view runs now is held back; the guard switches the
// view's page-script setting ("enable-javascript-markup", so scripts the browser runs in
// its own worlds keep working) to the host's rule and sends the request again, so the
// server sees it once (onScriptRuleApplied). Sub-frames and sub-resources are never held. A
// refused or held request ends as a cancelled load of a "marrowgate-refused:" address, and
// the page on screen stays.
class PageGuard {
public:
    explicit PageGuard(WebKitWebView* view);
    ~PageGuard();
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;

    // The rules for the view's next requests; `javaScriptInForce` is taken from the view's
    // page-script setting, now and whenever it changes. Set them before the view loads anything.
    void setRules(webprocess::PageRules rules);
    const webprocess::PageRules& rules() const { return rules_; }

    // The frame behind the latest camera, microphone or location call of this kind, taken
    // once; nullopt when no frame announced one, so the request cannot be attributed.
    std::optional<DeviceRequester> takeDeviceRequester(DeviceKind kind);

    // Announces a navigation of the view (every navigation action is announced by the
    // guard itself; the browser need not call it).
    void expect(const std::string& url);

    // Handles one message of the web process about this view's page; false when it is not
    // one of the extension's.
    bool handle(const char* name, GVariant* facts);
    // When the view last announced a navigation to this address (fragment dropped).
    std::optional<std::uint64_t> expectedOrder(const std::string& key) const;

    std::function<void(const std::string& url, FrameRole frame)> onInsecureRequestBlocked;
    std::function<void(const MainFrameRequest&)> onMainFrameRequest;
    std::function<void(const std::string& url, bool javaScript)> onScriptRuleApplied;
    std::function<void(const DeviceRequester&)> onDeviceRequester;
    // The user asked for a link with a download attribute in a new tab; the web process
    // kept it from opening. `name` is the attribute's value ("" for none).
    std::function<void(const std::string& url, const std::string& name)> onDownloadLink;

private:
    // Whether the view's settings let its pages run scripts now.
    bool javaScriptInForce() const;
    void publish();
    void sendHeldRequest();

    // A main-frame GET held back for its host's JavaScript rule, sent again once the held
    // navigation has ended.
    struct HeldRequest {
        std::string url;
        std::string referrer;
        bool javaScript = true;
    };

    GRef<WebKitWebView> view_;
    webprocess::PageRules rules_;
    bool published_ = false;
    std::uint64_t publishedPage_ = 0;
    // The latest announced navigations, announced again when the rules change.
    std::vector<std::pair<std::string, std::uint64_t>> expected_;
    std::optional<DeviceRequester> lastRequester_;
    std::optional<HeldRequest> heldRequest_;
    SignalConnection loading_;
    SignalConnection pageChanged_;
    SignalConnection settingsChanged_;
    LifeToken life_;
};

} // namespace platform
