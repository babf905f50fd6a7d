#include "shell/SessionKeeper.h"

#include <set>
#include <utility>

#include <glibmm/main.h>

#include "data/AddressParser.h"
#include "shell/NavigationPolicy.h"

SessionKeeper::SessionKeeper(TabList& tabs, OpenTab openTab) : tabs_(tabs), openTab_(std::move(openTab)) {
    auto saver = [this](BrowserTab&) { save(); };
    connections_.push_back(tabs_.signalAdded().connect(saver));
    connections_.push_back(tabs_.signalRemoved().connect(saver));
    connections_.push_back(tabs_.signalMoved().connect(saver));
    connections_.push_back(tabs_.signalSelected().connect(saver));
    connections_.push_back(
        tabs_.signalChanged().connect([this](BrowserTab& tab, TabEvent event) { tabChanged(tab, event); }));
}

SessionKeeper::~SessionKeeper() {
    attach(nullptr);
    soon_.disconnect();
    for (auto& connection : connections_)
        connection.disconnect();
}

void SessionKeeper::attach(ProfileContext* profile) {
    // A write held back for the old profile is its own; the new one's starts afresh.
    if ((savePending_ || soon_.connected()) && profile_ && profile != profile_) {
        savePending_ = false;
        int held = std::exchange(batches_, 0);
        save();
        batches_ = held;
    }
    documents_.disconnect();
    if (profile_)
        profile_->store().onSaved = nullptr;
    profile_ = profile;
    if (!profile_)
        return;
    documents_ = profile_->signalDocumentsChanged().connect([this] { save(); });
    // A run of failures goes on across a profile switch: the user heard of it already.
    profile_->store().onSaved = [this](const std::optional<platform::Error>& failure) {
        saved(failure ? std::optional<std::string>(failure->message()) : std::nullopt);
    };
}

void SessionKeeper::saved(const std::optional<std::string>& failure) {
    bool wasFailing = saveFailure_.has_value();
    saveFailure_ = failure;
    if (wasFailing != failure.has_value())
        saveProblem_.emit(failure);
}

void SessionKeeper::tabChanged(BrowserTab& tab, TabEvent event) {
    if (!profile_)
        return;
    switch (event) {
    case TabEvent::titleChanged: {
        if (tab.isPrivate())
            break;
        // The engine may deliver the title after the load finished, when the page is
        // already in the history under its host name: give that entry the real title.
        // A page may set its title thousands of times a second: its writes wait a moment.
        auto address = tab.pageAddress();
        if (address) {
            deferring_ = true;
            profile_->retitleLatestVisit(address->string(), tab.title());
            deferring_ = false;
        }
        // The tab's own title is written too, when the history has no entry to change: a
        // page behind the latest one (a background tab's unread count), or one the
        // history does not keep, would otherwise keep its old title until the next save.
        if (savedTitle(tab.id()) != tab.title())
            saveSoon();
        break;
    }
    case TabEvent::finished: {
        BrowserPreferences values = profile_->values();
        auto url = tab.webViewURL();
        if (navigation::recordsHistory(tab.privacy(), values.historyRetention, url)) {
            platform::Date now = platform::now();
            // Saves once the visit is in.
            profile_->recordVisit(PageRecord{tab.title(), url->string(), now}, values.historyRetention, now);
        } else {
            save();
        }
        break;
    }
    case TabEvent::addressChanged:
        // A page may move through addresses from every task (history.pushState): as with
        // titles, one write a moment later takes every address that came meanwhile.
        deferring_ = true;
        save();
        deferring_ = false;
        break;
    case TabEvent::loadRequested:
    case TabEvent::loadFailed:
    case TabEvent::committed:
    case TabEvent::addressReverted:
    case TabEvent::becameDownload:
        save();
        break;
    default:
        break;
    }
}

SessionKeeper::Batch::Batch(SessionKeeper& keeper) : keeper_(keeper) {
    ++keeper_.batches_;
}

SessionKeeper::Batch::~Batch() {
    if (--keeper_.batches_ > 0 || !keeper_.savePending_)
        return;
    keeper_.savePending_ = false;
    keeper_.save();
}

void SessionKeeper::saveSoon() {
    if (soon_.connected())
        return;
    soon_ = Glib::signal_timeout().connect(
        [this] {
            save();
            return false;
        },
        titleSaveDelayMs);
}

std::optional<std::string> SessionKeeper::savedTitle(const platform::Uuid& id) const {
    for (const SavedTab& saved : profile_->state.tabs)
        if (saved.id == id)
            return saved.title;
    return std::nullopt;
}

void SessionKeeper::save() {
    if (restoring_ || !profile_)
        return;
    if (deferring_) {
        saveSoon();
        return;
    }
    if (batches_ > 0) {
        savePending_ = true;
        return;
    }
    // This write holds whatever the waiting one would have.
    soon_.disconnect();
    BrowserState& state = profile_->state;
    state.tabs.clear();
    for (const auto& tab : tabs_) {
        if (tab->isPrivate())
            continue;
        auto address = tab->pageAddress();
        state.tabs.push_back(SavedTab{
            tab->id(), tab->title(), address ? std::optional<std::string>(address->string()) : std::nullopt});
    }
    auto written = [&](const platform::Uuid& id) {
        for (const auto& saved : state.tabs)
            if (saved.id == id)
                return true;
        return false;
    };
    BrowserTab* selected = tabs_.selected();
    if (selected && !selected->isPrivate())
        state.selectedID = selected->id();
    else if (!(state.selectedID && written(*state.selectedID)))
        state.selectedID =
            state.tabs.empty() ? std::nullopt : std::optional<platform::Uuid>(state.tabs.front().id);
    profile_->store().save(state);
}

void SessionKeeper::restore(StartupRule rule) {
    if (!profile_)
        return;
    bool respectStartup = rule == StartupRule::respect;
    restoring_ = true;
    BrowserState& state = profile_->state;
    // An unreadable document is kept aside by the store before anything writes again.
    state = profile_->store().load();
    BrowserPreferences values = profile_->values();
    profile_->prune(values.historyRetention, platform::now());

    bool reopen = (!respectStartup || values.startup == StartupPage::restore) && !state.tabs.empty();
    if (reopen) {
        std::vector<SavedTab> saved = state.tabs;
        // Ids must be unique in one strip: a repeated id (never written by the browser,
        // but possible in an edited file) reopens under a new one.
        std::set<platform::Uuid> seen;
        for (auto& tab : saved)
            if (!seen.insert(tab.id).second)
                tab.id = platform::Uuid::random();
        platform::Uuid toSelect = saved.front().id;
        if (state.selectedID)
            for (const auto& tab : saved)
                if (tab.id == *state.selectedID) {
                    toSelect = tab.id;
                    break;
                }
        bool deferred = values.loadRestoredTabsOnSelection();
        for (const auto& tab : saved) {
            TabRequest request;
            request.address = tab.url ? platform::Url::parse(*tab.url) : std::nullopt;
            request.id = tab.id;
            request.title = tab.title;
            request.selection = TabSelection::no;
            request.placement = TabPlacement::atEnd;
            request.loading = deferred && tab.id != toSelect ? TabLoading::whenSelected : TabLoading::now;
            openTab_(request);
        }
        tabs_.select(toSelect);
    } else {
        std::optional<platform::Url> url;
        if ((respectStartup && values.startup == StartupPage::homepage) ||
            values.newTab == NewTabPage::homepage)
            url = AddressParser::webURL(values.homepage);
        TabRequest request = TabRequest::page(url);
        request.placement = TabPlacement::atEnd;
        openTab_(request);
    }
    restoring_ = false;
    save();
}
