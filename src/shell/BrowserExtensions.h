#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/MainThread.h"
#include "platform/Url.h"
#include "platform/Uuid.h"
#include "shell/TabList.h"
#include "shell/TabRequest.h"

namespace Gtk {
class Window;
}

class ExtensionHost;
class ExtensionTab;
class ProfileContext;

// The active profile's extension host and the adapters through which it sees the tabs.
// The host is made when a profile becomes active and dropped, deactivated, before the
// profile's tabs go; while it lives, every tab that is not private has an adapter, and the
// tab list's changes reach the host's controller as tab messages. Main thread only.
class BrowserExtensions {
public:
    // What the host may ask of the rest of the browser.
    struct Shell {
        // Opens a tab as asked and returns it.
        std::function<BrowserTab&(const TabRequest&)> openTab;
        std::function<void(const platform::Uuid&)> closeTab;
        // The browser window, or null before the launch.
        std::function<Gtk::Window*()> window;
    };

    BrowserExtensions(TabList& tabs, Shell shell);
    ~BrowserExtensions();
    BrowserExtensions(const BrowserExtensions&) = delete;
    BrowserExtensions& operator=(const BrowserExtensions&) = delete;

    // Makes the profile's host, which reads its list and loads nothing yet, and sets its
    // hooks. Any host still active is deactivated first.
    void activate(ProfileContext& profile);
    // Loads the profile's extensions: the last step of an activation.
    void restore();
    // Unloads everything, drops the host and forgets every adapter; no tab message is sent
    // afterwards.
    void deactivate();

    // The active host changed its list or what it has loaded (its `signalChanged`).
    sigc::signal<void()>& signalChanged() { return changed_; }

    // The active profile's host; null between a deactivation and the next activation.
    ExtensionHost* host() const { return host_.get(); }
    // A new user-content manager of the host's controller for a tab's view, so that the
    // extensions reach its pages; none for a private tab or without a host.
    platform::GRef<WebKitUserContentManager> userContentManager(TabPrivacy privacy) const;
    // Whether a navigation to an extension's address may go ahead: asked for by `source`
    // (none: the user's own load). False without a host.
    bool allowsNavigation(const platform::Url& target, const std::optional<platform::Url>& source) const;

    // The adapters of the tabs that have one, in strip order; the selected tab's, if any.
    std::vector<std::shared_ptr<ExtensionTab>> adapters() const;
    std::shared_ptr<ExtensionTab> activeAdapter() const;
    std::shared_ptr<ExtensionTab> adapter(const platform::Uuid& id) const;

private:
    void added(BrowserTab& tab);
    void selected(BrowserTab& tab);
    void moved(BrowserTab& tab);
    // Moves a tab to an index among the tabs that are not private (an extension asked).
    void moveAmongPublic(const platform::Uuid& id, std::size_t index);
    void removed(BrowserTab& tab);
    // The tabs that are not private, in strip order.
    std::vector<platform::Uuid> publicOrder() const;

    TabList& tabs_;
    Shell shell_;
    std::shared_ptr<ExtensionHost> host_;
    sigc::connection hostChanges_;
    sigc::signal<void()> changed_;
    std::map<platform::Uuid, std::shared_ptr<ExtensionTab>> extensionTabs_;
    // What the messages need of the past: the tab selected until now and the strip order
    // of the tabs that are not private before a move.
    std::optional<platform::Uuid> lastSelected_;
    std::vector<platform::Uuid> order_;
    std::vector<sigc::connection> observations_;
    platform::LifeToken life_;
};
