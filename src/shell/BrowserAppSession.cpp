/*
 * Writes the open tabs and selection into the profile's saved state, and rebuilds the tab strip
 * from that state when a profile is activated. restoring_ is set around the restore, so the saves
 * triggered by each createTab and selectTab are skipped and one save runs at the end.
 */
#include "shell/BrowserApp.h"

#include <set>

#include "data/AddressParser.h"

void BrowserApp::saveSession() {
    if (restoring_)
        return;
    state_.tabs.clear();
    for (const auto& tab : tabs_) {
        // Private tabs are never written.
        if (tab->isPrivate)
            continue;
        auto address = tab->pageAddress();
        state_.tabs.push_back(
            SavedTab{tab->id, tab->displayTitle,
                     address ? std::optional<std::string>(address->string()) : std::nullopt});
    }
    auto written = [&](const platform::Uuid& id) {
        for (const auto& saved : state_.tabs)
            if (saved.id == id)
                return true;
        return false;
    };
    BrowserTab* selected = selectedTab();
    // A selected private tab is not written. In that case the earlier selection is kept if its tab
    // is still saved; otherwise the first saved tab is used, or none when nothing was saved.
    if (selected && !selected->isPrivate)
        state_.selectedID = selected->id;
    else if (!(state_.selectedID && written(*state_.selectedID)))
        state_.selectedID =
            state_.tabs.empty() ? std::nullopt : std::optional<platform::Uuid>(state_.tabs.front().id);
    store_->save(state_);
}

void BrowserApp::restoreSession(bool respectStartup) {
    restoring_ = true;
    // An unreadable document is kept aside by the store before anything writes again.
    state_ = store_->load();
    BrowserPreferences values = preferences().values();
    values.historyRetention.prune(state_.history, platform::now());
    if (values.historyRetention == HistoryRetention::never)
        state_.recentlyClosed.clear();

    // Saved tabs reopen when the startup page is restore, or always when the caller ignores the
    // startup setting, and only if any were saved.
    bool reopen = (!respectStartup || values.startup == StartupPage::restore) && !state_.tabs.empty();
    if (reopen) {
        std::vector<SavedTab> saved = state_.tabs;
        // Ids must be unique in one strip: a repeated id (never written by the browser,
        // but possible in an edited file) reopens under a new one.
        std::set<platform::Uuid> seen;
        for (auto& tab : saved)
            if (!seen.insert(tab.id).second)
                tab.id = platform::Uuid::random();
        platform::Uuid toSelect = saved.front().id;
        if (state_.selectedID)
            for (const auto& tab : saved)
                if (tab.id == *state_.selectedID) {
                    toSelect = tab.id;
                    break;
                }
        // With loading on selection, every tab except the one to select keeps its address unloaded
        // until it is selected.
        bool deferred = values.loadRestoredTabsOnSelection();
        for (const auto& tab : saved) {
            std::optional<platform::Url> url = tab.url ? platform::Url::parse(*tab.url) : std::nullopt;
            createTab(url, tab.id, tab.title, false, std::nullopt, false, deferred && tab.id != toSelect);
        }
        selectTab(toSelect);
    } else {
        std::optional<platform::Url> url;
        // Without reopened tabs, one new tab opens, at the homepage when the startup or new-tab
        // setting asks for it.
        if ((respectStartup && values.startup == StartupPage::homepage) ||
            values.newTab == NewTabPage::homepage)
            url = AddressParser::webURL(values.homepage);
        createTab(url, platform::Uuid::random(), "New Tab", true, std::nullopt, false, false);
    }
    restoring_ = false;
    saveSession();
}
