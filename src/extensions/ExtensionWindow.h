#pragma once

#include <memory>

#include "webext/WebExtensionWindow.h"

class ExtensionHost;

// The browser's one window as the extension runtime sees it: its tabs and active tab come
// from the host's hooks, so the shell's tab list is the only truth.
class ExtensionWindow : public webext::WebExtensionWindow {
public:
    explicit ExtensionWindow(const std::shared_ptr<ExtensionHost>& host) : host_(host) {}

    std::vector<std::shared_ptr<webext::WebExtensionTab>>
    tabs(const webext::WebExtensionContext&) const override;
    std::shared_ptr<webext::WebExtensionTab> activeTab(const webext::WebExtensionContext&) const override;

private:
    std::weak_ptr<ExtensionHost> host_;
};
