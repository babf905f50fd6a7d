#include "shell/BrowserWindow.h"

#include <algorithm>

#include <gtkmm/shortcutcontroller.h>

#include "chrome/ChromeStyle.h"
#include "data/AddressParser.h"
#include "data/BrowserProfiles.h"
#include "platform/ApplicationID.h"
#include "platform/toolkit/Alerts.h"
#include "platform/toolkit/Symbols.h"
#include "shell/ProfileButton.h"

namespace {

// The toolbar's symbol size.
const platform::SymbolConfiguration toolbarSymbol{13, platform::SymbolWeight::medium};

// The "more" menu ends this far above the window's bottom, and is never held lower than
// this, however small the window.
constexpr int moreMenuBottomMargin = 12;
constexpr int moreMenuLeastHeight = 240;

// The responses of a permission sheet's buttons.
constexpr int permissionDenied = 1;
constexpr int permissionAllowed = 2;

// A toolbar button is in the window's Tab order (a click still leaves the focus where it
// was). One whose sensitivity the window sets from the page runs `clicked` itself: an
// action's enabled state would override that sensitivity whenever the action group
// reports it, as it does once the actions are installed after the window is built.
void makeToolbarButton(chrome::HoverButton& button, const char* symbol, const char* label,
                       const std::string& tooltip) {
    button.applyRecipe(symbol, toolbarSymbol, label);
    button.set_size_request(28, 28);
    button.set_valign(Gtk::Align::CENTER);
    button.setToolTip(tooltip);
    button.set_focusable(true);
}

void setReaderButton(chrome::HoverButton& button, bool open) {
    const char* text = open ? "Close Reader" : "Show Reader";
    button.setSymbol(open ? "text.justify.leading" : "text.alignleft", toolbarSymbol, text);
    button.setToolTip(std::string(text) + " (⌘⇧R)");
    button.setAccessibilityLabel(text);
}

bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

// A page's title as the window's title holds it. A title that sets its own direction
// (embedding, override or isolate marks) is isolated, so that the browser's name and the
// profile's after it read as they are: the isolate ends it did not open are left out, and
// the isolates it leaves open are closed before the title's own end.
std::string directionContained(const std::string& title) {
    constexpr std::string_view isolateStart = "\u2068";
    constexpr std::string_view isolateEnd = "\u2069";
    // U+202A to U+202E are E2 80 AA to AE in UTF-8; U+2066 to U+2069, E2 81 A6 to A9.
    enum class Mark { none, embedding, isolate, isolateEnd };
    auto markAt = [&](std::size_t i) {
        if (static_cast<unsigned char>(title[i]) != 0xE2 || i + 2 >= title.size())
            return Mark::none;
        auto second = static_cast<unsigned char>(title[i + 1]);
        auto third = static_cast<unsigned char>(title[i + 2]);
        if (second == 0x80 && third >= 0xAA && third <= 0xAE)
            return Mark::embedding;
        if (second == 0x81 && third >= 0xA6 && third <= 0xA8)
            return Mark::isolate;
        if (second == 0x81 && third == 0xA9)
            return Mark::isolateEnd;
        return Mark::none;
    };
    bool directed = false;
    for (std::size_t i = 0; i < title.size() && !directed; ++i)
        directed = markAt(i) != Mark::none;
    if (!directed)
        return title;
    std::string text(isolateStart);
    std::size_t open = 0;
    for (std::size_t i = 0; i < title.size(); ++i) {
        switch (markAt(i)) {
        case Mark::isolate:
            ++open;
            break;
        case Mark::isolateEnd:
            if (open == 0) {
                i += 2;
                continue;
            }
            --open;
            break;
        default:
            break;
        }
        text += title[i];
    }
    for (; open > 0; --open)
        text += isolateEnd;
    text += isolateEnd;
    return text;
}

// The page that says why a load failed.
chrome::LoadFailedPage failedPage(const FailedLoad& failed) {
    const auto& host = failed.address.host();
    loadfailure::Words words = loadfailure::words(failed.failure.kind, host ? *host : std::string());
    chrome::LoadFailedPage page;
    page.picture = failed.failure.kind == loadfailure::Kind::certificateNotTrusted
                       ? chrome::LoadFailedPage::Picture::notSecure
                       : chrome::LoadFailedPage::Picture::network;
    page.heading = words.heading;
    page.explanation = words.explanation;
    page.address = failed.address.string();
    page.reason = failed.failure.reason;
    return page;
}

} // namespace

BrowserWindow::BrowserWindow(TabList& tabs, const Glib::RefPtr<Gio::ActionGroup>& actions)
    : tabs_(tabs), address_(addressBar_, tabs) {
    chrome::ensureChromeStyle();
    set_title("Vannic Ostrel Browser");
    // The installed icon; the dock and the window switcher show it.
    set_icon_name(std::string(platform::applicationID));
    set_default_size(1200, 800);
    set_size_request(520, 360);
    set_hide_on_close(true);
    set_show_menubar(false);
    add_css_class("browser-window");
    insert_action_group("browser", actions);

    // The tab bar is the title bar: it holds the window controls at its ends and its
    // empty parts drag the window.
    set_titlebar(tabBar_);
    tabBar_.onAdd = life_.guard([this] {
        if (onNewTab)
            onNewTab();
    });
    tabBar_.strip().onMove =
        life_.guard([this](const platform::Uuid& id, int index) { tabs_.move(id, index); });
    tabBar_.strip().onSelect = life_.guard([this](const platform::Uuid& id) { tabs_.select(id); });
    tabBar_.strip().onClose = life_.guard([this](const platform::Uuid& id) {
        if (onCloseTab)
            onCloseTab(id);
    });

    buildToolbar();
    webContainer_.add(startView_);
    webContainer_.add(stoppedView_);
    stoppedView_.set_visible(false);
    stoppedView_.onReload = life_.guard([this] { reloadPage(); });
    webContainer_.add(failedView_);
    failedView_.set_visible(false);
    failedView_.onReload = life_.guard([this] { reloadPage(); });
    content_.append(navBar_);
    content_.append(notice_);
    content_.append(webContainer_);
    set_child(content_);

    morePopover_.set_parent(moreButton_);
    morePopover_.set_has_arrow(false);
    morePopover_.set_position(Gtk::PositionType::BOTTOM);
    morePopover_.set_halign(Gtk::Align::START);
    // Before the popover maps, so that it shows the lists as they are now.
    morePopover_.signal_show().connect(life_.guard([this] {
        if (onMoreMenuOpening)
            onMoreMenuOpening();
        fitMoreMenu();
    }));

    address_.onOpen = life_.guard([this](const platform::Url& url) {
        if (BrowserTab* tab = tabs_.selected())
            tab->load(url);
    });
    watchWindow();

    connections_.push_back(tabs_.signalAdded().connect([this](BrowserTab& tab) { tabAdded(tab); }));
    connections_.push_back(tabs_.signalRemoved().connect([this](BrowserTab& tab) { tabRemoved(tab); }));
    connections_.push_back(tabs_.signalMoved().connect([this](BrowserTab&) { rebuildTabStrip(); }));
    connections_.push_back(tabs_.signalSelected().connect([this](BrowserTab& tab) { tabSelected(tab); }));
    connections_.push_back(
        tabs_.signalChanged().connect([this](BrowserTab& tab, TabEvent event) { tabChanged(tab, event); }));
    // The tabs opened before the window (the first pages start loading before the chrome
    // is built) are shown as if they had just been added.
    for (const auto& tab : tabs_)
        tabAdded(*tab);
    if (BrowserTab* selected = tabs_.selected())
        tabSelected(*selected);
}

BrowserWindow::~BrowserWindow() {
    for (auto& connection : connections_)
        connection.disconnect();
    // The tabs' views outlive the window's container; they leave it first.
    for (const auto& tab : tabs_)
        if (gtk_widget_get_parent(tab->widget()))
            webContainer_.remove(*Glib::wrap(tab->widget()));
    if (morePopover_.get_parent())
        morePopover_.unparent();
}

void BrowserWindow::buildToolbar() {
    makeToolbarButton(backButton_, "chevron.left", "Back", "Back (⌘[)");
    backButton_.signal_clicked().connect(life_.guard([this] { goBack(); }));
    makeToolbarButton(forwardButton_, "chevron.right", "Forward", "Forward (⌘])");
    forwardButton_.signal_clicked().connect(life_.guard([this] { goForward(); }));
    makeToolbarButton(reloadButton_, "arrow.clockwise", "Reload this page", "Reload this page (⌘R)");
    reloadButton_.set_action_name("browser.reloadPage");
    makeToolbarButton(readerButton_, "text.alignleft", "Show Reader", "Show Reader (⌘⇧R)");
    readerButton_.signal_clicked().connect(life_.guard([this] { toggleReader(); }));
    makeToolbarButton(passwordButton_, "key", "Open Passwords app", "Open the Passwords app");
    passwordButton_.set_action_name("browser.openPasswords");
    makeToolbarButton(moreButton_, "ellipsis", "History, bookmarks and more",
                      "History, Bookmarks, iPhone Tabs and Extensions");
    moreButton_.signal_clicked().connect(life_.guard([this] { showMoreMenu(); }));
    Gtk::Box& toolbar = navBar_.toolbar();
    toolbar.append(backButton_);
    toolbar.append(forwardButton_);
    toolbar.append(reloadButton_);
    reloadButton_.set_margin_end(6); // 8 with the row's spacing of 2
    addressBar_.set_hexpand(true);
    addressBar_.set_size_request(160, -1);
    addressBar_.set_valign(Gtk::Align::CENTER);
    addressBar_.set_margin_end(6);
    toolbar.append(addressBar_);
    addressBar_.starButton().signal_clicked().connect(life_.guard([this] { toggleBookmark(); }));
    toolbar.append(readerButton_);
    toolbar.append(passwordButton_);
    profileButton_.add_css_class("profile-button");
    profileButton_.set_focus_on_click(false);
    profileButton_.set_valign(Gtk::Align::CENTER);
    profileButton_.set_action_name("browser.showProfiles");
    toolbar.append(profileButton_);
    toolbar.append(moreButton_);
}

void BrowserWindow::watchWindow() {
    // F10 opens the main menu, as in every desktop application, also while the page has
    // the focus: the window takes the key before its focus widget sees it.
    auto keys = Gtk::ShortcutController::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->add_shortcut(Gtk::Shortcut::create(
        Gtk::KeyvalTrigger::create(GDK_KEY_F10),
        Gtk::CallbackAction::create(life_.guard([this](Gtk::Widget&, const Glib::VariantBase&) {
            showMoreMenu();
            return true;
        }))));
    add_controller(keys);
    // The address bar follows the window's focus widget.
    property_focus_widget().signal_changed().connect(life_.guard([this] { addressBar_.syncFocus(); }));
    // A popup hung under the address bar would be left behind by a resize.
    property_default_width().signal_changed().connect(life_.guard([this] { address_.closeSuggestions(); }));
    property_default_height().signal_changed().connect(life_.guard([this] { address_.closeSuggestions(); }));
    property_is_active().signal_changed().connect(life_.guard([this] {
        if (!is_active())
            address_.closeSuggestions();
    }));
    signal_hide().connect(life_.guard([this] {
        if (onHidden)
            onHidden();
    }));
}

void BrowserWindow::attach(ProfileContext* profile) {
    profile_ = profile;
    address_.attach(profile);
    updateProfileButton();
    // Tabs shown before the window knew the profile get its name in the title and its
    // bookmarks on the star.
    if (BrowserTab* selected = tabs_.selected()) {
        setTitleFor(selected->title());
        updateBookmarkButton();
    }
}

void BrowserWindow::applyPreferences(const BrowserPreferences& values,
                                     const std::optional<BrowserPreferences>& old) {
    auto changed = [&](auto field) { return !old || field(*old) != field(values); };
    if (changed([](const BrowserPreferences& p) { return p.readerFontSize(); }) && readerView_)
        readerView_->updateSize(values.readerFontSize());
    passwordButton_.set_visible(values.showPasswordsButton);
    addressBar_.setShowsBookmarkButton(values.showBookmarkButton);
    if (changed([](const BrowserPreferences& p) { return p.handoff; }))
        updateActivity();
}

void BrowserWindow::setMoreMenu(const Glib::RefPtr<Gio::MenuModel>& menu) {
    morePopover_.set_menu_model(menu);
}

void BrowserWindow::placeMenuRows(const std::vector<BrowserActions::CustomRow>& rows) {
    for (const auto& row : rows) {
        auto* widget = Gtk::make_managed<chrome::MenuRow>(row.content);
        if (!morePopover_.add_child(*widget, row.id))
            delete widget;
    }
}

void BrowserWindow::focusSelectedTab() {
    BrowserTab* tab = tabs_.selected();
    if (!tab)
        return;
    if (tab->isBlank())
        focusAddressField();
    else
        gtk_widget_grab_focus(tab->widget());
}

// --- The tab list's reports ---

void BrowserWindow::tabAdded(BrowserTab& tab) {
    webContainer_.add(*Glib::wrap(tab.widget()));
    gtk_widget_set_visible(tab.widget(), FALSE);
    rebuildTabStrip();
}

void BrowserWindow::tabRemoved(BrowserTab& tab) {
    webContainer_.remove(*Glib::wrap(tab.widget()));
    if (shownTabID_ == tab.id())
        shownTabID_.reset();
    rebuildTabStrip();
}

void BrowserWindow::tabSelected(BrowserTab& tab) {
    // Read before the old page is hidden: hiding the focused view moves the focus on to
    // the next widget that takes it, the address field with all its text selected.
    const bool viewHadFocus = webAreaHasFocus();
    if (shownTabID_ != tab.id())
        dismissReader();
    shownTabID_ = tab.id();
    address_.closeSuggestions();
    refreshContentVisibility();
    address_.showTab(tab);
    setTitleFor(tab.title());
    updateNavigationButtons();
    updateActivity();
    rebuildTabStrip();
    tabBar_.strip().setSelected(tab.id());
    if (get_visible()) {
        // A page that had the focus hands it to the new tab's page, so that a typed key
        // goes on reaching a page, never the address it would replace.
        if (tab.isBlank())
            focusAddressField();
        else if (viewHadFocus || addressBar_.isFocused())
            gtk_widget_grab_focus(tab.widget());
    }
}

bool BrowserWindow::webAreaHasFocus() {
    Gtk::Widget* focus = get_focus();
    return focus && (focus == &webContainer_ || focus->is_ancestor(webContainer_));
}

void BrowserWindow::tabChanged(BrowserTab& tab, TabEvent event) {
    bool selected = isSelected(tab);
    switch (event) {
    case TabEvent::titleChanged:
        if (selected)
            setTitleFor(tab.title());
        rebuildTabStrip();
        break;
    case TabEvent::loadingChanged:
        rebuildTabStrip();
        refreshContentVisibility();
        updateNavigationButtons();
        break;
    case TabEvent::progressChanged:
        updateProgress();
        break;
    case TabEvent::backForwardChanged:
        updateNavigationButtons();
        break;
    case TabEvent::loadStarted:
        if (selected)
            dismissReader();
        // The spinner turns from now on.
        rebuildTabStrip();
        refreshContentVisibility();
        updateNavigationButtons();
        break;
    case TabEvent::loadFailed: {
        // The page that had the focus goes; its failure's Reload takes it.
        Gtk::Widget* focus = get_focus();
        bool pageFocused =
            selected && focus &&
            (focus->gobj() == tab.widget() || gtk_widget_is_ancestor(focus->gobj(), tab.widget()));
        if (selected && tab.failedLoad()) {
            address_.showFailedLoad(tab);
            setTitleFor(tab.title());
        }
        refreshContentVisibility();
        updateNavigationButtons();
        rebuildTabStrip();
        if (pageFocused && failedView_.get_visible())
            failedView_.reloadButton().grab_focus();
        break;
    }
    case TabEvent::loadRequested:
        if (selected)
            address_.showAddress(tab.lastAddress());
        refreshContentVisibility();
        if (selected)
            gtk_widget_grab_focus(tab.widget());
        break;
    case TabEvent::committed:
        address_.pageArrived();
        if (selected) {
            address_.showAddress(tab.committedAddress());
            updateActivity();
        }
        refreshContentVisibility();
        updateNavigationButtons();
        break;
    case TabEvent::finished:
        address_.pageArrived();
        if (selected) {
            address_.showAddress(tab.lastAddress());
            setTitleFor(tab.title());
            updateActivity();
        }
        updateNavigationButtons();
        rebuildTabStrip();
        break;
    case TabEvent::addressReverted:
        if (selected)
            address_.showAddress(tab.lastAddress());
        break;
    case TabEvent::addressChanged:
        if (selected) {
            address_.showPageMoved(tab.pageAddress());
            updateBookmarkButton();
            updateActivity();
        }
        break;
    case TabEvent::becameDownload:
        if (selected)
            address_.showPageMoved(tab.lastAddress());
        refreshContentVisibility();
        break;
    case TabEvent::processEnded:
        refreshContentVisibility();
        updateNavigationButtons();
        updateProgress();
        rebuildTabStrip();
        break;
    }
}

// --- What the window shows ---

void BrowserWindow::rebuildTabStrip() {
    std::vector<chrome::TabItem> items;
    items.reserve(tabs_.size());
    for (const auto& tab : tabs_)
        items.push_back(
            chrome::TabItem{tab->id(), tab->isPrivate() ? "Private · " + tab->title() : tab->title(),
                            tab->isLoading(), tab->isAwaitingEngine(), tab->isBlank(), tab->processEnded()});
    tabBar_.strip().update(items, tabs_.selectedID());
}

void BrowserWindow::setTitleFor(const std::string& title) {
    std::string text;
    if (BrowserTab* selected = tabs_.selected(); selected && selected->isPrivate())
        text = "Private · ";
    text += directionContained(title) + " — Vannic Ostrel Browser";
    if (profile_ && profile_->profile().id != BrowserProfile::primaryID())
        text += " · " + profileDisplayName(profile_->profile().name);
    set_title(text);
}

void BrowserWindow::refreshContentVisibility() {
    BrowserTab* selected = tabs_.selected();
    for (const auto& tab : tabs_) {
        bool shown = tab.get() == selected && !readerView_ && !tab->processEnded() && !tab->failedLoad() &&
                     (tab->pageAddress() || tab->isLoading());
        gtk_widget_set_visible(tab->widget(), shown);
    }
    startView_.set_visible(!readerView_ && (!selected || selected->isBlank()));
    bool stopped = selected && !readerView_ && selected->processEnded();
    if (stopped) {
        auto address = selected->pageAddress();
        stoppedView_.setAddress(address ? address->string() : std::string());
    }
    stoppedView_.set_visible(stopped);
    bool failed = selected && !readerView_ && !stopped && selected->failedLoad();
    if (failed)
        failedView_.show(failedPage(*selected->failedLoad()));
    failedView_.set_visible(failed);
}

void BrowserWindow::updateNavigationButtons() {
    BrowserTab* tab = tabs_.selected();
    backButton_.setEnabled(tab && tab->canGoBack());
    forwardButton_.setEnabled(tab && tab->canGoForward());
    bool loading = tab && tab->isLoading();
    // The page under a failed load's page is not the one the tab stands for.
    bool readerPossible = tab && !tab->failedLoad() && tab->committedAddress() &&
                          isWebScheme(tab->committedAddress()->scheme());
    readerButton_.setEnabled(readerView_ != nullptr || (readerPossible && !loading));
    if (loading) {
        reloadButton_.setSymbol("xmark", toolbarSymbol, "Stop loading");
        reloadButton_.setAccessibilityLabel("Stop loading");
        reloadButton_.setToolTip("Stop loading");
    } else {
        reloadButton_.setSymbol("arrow.clockwise", toolbarSymbol, "Reload this page");
        reloadButton_.setAccessibilityLabel("Reload this page");
        reloadButton_.setToolTip("Reload this page (⌘R)");
    }
    updateBookmarkButton();
    updateProgress();
}

void BrowserWindow::updateProgress() {
    BrowserTab* tab = tabs_.selected();
    chrome::ProgressLine& line = navBar_.progressLine();
    if (tab && tab->isLoading()) {
        line.set_visible(true);
        line.setProgress(tab->progress());
    } else {
        line.set_visible(false);
    }
}

void BrowserWindow::updateActivity() {
    if (activity_)
        platform::UserActivity::invalidate(activity_);
    activity_.reset();
    if (!profile_ || !profile_->values().handoff)
        return;
    BrowserTab* tab = tabs_.selected();
    if (!tab || tab->isPrivate())
        return;
    auto address = tab->pageAddress();
    if (!address || !isWebScheme(address->scheme()))
        return;
    auto activity = std::make_shared<platform::UserActivity>();
    activity->title = tab->title();
    activity->webpageURL = address;
    activity->eligibleForHandoff = true;
    platform::UserActivity::becomeCurrent(activity);
    activity_ = activity;
}

void BrowserWindow::updateBookmarkButton() {
    BrowserTab* tab = tabs_.selected();
    auto address = tab ? tab->pageAddress() : std::nullopt;
    bool bookmarked = address && profile_ && profile_->isBookmarked(address->string());
    addressBar_.setBookmarked(bookmarked ? chrome::Bookmarked::yes : chrome::Bookmarked::no,
                              address ? chrome::StarEnabled::yes : chrome::StarEnabled::no);
}

void BrowserWindow::updateProfileButton() {
    if (!profile_)
        return;
    const std::string name = profileDisplayName(profile_->profile().name);
    profileButton_.set_label(profileButtonTitle(name));
    profileButton_.set_tooltip_text("Switch profiles — current profile: " + name);
    std::string label = "Profiles, current profile " + name;
    gtk_accessible_update_property(GTK_ACCESSIBLE(profileButton_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

void BrowserWindow::profileRenamed() {
    updateProfileButton();
    BrowserTab* selected = tabs_.selected();
    setTitleFor(selected ? selected->title() : "New Tab");
}

// --- Commands on the selected page ---

void BrowserWindow::goHome() {
    BrowserTab* tab = tabs_.selected();
    if (!tab || !profile_)
        return;
    if (auto url = AddressParser::webURL(profile_->values().homepage))
        tab->load(*url);
}

void BrowserWindow::goBack() {
    if (BrowserTab* tab = tabs_.selected())
        tab->goBack();
}

void BrowserWindow::goForward() {
    if (BrowserTab* tab = tabs_.selected())
        tab->goForward();
}

void BrowserWindow::reloadPage() {
    BrowserTab* tab = tabs_.selected();
    if (!tab)
        return;
    tab->reloadOrStop();
    updateNavigationButtons();
}

void BrowserWindow::addBookmark() {
    BrowserTab* tab = tabs_.selected();
    auto address = tab ? tab->pageAddress() : std::nullopt;
    if (!address || !profile_)
        return;
    if (!profile_->isBookmarked(address->string()))
        profile_->addBookmark(PageRecord{tab->pageTitle(), address->string(), platform::now()});
    updateBookmarkButton();
}

void BrowserWindow::toggleBookmark() {
    BrowserTab* tab = tabs_.selected();
    auto address = tab ? tab->pageAddress() : std::nullopt;
    if (!address || !profile_)
        return;
    if (!profile_->isBookmarked(address->string())) {
        addBookmark();
        return;
    }
    profile_->removeBookmarks(address->string());
    updateBookmarkButton();
}

void BrowserWindow::fitMoreMenu() {
    // The menu scrolls its pages (the toolkit puts them in a scrolled window of its own):
    // a long list (thirty extensions, say) stays within the window instead of running off
    // the screen, and the keyboard's focus goes to the rows, which scroll into view as it
    // moves, not to the scrolled window, where the arrow keys would do nothing.
    GtkWidget* scroller = nullptr;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(morePopover_.gobj())); child && !scroller;
         child = gtk_widget_get_first_child(child))
        if (GTK_IS_SCROLLED_WINDOW(child))
            scroller = child;
    if (!scroller)
        return;
    gtk_widget_set_focusable(scroller, FALSE);
    double x = 0, y = 0;
    moreButton_.translate_coordinates(*this, 0, moreButton_.get_height(), x, y);
    int room = get_height() - static_cast<int>(y) - moreMenuBottomMargin;
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller),
                                               std::max(room, moreMenuLeastHeight));
}

void BrowserWindow::showMoreMenu() {
    // The menu's top-left corner 4 pixels below the button's bottom-left corner.
    Gdk::Rectangle anchor(0, moreButton_.get_height() + 4, 1, 1);
    morePopover_.set_pointing_to(anchor);
    morePopover_.popup();
}

// --- Reader mode: the selected page's article shown in place of the page ---

void BrowserWindow::toggleReader() {
    if (readerView_) {
        dismissReader();
        return;
    }
    if (pendingReaderRequest_)
        return; // one extraction at a time
    BrowserTab* tab = tabs_.selected();
    if (!tab || tab->isLoading() || !tab->committedAddress() || tab->failedLoad())
        return;
    if (!isWebScheme(tab->committedAddress()->scheme()))
        return;
    platform::Uuid request = platform::Uuid::random();
    pendingReaderRequest_ = request;
    platform::Uuid tabID = tab->id();
    platform::Url url = *tab->committedAddress();
    chrome::ReaderArticle::read(
        tab->webView(), life_.guard([this, request, tabID, url](chrome::ReaderOutcome outcome) {
            // The result counts only for the state it was asked for: this request, still
            // running, for the tab still selected, on the page still committed.
            if (pendingReaderRequest_ != request)
                return;
            pendingReaderRequest_.reset();
            BrowserTab* selected = tabs_.selected();
            if (!selected || selected->id() != tabID)
                return;
            if (!selected->committedAddress() || *selected->committedAddress() != url)
                return;
            if (outcome.article) {
                showReader(*outcome.article, url);
                return;
            }
            // A failed extraction reads to the user as a page without an article.
            platform::showSheetUnlessBusy(*this, "Reader couldn’t find an article",
                                          "Try opening a page with a distinct article or main text.");
        }));
}

void BrowserWindow::showReader(const chrome::ReaderArticle& article, const platform::Url& url) {
    if (readerView_)
        webContainer_.remove(*readerView_);
    readerView_ = std::make_unique<chrome::ReaderView>();
    // Added last, it lies above the web views and the start view.
    webContainer_.add(*readerView_);
    std::int64_t size = profile_ ? profile_->values().readerFontSize() : 0;
    readerView_->show(article, url, size);
    setReaderButton(readerButton_, true);
    refreshContentVisibility();
    // The page under the reader is hidden: the keys that scrolled it scroll the article.
    if (!addressBar_.isFocused())
        readerView_->textView().grab_focus();
}

void BrowserWindow::dismissReader() {
    pendingReaderRequest_.reset();
    if (!readerView_)
        return;
    webContainer_.remove(*readerView_);
    readerView_.reset();
    if (BrowserTab* tab = tabs_.selected(); tab && !tab->isBlank())
        gtk_widget_grab_focus(tab->widget());
    setReaderButton(readerButton_, false);
    refreshContentVisibility();
    updateNavigationButtons();
}

void BrowserWindow::showSessionSaveProblem(const std::optional<std::string>& failure) {
    if (!failure) {
        notice_.dismiss();
        return;
    }
    notice_.show("Your tabs, history and bookmarks can’t be saved. Changes you make now will be lost "
                 "when you quit.",
                 *failure);
}

// --- Sheets ---

void BrowserWindow::showBlockedHTTP(const platform::Url& url) {
    const auto& host = url.host();
    std::string name = host && !host->empty() ? *host : "this website";
    platform::showSheetUnlessBusy(*this, "HTTP connection blocked",
                                  "Vannic Ostrel requires HTTPS. To allow HTTP for " + name +
                                      ", add an exception in Settings → Websites.");
}

void BrowserWindow::askPermission(const std::string& site, const std::string& use,
                                  std::function<void(bool)> answer) {
    // Nobody can be asked while another sheet is up: the request is refused.
    if (platform::hasAttachedSheet(*this)) {
        answer(false);
        return;
    }
    platform::AlertOptions options;
    options.message = site + " wants to use " + use + ".";
    options.informative = "You can change this for every website in Settings → Websites.";
    options.buttons = {{"Don’t Allow", permissionDenied}, {"Allow", permissionAllowed}};
    platform::showAlert(
        this, options, [answer = std::move(answer)](int response) { answer(response == permissionAllowed); });
}
