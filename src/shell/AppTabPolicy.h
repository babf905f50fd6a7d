#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/MainThread.h"
#include "shell/TabPolicy.h"

class BrowserApp;

// The shell's answers to its tabs' questions: the active profile's preferences, new tabs
// and pop-ups opened through the application, the window's banner and permission sheet,
// and the extensions' word on their own addresses.
class AppTabPolicy : public TabPolicy {
public:
    explicit AppTabPolicy(BrowserApp& app) : app_(app) {}
    AppTabPolicy(const AppTabPolicy&) = delete;
    AppTabPolicy& operator=(const AppTabPolicy&) = delete;

    BrowserPreferences currentPreferences() override;
    void openInNewTab(const BrowserTab& opener, const platform::Url& url, TabSelection selection,
                      TabPlacement placement) override;
    WebKitWebView* openPopup(const BrowserTab& opener, WebKitWebView* relatedView,
                             TabSelection selection) override;
    void navigationBlocked(const BrowserTab& tab, const platform::Url& url) override;
    void askPermission(const BrowserTab& tab, const std::string& site, const std::string& use,
                       std::function<void(bool)> answer) override;
    bool allowsExtensionNavigation(const platform::Url& url,
                                   const std::optional<platform::Url>& source) override;
    void closeByPage(const BrowserTab& tab) override;

private:
    BrowserApp& app_;
    platform::LifeToken life_;
};
