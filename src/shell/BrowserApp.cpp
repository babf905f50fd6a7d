#include "shell/BrowserApp.h"

#include <algorithm>

#include <glibmm/main.h>

#include "data/AddressParser.h"
#include "data/StateStore.h"
#include "extensions/ExtensionHost.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "platform/toolkit/Appearance.h"
#include "platform/toolkit/WebProcessExtension.h"
#include "shell/BrowserDownloads.h"
#include "shell/LaunchTrace.h"
#include "shell/NavigationPolicy.h"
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

platform::BlockAllCookies cookieRule(const BrowserPreferences& values) {
    return values.blockAllCookies ? platform::BlockAllCookies::yes : platform::BlockAllCookies::no;
}

bool isWebAddress(const platform::Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

// The temporary files that writes cut short (a kill, a power cut) left beside the
// browser's documents: the profile list, each profile's session, preferences and extension
// list, and the older extension lists among the stored defaults. Nothing else in those
// folders is touched.
void removeStaleWrites(const BrowserProfiles& profiles) {
    auto named = [](std::initializer_list<std::string_view> names) {
        return [names](std::string_view document) {
            return std::find(names.begin(), names.end(), document) != names.end();
        };
    };
    platform::removeStaleTemporaryFiles(profiles.root(), named({"profiles.json"}));
    for (const BrowserProfile& profile : profiles.all())
        platform::removeStaleTemporaryFiles(profiles.directory(profile),
                                            named({"session.json", "preferences.json", "extensions.json"}));
    platform::UserDefaults::removeStaleTemporaryFiles();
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
    // The window tells of a session that cannot be saved (launch shows one that began
    // before the window was built).
    sessionProblem_ = session_.signalSaveProblem().connect([this](const std::optional<std::string>& failure) {
        if (!window_)
            return;
        // While the banner says that the profile keeps nothing on disk, it says more than
        // a save's failure or success would.
        if (profile_ && profile_->websiteDataProblem() && window_->notice().shown())
            return;
        window_->showSessionSaveProblem(failure);
    });
    // Extension pages have an address scheme of their own, which the engine takes only
    // before its first web view.
    webext::ExtensionScheme::install();
    actions_.extensionHost = [this] { return extensions_.host(); };
    // The flow is this object's own, so its hooks never outlive it.
    ImportFlow::Hooks hooks;
    hooks.activeProfile = [this]() -> std::optional<BrowserProfile> { return profile_->profile(); };
    hooks.state = [this] { return &profile_->state; };
    hooks.historyRetention = [this] { return profile_->values().historyRetention; };
    // The session keeper writes the document when the profile reports the change.
    hooks.saveSession = [this] { profile_->documentsChanged(); };
    hooks.updateBookmarkButton = [this] {
        if (window_)
            window_->updateBookmarkButton();
    };
    importFlow_ = std::make_unique<ImportFlow>(std::move(hooks));
    // The settings window lists the installed extensions again whenever the host changes them.
    extensionChanges_ = extensions_.signalChanged().connect([this] {
        if (settingsWindow_)
            settingsWindow_->extensionsChanged();
    });
}

BrowserApp::~BrowserApp() {
    // Callbacks the views still hold become no-ops before anything is taken apart, and the
    // tabs' engine handlers end before the objects they report to.
    life_ = platform::LifeToken();
    extensionChanges_.disconnect();
    preferenceChanges_.disconnect();
    sessionProblem_.disconnect();
    session_.attach(nullptr);
    extensions_.deactivate();
    for (const auto& tab : tabs_)
        tab->close();
    settingsWindow_.reset();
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
    launchtrace::mark("launch");
    // The restore, the handed-over addresses' tabs and their selection are written once,
    // as the launch ends, instead of one write (and its flush to the disk) each before
    // the window is built.
    SessionKeeper::Batch oneWrite(session_);
    // Before anything reads or writes the documents.
    removeStaleWrites(profiles());
    // Every web process must load the browser's module, so it is in place before the
    // profile makes any view.
    platform::installWebProcessExtension(webkit_web_context_get_default());
    // The engine's web and network processes take longer to start than the chrome takes to
    // build, so the first pages start loading first (the restored tabs, then the addresses
    // handed over) and the window is built while those processes start.
    activateProfile(profiles().selected(), ActivationMoment::launch);
    for (const platform::Url& url : pendingExternalURLs_)
        openTab(TabRequest::page(url));
    pendingExternalURLs_.clear();
    launchtrace::mark("first load started");

    window_ = std::make_unique<BrowserWindow>(tabs_, actions_.group());
    window_->onNewTab = life_.guard([this] { newTab(); });
    window_->onCloseTab = life_.guard([this](const platform::Uuid& id) { closeTab(id); });
    window_->onHidden = life_.guard([this] { windowHidden(); });
    window_->onMoreMenuOpening = life_.guard([this] { actions_.moreMenuOpening(); });
    application_->add_window(*window_);
    launchtrace::mark("window built");
    actions_.onCustomRows = life_.guard([this](const std::vector<BrowserActions::CustomRow>& rows) {
        if (window_)
            window_->placeMenuRows(rows);
    });
    actions_.install(commands_.table());
    actions_.buildMenus();
    window_->setMoreMenu(actions_.moreMenu());
    launchtrace::mark("menus built");
    // What the activation does for a window, now that there is one.
    if (extensions_.host())
        window_->insert_action_group("extensions", extensions_.host()->actionGroup());
    window_->attach(profile_.get());
    window_->applyPreferences(profile_->values(), std::nullopt);
    if (session_.saveFailing())
        window_->showSessionSaveProblem(session_.lastSaveFailure());
    showProfileNotices();
    launchtrace::mark("window attached");
    // Last: loading the extensions may ask the user, and the window is ready for it.
    extensions_.restore();
    launchtrace::mark("extensions restored");

    window_->present();
    launchtrace::mark("presented");
    launchtrace::watchFrames(GTK_WIDGET(window_->gobj()));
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
    // The settings window edits the old profile's stores and may be the one asking for
    // this switch: it closes now and is destroyed on a later turn.
    bool disposing = settingsWindow_ != nullptr;
    SettingsWindowController::dispose(std::move(settingsWindow_));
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
    std::shared_ptr<ProfileContext> previous = std::move(profile_);
    profile_ = std::make_unique<ProfileContext>(profile, profiles().directory(profile));
    // Until then its stores stay: the old context goes after the disposed window.
    if (disposing)
        Glib::signal_idle().connect_once([previous] {}, Glib::PRIORITY_LOW);
    previous.reset();
    profile_->onDownload = life_.guard([this](WebKitDownload* download) { startDownload(download); });
    profile_->connectNetwork();
    launchtrace::mark("network session");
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
    // At launch the window comes later and tells it then.
    if (window_)
        showProfileNotices();
    launchtrace::mark("session restored");
    // At launch the window is built after this, and launch finishes the activation.
    if (!window_)
        return;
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
        profile_->applyCookiePolicy(cookieRule(values));
    if (window_)
        window_->applyPreferences(values, old);
    for (const auto& tab : tabs_)
        tab->applyPreferences(values);
    // The extensions' backgrounds and popups are held to HTTPS-only mode like tabs.
    if (ExtensionHost* host = extensions_.host())
        host->controller().setPageRules(navigation::pageRules(values));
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
        isPrivate ? profile_->ensurePrivateSession(cookieRule(values)) : profile_->session();
    // The extensions reach every page of a tab that is not private, pop-ups included.
    platform::GRef<WebKitUserContentManager> extensionContent =
        extensions_.userContentManager(request.privacy);
    TabRequest built = request;
    built.userContentManager = extensionContent.get();
    auto made = std::make_unique<BrowserTab>(built, session, autoplayPolicy(values.autoplay), tabPolicy_);
    made->applyPreferences(values);
    bool nextToCurrent = request.placement == TabPlacement::afterSelected ||
                         (request.placement == TabPlacement::byPreference && values.openTabsNextToCurrent);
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

void BrowserApp::startDownload(WebKitDownload* download) {
    downloads().track(download);
    WebKitWebView* view = webkit_download_get_web_view(download);
    BrowserTab* tab = view ? tabs_.withView(view) : nullptr;
    if (!tab)
        return;
    tab->becameDownload();
    // A tab opened only for this address would stay a blank tab: it goes, unless it is the
    // window's last. The engine is still inside the tab's view, so on the next turn.
    if (tab->isOnlyForItsFirstAddress() && tabs_.size() > 1)
        platform::postToMain(life_.guard([this, id = tab->id()] {
            if (BrowserTab* still = tabs_.withID(id); still && still->isOnlyForItsFirstAddress())
                closeTab(id);
        }));
}

void BrowserApp::showProfileNotices() {
    if (!window_ || !profile_)
        return;
    if (const auto& problem = profile_->websiteDataProblem()) {
        window_->notice().show(
            "This profile’s data can’t be kept on this computer. Nothing you do now will be "
            "kept when you quit.",
            *problem);
        return;
    }
    std::string message;
    std::string detail;
    auto add = [&](const std::string& sentence, const std::string& where) {
        message += (message.empty() ? "" : " ") + sentence;
        detail += (detail.empty() ? "" : " ") + where;
    };
    if (const auto& session = profile_->store().unreadable()) {
        const std::string path = profile_->store().path().string();
        add("Your tabs, history and bookmarks couldn’t be read, so a new session was started.",
            session->keptAs ? "The unreadable file was kept as “" + session->keptAs->string() + "”."
                            : "The unreadable file “" + path + "” is left as it was.");
    }
    if (profile_->preferences().persistenceError() == std::string(PreferencesStore::readFailure))
        add("Your settings couldn’t be read, so the defaults are in use.",
            "The unreadable file will be kept as “" + profile_->preferences().path().string() +
                ".unreadable” when a setting changes.");
    if (const auto& error = profiles().readError())
        add("The list of profiles couldn’t be read, so only the main profile is shown.",
            "“" + profiles().catalogFile().string() + "” is left as it was (" + error->message() + ").");
    if (!message.empty())
        window_->notice().show(message, detail);
}

// --- The settings window ---

void BrowserApp::openSettingsWindow(std::optional<SettingsSection> section) {
    if (section)
        SettingsWindowController::dispose(std::move(settingsWindow_));
    if (!settingsWindow_) {
        settingsWindow_ = std::make_shared<SettingsWindowController>(SettingsWindowController::Request{
            profile_->preferences(), profiles(), profile_->session(),
            section.value_or(SettingsSection::general), settingsBridge_.actions()});
        Gtk::Window& window = settingsWindow_->window();
        application_->add_window(window);
        // The browser's commands and keys (Close Tab, Settings…) reach this window too.
        window.insert_action_group("browser", actions_.group());
        // Closed last, it ends the application like the browser window would.
        window.signal_hide().connect(life_.guard([this] { windowHidden(); }));
    }
    // The appearance is the application's: the window already draws in the browser's.
    settingsWindow_->showWindow();
}
