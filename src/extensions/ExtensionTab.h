#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <webkit/webkit.h>

#include "webext/WebExtensionTab.h"

class ExtensionHost;

// One browser tab as the extension runtime sees it. The shell makes one per tab that is
// not private, keeps it while the tab lives and sets the two closures; the web view is
// held weakly (the tab owns it).
class ExtensionTab : public webext::WebExtensionTab {
public:
    ExtensionTab(WebKitWebView* webView, const std::shared_ptr<ExtensionHost>& host);
    ~ExtensionTab() override;
    ExtensionTab(const ExtensionTab&) = delete;
    ExtensionTab& operator=(const ExtensionTab&) = delete;

    // Selects this tab; closes this tab; moves it to an index among the window's tabs that
    // are not private. Set by the shell; until then they do nothing.
    std::function<void()> activateTab = [] {};
    std::function<void()> closeTab = [] {};
    std::function<void(std::size_t)> moveTab = [](std::size_t) {};
    // What the tab shows while its view holds no page (the start page, a restored tab whose
    // load waits): its title and address as the tab strip and the address field have them.
    // Set by the shell; until then nothing.
    struct Shown {
        std::string title;
        std::optional<platform::Url> url;
    };
    std::function<Shown()> shownWithoutPage = [] { return Shown{}; };

    std::shared_ptr<webext::WebExtensionWindow> window(const webext::WebExtensionContext&) const override;
    std::size_t indexInWindow(const webext::WebExtensionContext&) const override;
    WebKitWebView* webView(const webext::WebExtensionContext&) const override;
    std::optional<std::string> title(const webext::WebExtensionContext&) const override;
    std::optional<platform::Url> url(const webext::WebExtensionContext&) const override;
    bool isLoadingComplete(const webext::WebExtensionContext&) const override;
    void activate(const webext::WebExtensionContext&, Completion completion) override;
    void close(const webext::WebExtensionContext&, Completion completion) override;
    void loadURL(const platform::Url& url, const webext::WebExtensionContext&,
                 Completion completion) override;
    void moveInWindow(std::size_t index, const webext::WebExtensionContext&, Completion completion) override;

    // The view, or null once it is gone.
    WebKitWebView* view() const;

private:
    mutable GWeakRef view_;
    std::weak_ptr<ExtensionHost> host_;
};
