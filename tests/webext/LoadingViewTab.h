#pragma once

#include <webkit/webkit.h>

#include "webext/ViewTab.h"

// A tab that reports its view's loading as the browser's tabs do.
class LoadingViewTab : public ViewTab {
public:
    explicit LoadingViewTab(WebKitWebView* view) : ViewTab(view), view_(view) {}
    bool isLoadingComplete(const webext::WebExtensionContext&) const override {
        return !webkit_web_view_is_loading(view_);
    }

private:
    WebKitWebView* view_;
};
