#include "shell/BrowserApp.h"

#include "platform/Workspace.h"

// Addresses handed over by the desktop, and the applications outside the browser.

void BrowserApp::applicationOpen(const std::vector<std::string>& addresses) {
    for (const std::string& text : addresses) {
        auto url = platform::Url::parse(text);
        // Only web addresses are taken from outside.
        if (!url || (url->scheme() != "http" && url->scheme() != "https"))
            continue;
        if (!window_) {
            pendingExternalURLs_.push_back(*url);
            continue;
        }
        createTab(*url, platform::Uuid::random(), "New Tab", true, std::nullopt, false, false);
    }
    if (window_)
        window_->present();
}

void BrowserApp::openPasswords() { platform::workspace::openApplication("com.apple.Passwords"); }
