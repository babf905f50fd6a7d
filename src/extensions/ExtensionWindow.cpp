/*
 * Reads the tabs and the active tab from the host's hooks on each call, leaving out null tabs, and
 * answers with an empty list or null once the host is gone or a hook is unset.
 */
#include "extensions/ExtensionWindow.h"

#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionTab.h"

std::vector<std::shared_ptr<webext::WebExtensionTab>>
ExtensionWindow::tabs(const webext::WebExtensionContext&) const {
    std::vector<std::shared_ptr<webext::WebExtensionTab>> out;
    if (auto host = host_.lock(); host && host->getTabs)
        for (auto& tab : host->getTabs())
            if (tab)
                out.push_back(tab);
    return out;
}

std::shared_ptr<webext::WebExtensionTab>
ExtensionWindow::activeTab(const webext::WebExtensionContext&) const {
    if (auto host = host_.lock(); host && host->getActiveTab)
        return host->getActiveTab();
    return nullptr;
}
