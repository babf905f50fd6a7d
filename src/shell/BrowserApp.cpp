#include "shell/BrowserApp.h"

#include <glibmm/main.h>
#include <gtkmm/aboutdialog.h>

#include "data/AddressParser.h"
#include "data/StateStore.h"
#include "extensions/ExtensionHost.h"
#include "platform/toolkit/Appearance.h"
#include "platform/toolkit/WebProcessExtension.h"
#include "platform/toolkit/Workspace.h"
#include "shell/BrowserDownloads.h"
#include "webext/ExtensionScheme.h"

namespace {

std::optional<WebKitAutoplayPolicy> autoplayPolicy(Autoplay autoplay) {
    switch (autoplay) {
    case Autoplay::engineDefault:
        return std::nullopt;
    case Autoplay::allow:
        return WEBKIT_AUTOPLAY_ALLOW;
    case Autoplay::blockAudio:
        return WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND;
    case Autoplay::blockAll:
        return WEBKIT_AUTOPLAY_DENY;
    }
    return std::nullopt;
}

platform::AppearancePreference appearanceFor(BrowserAppearance appearance) {
    switch (appearance) {
    case BrowserAppearance::light:
        return platform::AppearancePreference::light;
    case BrowserAppearance::dark:
        return platform::AppearancePreference::dark;
    default:
        return platform::AppearancePreference::system;
    }
}

bool isWebAddress(const platform::Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

} // namespace

BrowserApp::BrowserApp(Glib::RefPtr<Gtk::Application> application)
    : application_(std::move(application)),
      // No document is read or written here: the data directory is only named.
      profile_(std::make_unique<ProfileContext>(BrowserProfile::primary(), StateStore::baseDirectory())),
      extensions_(tabs_, {[this](const TabRequest& request) -> BrowserTab& { return openTab(request); },
                          [this](const platform::Uuid& id) { closeTab(id); },
                          [this]() -> Gtk::Window* { return window_.get(); }}),
      session_(tabs_, [this](const TabRequest& request) -> BrowserTab& { return openTab(request); }),
      actions_(application_, [this] { return profile_.get(); }) {
    // Extension pages have an address scheme of their own, which the engine takes only
    // before its first web view.
    webext::ExtensionScheme::install();
    actions_.extensionHost = [this] { return extensions_.host(); };
}

BrowserApp::~BrowserApp() {
    // Callbacks the views still hold become no-ops before anything is taken apart, and the
    // tabs' engine handlers end before the objects they report to.
    life_ = platform::LifeToken();
    preferenceChanges_.disconnect();
    session_.attach(nullptr);
    extensions_.deactivate();
    for (const auto& tab : tabs_)
        tab->close();
    window_.reset();
}

BrowserProfiles& BrowserApp::profiles() {
    if (!profiles_)
        profiles_ = std::make_unique<BrowserProfiles>(StateStore::baseDirectory());
    return *profiles_;
}

BrowserDownloads& BrowserApp::downloads() {
    if (!downloads_)
        downloads_ = std::make_unique<BrowserDownloads>(
            life_.guard([this] { return profile_->values(); }),
            life_.guard([this]() -> Gtk::Window* { return window_.get(); }));
    return *downloads_;
}

// --- The application's life ---

void BrowserApp::launch() {
    // Every web process must load the browser's module, so it is in place before the
    // profile makes any view.
    platform::installWebProcessExtension(webkit_web_context_get_default());
    window_ = std::make_unique<BrowserWindow>(tabs_, actions_.group());
    window_->onNewTab = life_.guard([this] { newTab(); });
    window_->onCloseTab = life_.guard([this](const platform::Uuid& id) { closeTab(id); });
    window_->onHidden = life_.guard([this] { windowHidden(); });
    application_->add_window(*window_);
    actions_.install(commands());
    actions_.buildMenus();
    window_->setMoreMenu(actions_.moreMenu());

    activateProfile(profiles().selected(), ActivationMoment::launch);
    for (const platform::Url& url : pendingExternalURLs_)
        openTab(TabRequest::page(url));
    pendingExternalURLs_.clear();
    window_->present();
    BrowserTab* tab = tabs_.selected();
    if (tab && !tab->isBlank())
        gtk_widget_grab_focus(tab->widget());
    else
        window_->focusAddressField();
}

void BrowserApp::reopen() {
    if (window_ && !window_->get_visible())
        window_->present();
}

void BrowserApp::open(const std::vector<std::string>& addresses) {
    for (const std::string& text : addresses) {
        auto url = platform::Url::parse(text);
        // Only web addresses are taken from outside.
        if (!url || !isWebAddress(*url))
            continue;
        if (!window_) {
            pendingExternalURLs_.push_back(*url);
            continue;
        }
        openTab(TabRequest::page(*url));
    }
    if (window_)
        window_->present();
}

bool BrowserApp::continueActivity(const platform::UserActivity& activity) {
    if (!profile_->values().handoff || activity.activityType != platform::UserActivity::browsingWeb)
        return false;
    if (!activity.webpageURL || !isWebAddress(*activity.webpageURL))
        return false;
    openTab(TabRequest::page(*activity.webpageURL));
    return true;
}

void BrowserApp::shutdown() {
    // Saved once; nothing else is torn down.
    if (sessionSavedAtShutdown_ || !window_)
        return;
    sessionSavedAtShutdown_ = true;
    session_.save();
}

void BrowserApp::windowHidden() {
    // The application quits once no window is visible.
    for (Gtk::Window* window : application_->get_windows())
        if (window->get_visible())
            return;
    application_->quit();
}

// --- Profiles ---

void BrowserApp::activateProfile(const BrowserProfile& profile, ActivationMoment moment) {
    if (moment == ActivationMoment::profileSwitch) {
        session_.save();
        if (window_) {
            window_->dismissReader();
            window_->address().closeSuggestions();
        }
        // The old profile's documents must never reach the new profile's, so the keeper
        // lets go of them before the tabs go; the old extensions are gone before them too.
        session_.attach(nullptr);
        dropExtensions();
        tabs_.clear();
    }
    preferenceChanges_.disconnect();
    if (window_)
        window_->attach(nullptr);
    profile_ = std::make_unique<ProfileContext>(profile, profiles().directory(profile));
    profile_->onDownload = life_.guard([this](WebKitDownload* download) { startDownload(download); });
    profile_->connectNetwork();
    // Before the session comes back, so that its tabs get their adapters.
    extensions_.activate(*profile_);
    if (window_ && extensions_.host())
        window_->insert_action_group("extensions", extensions_.host()->actionGroup());
    session_.attach(profile_.get());
    if (window_)
        window_->attach(profile_.get());

    lastAppliedPreferences_.reset();
    applyPreferences(profile_->values());
    // Later values arrive on a later turn of the main loop, and only while the context
    // whose store published them is still the active one. The context is known by its
    // generation, not its address: a later one may be allocated where an old one was.
    std::uint64_t publisher = profile_->generation();
    preferenceChanges_ = profile_->preferences().valuesChanged().connect(
        life_.guard([this, publisher](const BrowserPreferences& values) {
            platform::postToMain(life_.guard([this, publisher, values] {
                if (profile_->generation() == publisher)
                    applyPreferences(values);
            }));
        }));

    session_.restore(moment == ActivationMoment::launch ? StartupRule::respect
                                                        : StartupRule::reopenSavedTabs);
    if (window_)
        window_->focusSelectedTab();
    // Last: loading the extensions may ask the user, and the window is ready for it.
    extensions_.restore();
}

void BrowserApp::dropExtensions() {
    if (window_ && extensions_.host())
        window_->remove_action_group("extensions");
    extensions_.deactivate();
}

void BrowserApp::applyPreferences(const BrowserPreferences& values) {
    std::optional<BrowserPreferences> old = lastAppliedPreferences_;
    lastAppliedPreferences_ = values;
    auto changed = [&](auto field) { return !old || field(*old) != field(values); };

    if (changed([](const BrowserPreferences& p) { return p.appearance; }))
        platform::Appearance::shared().setPreference(appearanceFor(values.appearance));
    if (changed([](const BrowserPreferences& p) { return p.blockAllCookies; }))
        profile_->applyCookiePolicy(values.blockAllCookies);
    if (window_)
        window_->applyPreferences(values, old);
    for (const auto& tab : tabs_)
        tab->applyPreferences(values);
    if (old && old->historyRetention != values.historyRetention) {
        profile_->prune(values.historyRetention, platform::now());
        profile_->documentsChanged();
    }
    if (window_)
        window_->address().refreshSuggestions();
}

// --- Tabs ---

BrowserTab& BrowserApp::openTab(const TabRequest& request) {
    BrowserPreferences values = profile_->values();
    bool isPrivate = request.privacy == TabPrivacy::privateBrowsing;
    WebKitNetworkSession* session =
        isPrivate ? profile_->ensurePrivateSession(values.blockAllCookies) : profile_->session();
    // The extensions reach every page of a tab that is not private, pop-ups included.
    platform::GRef<WebKitUserContentManager> extensionContent =
        extensions_.userContentManager(request.privacy);
    TabRequest built = request;
    built.userContentManager = extensionContent.get();
    auto made = std::make_unique<BrowserTab>(built, session, autoplayPolicy(values.autoplay),
                                             static_cast<TabPolicy&>(*this));
    made->applyPreferences(values);
    bool nextToCurrent = request.placement == TabPlacement::byPreference && values.openTabsNextToCurrent;
    BrowserTab& tab = tabs_.add(std::move(made),
                                nextToCurrent ? TabList::Position::afterSelected : TabList::Position::atEnd);
    tab.start(request.loading);
    if (request.selection == TabSelection::yes) {
        tabs_.select(tab.id());
        if (!request.address && !request.popup && window_)
            window_->focusAddressField();
    }
    return tab;
}

void BrowserApp::newTab() {
    BrowserPreferences values = profile_->values();
    std::optional<platform::Url> url;
    if (values.newTab == NewTabPage::homepage)
        url = AddressParser::webURL(values.homepage);
    openTab(TabRequest::page(url));
}

void BrowserApp::newPrivateTab() {
    TabRequest request;
    request.privacy = TabPrivacy::privateBrowsing;
    openTab(request);
}

void BrowserApp::closeTab(const platform::Uuid& id) {
    BrowserTab* tab = tabs_.withID(id);
    if (!tab)
        return;
    if (!tab->isPrivate() && profile_->values().historyRetention != HistoryRetention::never) {
        auto address = tab->pageAddress();
        profile_->rememberClosedTab(SavedTab{
            tab->id(), tab->title(), address ? std::optional<std::string>(address->string()) : std::nullopt});
    }
    bool wasPrivate = tab->isPrivate();
    std::unique_ptr<BrowserTab> closed = tabs_.remove(id);
    if (wasPrivate && !tabs_.hasPrivateTabs())
        profile_->dropPrivateSession();
    closed.reset();
    if (tabs_.empty())
        openTab(TabRequest{});
}

void BrowserApp::closeSelectedTab() {
    if (BrowserTab* tab = tabs_.selected())
        closeTab(tab->id());
}

void BrowserApp::reopenClosedTab() {
    auto saved = profile_->takeRecentlyClosed();
    if (!saved)
        return;
    TabRequest request = TabRequest::page(saved->url ? platform::Url::parse(*saved->url) : std::nullopt);
    request.title = saved->title;
    openTab(request);
}

void BrowserApp::openMenuURL(const std::string& address) {
    if (auto url = platform::Url::parse(address))
        openTab(TabRequest::page(*url));
}

void BrowserApp::openPasswords() {
    platform::workspace::openApplication("com.apple.Passwords");
}

void BrowserApp::openSafari() {
    platform::workspace::openApplication("com.apple.Safari");
}

void BrowserApp::startDownload(WebKitDownload* download) {
    downloads().track(download);
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (BrowserTab* tab = view ? tabs_.withView(view) : nullptr)
        tab->becameDownload();
}

// --- Commands ---

BrowserCommands BrowserApp::commands() {
    BrowserCommands c;
    auto window = [this] { return window_.get(); };
    c.about = [this] { showAbout(); };
    c.quit = [this] { application_->quit(); };
    c.hide = [window] { window()->minimize(); };
    c.minimize = [window] { window()->minimize(); };
    c.zoom = [window] {
        if (window()->is_maximized())
            window()->unmaximize();
        else
            window()->maximize();
    };
    c.newTab = [this] { newTab(); };
    c.newPrivateTab = [this] { newPrivateTab(); };
    // A key settings window would take this command first; there is none yet.
    c.closeTab = [this] { closeSelectedTab(); };
    c.reopenClosedTab = [this] { reopenClosedTab(); };
    c.addBookmark = [window] { window()->addBookmark(); };
    c.openPasswords = [this] { openPasswords(); };
    c.openSafari = [this] { openSafari(); };
    c.focusAddress = [window] { window()->focusAddressField(); };
    c.reloadPage = [window] { window()->reloadPage(); };
    c.goHome = [window] { window()->goHome(); };
    c.toggleReader = [window] { window()->toggleReader(); };
    c.goBack = [window] { window()->goBack(); };
    c.goForward = [window] { window()->goForward(); };
    c.selectNextTab = [this] { tabs_.selectOffset(1); };
    c.selectPreviousTab = [this] { tabs_.selectOffset(-1); };
    c.selectTabByNumber = [this](int number) { tabs_.selectNumber(number); };
    c.openMenuURL = [this](const std::string& address) { openMenuURL(address); };
    return c;
}

void BrowserApp::showAbout() {
    auto* about = new Gtk::AboutDialog();
    about->set_program_name("Vannic Ostrel Browser");
    about->set_logo_icon_name("com.vannicostrel.Browser");
    about->set_comments("A web browser built on WebKitGTK.");
    about->set_transient_for(*window_);
    about->set_modal(true);
    about->set_hide_on_close(true);
    about->signal_hide().connect([about] { Glib::signal_idle().connect_once([about] { delete about; }); });
    about->present();
}

// --- What the tabs ask ---

void BrowserApp::openInNewTab(const BrowserTab& opener, const platform::Url& url, TabSelection selection) {
    TabRequest request = TabRequest::page(url);
    request.selection = selection;
    request.privacy = opener.isPrivate() ? TabPrivacy::privateBrowsing : TabPrivacy::normal;
    openTab(request);
}

WebKitWebView* BrowserApp::openPopup(const BrowserTab& opener, WebKitWebView* relatedView,
                                     TabSelection selection) {
    TabRequest request;
    request.selection = selection;
    request.privacy = opener.isPrivate() ? TabPrivacy::privateBrowsing : TabPrivacy::normal;
    platform::WebViewConfiguration configuration;
    configuration.relatedView = relatedView;
    request.popup = configuration;
    return openTab(request).webView();
}

void BrowserApp::navigationBlocked(const BrowserTab& tab, const platform::Url& url) {
    if (window_ && tabs_.selected() == &tab)
        window_->showBlockedHTTP(url);
}

void BrowserApp::askPermission(const BrowserTab&, const std::string& site, const std::string& use,
                               std::function<void(bool)> answer) {
    // With no window nobody can be asked, so the request is refused.
    if (!window_) {
        answer(false);
        return;
    }
    window_->askPermission(site, use, std::move(answer));
}

bool BrowserApp::allowsExtensionNavigation(const platform::Url& url,
                                           const std::optional<platform::Url>& source) {
    return extensions_.allowsNavigation(url, source);
}
