/*
 * Carries out tab commands: opening, closing, reopening, moving, and selecting by offset or
 * number. Closing records the tab in the newest-first recently closed list, drops the private
 * network session along with the last private tab, and keeps at least one tab open. Closing and
 * moving both end in saveSession.
 */
#include "shell/BrowserApp.h"

#include <algorithm>

#include "data/AddressParser.h"
#include "shell/TabIndexes.h"

namespace {
// Recently closed keeps at most 20 entries; older ones fall off the end.
constexpr std::size_t recentlyClosedLimit = 20;
}

void BrowserApp::newTabAction() {
    BrowserPreferences values = preferences().values();
    std::optional<platform::Url> url;
    if (values.newTab == NewTabPage::homepage)
        url = AddressParser::webURL(values.homepage);
    createTab(url, platform::Uuid::random(), "New Tab", true, std::nullopt, false, false);
}

void BrowserApp::newPrivateTab() {
    createTab(std::nullopt, platform::Uuid::random(), "New Tab", true, std::nullopt, true, false);
}

void BrowserApp::closeTab(const platform::Uuid& id) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->id == id; });
    if (it == tabs_.end())
        return;
    // The position is taken before erasing, so the next selection can be chosen relative to where
    // the closed tab stood.
    std::size_t index = static_cast<std::size_t>(it - tabs_.begin());
    std::unique_ptr<BrowserTab> closed = std::move(*it);
    tabs_.erase(it);

    // Private tabs and the never-retention setting leave no trace. Entries go to the front, so
    // reopenClosedTab takes the latest.
    if (!closed->isPrivate && preferences().values().historyRetention != HistoryRetention::never) {
        auto address = closed->pageAddress();
        state_.recentlyClosed.insert(
            state_.recentlyClosed.begin(),
            SavedTab{closed->id, closed->displayTitle,
                     address ? std::optional<std::string>(address->string()) : std::nullopt});
        if (state_.recentlyClosed.size() > recentlyClosedLimit)
            state_.recentlyClosed.resize(recentlyClosedLimit);
    }
    // The private session lives only while a private tab is open.
    if (closed->isPrivate &&
        std::none_of(tabs_.begin(), tabs_.end(), [](const auto& tab) { return tab->isPrivate; })) {
        downloadWatches_.erase(privateStore_.get());
        privateStore_.reset();
    }

    // Handlers go first, so stopping the view reports nothing to a tab that is gone.
    closed->observations.clear();
    webkit_web_view_stop_loading(closed->webView());
    webContainer_.remove(*Glib::wrap(closed->widget()));
    // Read before the reset; at this point selectedID_ still names the closed tab.
    bool wasSelected = selectedID_ && *selectedID_ == id;
    closed.reset();

    if (!tabs_.empty()) {
        if (wasSelected)
            selectTab(tabs_[indexAfterClosing(index, tabs_.size())]->id);
    } else {
        // Closing the last tab opens a blank one, so the window always has a tab. Clearing the
        // selection first makes selectTab treat it as a change.
        selectedID_.reset();
        createTab(std::nullopt, platform::Uuid::random(), "New Tab", true, std::nullopt, false, false);
    }
    rebuildTabStrip();
    saveSession();
}

void BrowserApp::closeTabAction() {
    // A key settings window would take this command first; there is none yet.
    if (BrowserTab* tab = selectedTab())
        closeTab(tab->id);
}

void BrowserApp::reopenClosedTab() {
    if (state_.recentlyClosed.empty())
        return;
    SavedTab saved = state_.recentlyClosed.front();
    state_.recentlyClosed.erase(state_.recentlyClosed.begin());
    std::optional<platform::Url> url = saved.url ? platform::Url::parse(*saved.url) : std::nullopt;
    // Reopens under a new id, selected, with the saved title.
    createTab(url, platform::Uuid::random(), saved.title, true, std::nullopt, false, false);
}

void BrowserApp::moveTab(const platform::Uuid& id, int target) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->id == id; });
    if (it == tabs_.end())
        return;
    int i = static_cast<int>(it - tabs_.begin());
    std::unique_ptr<BrowserTab> moving = std::move(*it);
    tabs_.erase(it);
    // The insertion index is computed over the list without the moving tab.
    std::size_t insertAt = insertionIndexForMove(static_cast<std::size_t>(i), target, tabs_.size());
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(moving));
    rebuildTabStrip();
    saveSession();
}

void BrowserApp::selectTabOffset(int offset) {
    if (tabs_.empty() || !selectedTab())
        return;
    std::size_t i = 0;
    // The loop ends because selectedTab() already found the selected id in tabs_.
    while (tabs_[i]->id != *selectedID_)
        ++i;
    selectTab(tabs_[cycledIndex(i, offset, tabs_.size())]->id);
}

void BrowserApp::selectTabByNumber(int number) {
    if (auto index = indexForTabNumber(number, tabs_.size()))
        selectTab(tabs_[*index]->id);
}
