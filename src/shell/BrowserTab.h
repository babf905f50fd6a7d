#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include "data/BrowserPreferences.h"
#include "platform/GObjectRef.h"
#include "platform/MainThread.h"
#include "platform/Url.h"
#include "platform/Uuid.h"
#include "platform/toolkit/PageGuard.h"
#include "platform/toolkit/WebViews.h"
#include "shell/LoadFailure.h"
#include "shell/NavigationPolicy.h"
#include "shell/TabEvent.h"
#include "shell/TabPolicy.h"
#include "shell/TabRequest.h"

// A main-frame load that ended before its page arrived, for a reason the user is told.
struct FailedLoad {
    platform::Url address;
    loadfailure::Failure failure;
};

// One tab: its identity, its web view and the addresses it stands for. It answers the
// engine's questions about its own view with the navigation rules, asks `TabPolicy` for
// what it cannot decide alone, and reports every change through `signalChanged()`.
class BrowserTab {
public:
    // Builds the tab and its web view in `session` (ignored for a pop-up, which shares its
    // opener's); loads nothing until `start`.
    BrowserTab(const TabRequest& request, WebKitNetworkSession* session,
               std::optional<WebKitAutoplayPolicy> autoplay, TabPolicy& policy);
    ~BrowserTab();
    BrowserTab(const BrowserTab&) = delete;
    BrowserTab& operator=(const BrowserTab&) = delete;

    const platform::Uuid& id() const { return id_; }
    bool isPrivate() const { return privacy_ == TabPrivacy::privateBrowsing; }
    TabPrivacy privacy() const { return privacy_; }
    const std::string& title() const { return title_; }
    // The title of the page the tab stands for, as known now (what a bookmark of it
    // keeps): the shown page's own title, else the one the tab last knew for that address,
    // else the address's host, else the address. Only a tab without an address has its
    // creation title.
    std::string pageTitle() const;
    WebKitWebView* webView() const { return webView_.get(); }
    GtkWidget* widget() const { return GTK_WIDGET(webView_.get()); }

    // The web view's current address, kept verbatim.
    std::optional<platform::Url> webViewURL() const;
    // The address the shell last asked for or saw committed, finished or moved to within
    // the document.
    const std::optional<platform::Url>& lastAddress() const { return lastAddress_; }
    // The address of the document on show: where it committed, then where the page moved
    // within it without a load.
    const std::optional<platform::Url>& committedAddress() const { return committedAddress_; }
    // The address the tab stands for: the committed one while its navigation became a
    // download, else the web view's, else the last known one.
    std::optional<platform::Url> pageAddress() const;
    bool isLoading() const;
    // Loading, but the engine has not yet begun the load (no "load started" since the
    // view began loading): its web process may still be starting.
    bool isAwaitingEngine() const { return isLoading() && !engineLoading_; }
    // No page and none on its way: the start view stands in for it.
    bool isBlank() const { return !pageAddress() && !isLoading(); }
    double progress() const;
    bool canGoBack() const;
    bool canGoForward() const;
    bool hasDeferredLoad() const { return deferredAddress_.has_value(); }
    // The current navigation became a download.
    bool isDownloadingNavigation() const { return downloadingNavigation_; }
    // The tab was opened for one address (handed over by the desktop, a link opened in a
    // new tab or window), nobody asked it for another and it has shown no page yet.
    bool isOnlyForItsFirstAddress() const {
        return openedFor_ == OpenedFor::oneAddress && !committedAddress_;
    }
    // The current navigation failed before it committed.
    bool navigationFailed() const { return failedNavigation_; }
    // The last load of the tab's page failed for a reason the user is told, and nothing has
    // been shown since: the tab stands for the address that failed. A load cancelled on
    // purpose (a new navigation, a download, a refusal, a stop) is none.
    const std::optional<FailedLoad>& failedLoad() const { return failedLoad_; }
    // The page's web process ended (it crashed, or the system ended it) and nothing was
    // loaded since: the view shows nothing, and the tab still stands for its page.
    bool processEnded() const { return processEnded_; }

    // The first load of the address the tab was made with, now or on first selection.
    void start(TabLoading loading);
    // Starts a load deferred by `start`, or the reload of a page whose web process ended,
    // if there is one.
    void loadDeferred();
    // Loads an address the way the shell loads every page it asks for itself.
    void load(const platform::Url& url);
    void goBack();
    void goForward();
    // Stops a page that loads, else reloads one that is shown, loads again in a new web
    // process the page whose process ended, or loads again the address that failed.
    void reloadOrStop();
    // Zoom, font size, gestures, inspector and the rules the web process enforces.
    void applyPreferences(const BrowserPreferences& values);
    // The engine turned the current navigation into a download.
    void becameDownload();
    // Ends the engine's reports and stops loading: the tab is about to go.
    void close();

    sigc::signal<void(TabEvent)>& signalChanged() { return changed_; }

private:
    void connectWebView();
    void guardWebView();
    // Loads an address the shell asks for, with its host's script rule set first.
    void loadAddress(const platform::Url& url);
    void insecureRequestBlocked(const std::string& url);
    void decideNavigation(WebKitNavigationPolicyDecision* decision, navigation::NewWindow newWindow);
    void decideResponse(WebKitResponsePolicyDecision* decision);
    WebKitWebView* createPopup(WebKitNavigationAction* action);
    void adaptContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);
    bool requestPermission(WebKitPermissionRequest* request);
    void closeRequested();
    // Back or forward to an entry of the view's list; nothing without one.
    void goToListItem(WebKitBackForwardListItem* item);
    void titleChanged();
    // The view's address changed: checked once the engine's reports of the moment are
    // all in (a load's start comes right after the address it goes to).
    void addressMayHaveMoved();
    // Follows the view's address when the document on show moved to it without a load.
    void followAddressInDocument();
    void webProcessEnded();
    // A main-frame load ended without its page; `failure` is nothing for one ended on purpose.
    void loadFailed(WebKitLoadEvent event, const char* uri,
                    const std::optional<loadfailure::Failure>& failure);
    void loadChanged(WebKitLoadEvent event);
    void committed();
    void finished();
    void emit(TabEvent event) { changed_.emit(event); }

    const platform::Uuid id_;
    const TabPrivacy privacy_;
    // A tab the page's own script opened (a pop-up) may be closed by its page; no other.
    enum class OpenedByScript { no, yes };
    const OpenedByScript openedByScript_;
    // What the tab was opened for, until the shell loads something else in it.
    enum class OpenedFor { nothing, oneAddress };
    OpenedFor openedFor_;
    TabPolicy& policy_;
    platform::GRef<WebKitWebView> webView_;
    // Refuses and holds back the view's main-frame requests in its web process before
    // they leave, and names the frames that ask for devices.
    std::unique_ptr<platform::PageGuard> guard_;
    std::string title_;
    // The address `title_` was learnt for (at creation and when a page finished).
    std::optional<platform::Url> titleAddress_;
    std::optional<platform::Url> lastAddress_;
    std::optional<platform::Url> committedAddress_;
    std::optional<platform::Url> deferredAddress_;
    bool downloadingNavigation_ = false;
    // The view's address when its navigation became a download (it may keep it a while).
    std::optional<platform::Url> downloadAddress_;
    // A load of the tab's own was asked of the engine, which has not begun it yet: the
    // view shows its address meanwhile.
    bool ownLoadAsked_ = false;
    // Between a load's start and its commit: the view shows the address being loaded.
    bool provisional_ = false;
    // The check of the view's address waiting for the main loop's next idle moment.
    sigc::connection addressCheck_;
    // The current navigation failed before it committed: the engine's FINISHED that
    // follows is no finished page.
    bool failedNavigation_ = false;
    std::optional<FailedLoad> failedLoad_;
    bool processEnded_ = false;
    // Whether the user's last input to the view has had its window already. The first
    // state is that of a view the browser's own script may act in before any input.
    navigation::InputSpent windowInput_ = navigation::InputSpent::no;
    // The engine reported the start of a load since the view last stopped loading.
    bool engineLoading_ = false;
    sigc::signal<void(TabEvent)> changed_;
    // Held weakly by what may outlive the tab (the items of a page's menu).
    platform::LifeToken life_;
    // The web view's signal handlers; cleared when the tab closes, which ends them.
    std::vector<platform::SignalConnection> observations_;
};
