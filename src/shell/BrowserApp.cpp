#include "shell/BrowserApp.h"

#include "platform/Symbols.h"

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
    : application_(std::move(application)), store_(std::make_unique<StateStore>(StateStore::baseDirectory())) {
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
    if (morePopover_.get_parent())
        morePopover_.unparent();
}

BrowserProfiles& BrowserApp::profiles() {
    if (!profiles_)
        profiles_ = std::make_unique<BrowserProfiles>(StateStore::baseDirectory());
    return *profiles_;
}

void BrowserApp::applicationDidFinishLaunching() {
    createWindow();
    buildMenus();
    activeProfile_ = profiles().selected();
    // Profile activation restores the session; until it is built the launch opens the
    // built-in profile's documents as they are.
    pendingExternalURLs_.clear();
    window_->present();
    layoutTrafficLights();
}

bool BrowserApp::applicationShouldHandleReopen() {
    if (window_ && !window_->get_visible())
        window_->present();
    return true;
}

void BrowserApp::applicationWillTerminate() {
    if (sessionSavedAtTermination_)
        return;
    sessionSavedAtTermination_ = true;
}

void BrowserApp::applicationOpen(const std::vector<std::string>& addresses) {
    for (const std::string& text : addresses) {
        auto url = platform::Url::parse(text);
        if (!url || (url->scheme() != "http" && url->scheme() != "https"))
            continue;
        if (!window_)
            pendingExternalURLs_.push_back(*url);
    }
}

void BrowserApp::windowHidden() {
    for (Gtk::Window* window : application_->get_windows())
        if (window->get_visible())
            return;
    application_->quit();
}
