#include "shell/BrowserApp.h"

#include "platform/toolkit/Symbols.h"
#include "shell/BrowserDownloads.h"

namespace {
// The toolbar's symbol size.
const platform::SymbolConfiguration toolbarSymbol{13, platform::SymbolWeight::medium};

void makeToolbarButton(chrome::HoverButton& button, const char* symbol, const char* label) {
    button.applyRecipe(symbol, toolbarSymbol, label);
    button.set_size_request(28, 28);
    button.set_valign(Gtk::Align::CENTER);
}
} // namespace

BrowserApp::BrowserApp(Glib::RefPtr<Gtk::Application> application)
    : application_(std::move(application)),
      store_(std::make_unique<StateStore>(StateStore::baseDirectory())) {
    // No document is read or written here: the data directory is only named.
    makeToolbarButton(backButton_, "chevron.left", "Back");
    makeToolbarButton(forwardButton_, "chevron.right", "Forward");
    makeToolbarButton(reloadButton_, "arrow.clockwise", "Reload this page");
    makeToolbarButton(readerButton_, "text.alignleft", "Show Reader");
    makeToolbarButton(passwordButton_, "key", "Open Passwords app");
    makeToolbarButton(moreButton_, "ellipsis", "History, bookmarks and more");

    extensionsMenu_ = Gio::Menu::create();
    historyMenu_ = Gio::Menu::create();
    bookmarksMenu_ = Gio::Menu::create();
    cloudMenu_ = Gio::Menu::create();
    moreMenu_ = Gio::Menu::create();
    actions_ = Gio::SimpleActionGroup::create();
}

BrowserApp::~BrowserApp() {
    // Callbacks the views still hold become no-ops before anything is taken apart.
    life_ = platform::LifeToken();
    // Tabs next: their handlers point back here.
    for (const auto& tab : tabs_)
        tab->observations.clear();
    tabs_.clear();
    if (morePopover_.get_parent())
        morePopover_.unparent();
}

BrowserProfiles& BrowserApp::profiles() {
    if (!profiles_)
        profiles_ = std::make_unique<BrowserProfiles>(StateStore::baseDirectory());
    return *profiles_;
}

PreferencesStore& BrowserApp::preferences() {
    if (!preferences_)
        preferences_ = std::make_unique<PreferencesStore>(store_->fileURL().parent_path());
    return *preferences_;
}

BrowserDownloads& BrowserApp::downloads() {
    if (!downloads_) {
        auto weak = life_.weak();
        downloads_ = std::make_unique<BrowserDownloads>(
            [this, weak] { return weak.expired() ? BrowserPreferences() : preferences().values(); },
            [this, weak]() -> Gtk::Window* { return weak.expired() ? nullptr : window_.get(); });
    }
    return *downloads_;
}

void BrowserApp::applicationDidFinishLaunching() {
    createWindow();
    buildMenus();
    activateProfile(profiles().selected(), true);
    for (const platform::Url& url : pendingExternalURLs_)
        createTab(url, platform::Uuid::random(), "New Tab", true, std::nullopt, false, false);
    pendingExternalURLs_.clear();
    window_->present();
    BrowserTab* tab = selectedTab();
    if (tab && !isBlank(*tab))
        gtk_widget_grab_focus(tab->widget());
    else
        focusAddressField();
    layoutTrafficLights();
}

bool BrowserApp::applicationShouldHandleReopen() {
    if (window_ && !window_->get_visible())
        window_->present();
    return true;
}

void BrowserApp::applicationWillTerminate() {
    // Saved once; nothing else is torn down.
    if (sessionSavedAtTermination_ || !window_)
        return;
    sessionSavedAtTermination_ = true;
    saveSession();
}

void BrowserApp::windowHidden() {
    for (Gtk::Window* window : application_->get_windows())
        if (window->get_visible())
            return;
    application_->quit();
}
