#pragma once

#include <optional>

#include <webkit/webkit.h>

#include "platform/Url.h"
#include "webext/WebExtensionTab.h"

// A tab that is nothing but a web view the test made: its address is the view's.
class ViewTab : public webext::WebExtensionTab {
public:
    explicit ViewTab(WebKitWebView* view) : view_(view) {}
    WebKitWebView* webView(const webext::WebExtensionContext&) const override { return view_; }
    std::optional<platform::Url> url(const webext::WebExtensionContext&) const override {
        const char* address = webkit_web_view_get_uri(view_);
        return address ? platform::Url::parse(address) : std::nullopt;
    }

private:
    WebKitWebView* view_;
};
