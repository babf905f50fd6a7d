/*
 * Adapts one browser tab to the extension runtime: the web view is read through a weak reference
 * and the window and position through the weakly held host. Each query takes a strong reference to
 * the view for its own duration with ViewRef, and once the view is gone it answers as if the tab
 * were empty and idle. Actions that change the tab go to the closures the shell sets, and each
 * reports success to its completion right after.
 */
#include "extensions/ExtensionTab.h"

#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionWindow.h"

namespace {
constexpr const char* tabErrorDomain = "Marrowgate.Extensions";

// The view for the call's duration, or null.
struct ViewRef {
    WebKitWebView* view;
    // g_weak_ref_get gives a new strong reference, or null once the view has been finalized; the
    // destructor drops that reference.
    explicit ViewRef(GWeakRef& ref) : view(static_cast<WebKitWebView*>(g_weak_ref_get(&ref))) {}
    ~ViewRef() {
        if (view)
            g_object_unref(view);
    }
};
} // namespace

ExtensionTab::ExtensionTab(WebKitWebView* webView, const std::shared_ptr<ExtensionHost>& host) : host_(host) {
    g_weak_ref_init(&view_, webView);
}

ExtensionTab::~ExtensionTab() {
    g_weak_ref_clear(&view_);
}

WebKitWebView* ExtensionTab::view() const {
    ViewRef ref(view_);
    return ref.view; // still owned by its tab
}

std::shared_ptr<webext::WebExtensionWindow> ExtensionTab::window(const webext::WebExtensionContext&) const {
    if (auto host = host_.lock())
        return host->browserWindow();
    return nullptr;
}

// The position is found by pointer identity in the host's tab list, and is 0 when the host is
// gone, has no getTabs hook or does not list this tab.
std::size_t ExtensionTab::indexInWindow(const webext::WebExtensionContext&) const {
    auto host = host_.lock();
    if (!host || !host->getTabs)
        return 0;
    auto tabs = host->getTabs();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].get() == this)
            return i;
    return 0;
}

WebKitWebView* ExtensionTab::webView(const webext::WebExtensionContext&) const {
    return view();
}

std::optional<std::string> ExtensionTab::title(const webext::WebExtensionContext&) const {
    ViewRef ref(view_);
    if (!ref.view)
        return std::nullopt;
    const char* uri = webkit_web_view_get_uri(ref.view);
    // A null or empty URI means no page is loaded, so the title comes from what the shell shows,
    // and an empty shown title becomes nullopt.
    if (!uri || !*uri) {
        Shown shown = shownWithoutPage();
        return shown.title.empty() ? std::nullopt : std::optional<std::string>(shown.title);
    }
    const char* title = webkit_web_view_get_title(ref.view);
    if (!title)
        return std::nullopt;
    return std::string(title);
}

std::optional<platform::Url> ExtensionTab::url(const webext::WebExtensionContext&) const {
    ViewRef ref(view_);
    if (!ref.view)
        return std::nullopt;
    const char* uri = webkit_web_view_get_uri(ref.view);
    if (!uri || !*uri)
        return shownWithoutPage().url;
    return platform::Url::parse(uri);
}

bool ExtensionTab::isLoadingComplete(const webext::WebExtensionContext&) const {
    ViewRef ref(view_);
    // A view that is gone counts as done loading.
    return !ref.view || !webkit_web_view_is_loading(ref.view);
}

void ExtensionTab::activate(const webext::WebExtensionContext&, Completion completion) {
    if (activateTab)
        activateTab();
    completion(std::nullopt);
}

void ExtensionTab::close(const webext::WebExtensionContext&, Completion completion) {
    // The closure may drop this adapter; keep what the completion needs on the stack.
    auto close = closeTab;
    if (close)
        close();
    completion(std::nullopt);
}

void ExtensionTab::loadURL(const platform::Url& url, const webext::WebExtensionContext&,
                           Completion completion) {
    ViewRef ref(view_);
    // A gone view is the one case in which a tab action reports an error to its completion.
    if (!ref.view) {
        completion(platform::Error(tabErrorDomain, "The tab is gone."));
        return;
    }
    webkit_web_view_load_uri(ref.view, url.string().c_str());
    completion(std::nullopt);
}

void ExtensionTab::moveInWindow(std::size_t index, const webext::WebExtensionContext&,
                                Completion completion) {
    if (moveTab)
        moveTab(index);
    completion(std::nullopt);
}
