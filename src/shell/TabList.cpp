/*
 * Owns a window's tabs in a vector kept in strip order, and stores the selection as an optional
 * tab ID rather than an index, so moves leave it intact. Each mutator changes the vector first and
 * only then emits its signal, and each added tab's change signal is forwarded through the list's
 * own.
 */
#include "shell/TabList.h"

#include <algorithm>

#include "shell/TabIndexes.h"

TabList::~TabList() {
    // The tabs' engine handlers end before anything they report to goes.
    for (const auto& tab : tabs_)
        tab->close();
}

BrowserTab* TabList::selected() const {
    return selectedID_ ? withID(*selectedID_) : nullptr;
}

BrowserTab* TabList::withID(const platform::Uuid& id) const {
    for (const auto& tab : tabs_)
        if (tab->id() == id)
            return tab.get();
    return nullptr;
}

BrowserTab* TabList::withView(WebKitWebView* webView) const {
    for (const auto& tab : tabs_)
        if (tab->webView() == webView)
            return tab.get();
    return nullptr;
}

std::optional<std::size_t> TabList::indexOf(const platform::Uuid& id) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i]->id() == id)
            return i;
    return std::nullopt;
}

bool TabList::hasPrivateTabs() const {
    return std::any_of(tabs_.begin(), tabs_.end(), [](const auto& tab) { return tab->isPrivate(); });
}

BrowserTab& TabList::add(std::unique_ptr<BrowserTab> owned, Position position) {
    // Taken before `owned` is moved into the vector; the tab object itself stays put, so the
    // reference stays valid.
    BrowserTab& tab = *owned;
    auto at = tabs_.end();
    // Tabs A, B, C with B selected (index 1): the new tab goes in at index 2; with no selection,
    // or one not found, it goes at the end.
    if (position == Position::afterSelected && selectedID_)
        if (auto index = indexOf(*selectedID_))
            at = tabs_.begin() + static_cast<std::ptrdiff_t>(*index + 1);
    tabs_.insert(at, std::move(owned));
    // The list outlives its tabs, and a tab's signal goes with it.
    tab.signalChanged().connect([this, &tab](TabEvent event) { changed_.emit(tab, event); });
    added_.emit(tab);
    return tab;
}

void TabList::select(const platform::Uuid& id) {
    BrowserTab* tab = withID(id);
    if (!tab)
        return;
    selectedID_ = id;
    tab->loadDeferred();
    selectedChanged_.emit(*tab);
}

std::unique_ptr<BrowserTab> TabList::remove(const platform::Uuid& id) {
    auto index = indexOf(id);
    if (!index)
        return nullptr;
    std::unique_ptr<BrowserTab> removed = std::move(tabs_[*index]);
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(*index));
    removed->close();
    // While removed_ runs, selectedID_ still holds the gone ID if tabs remain, so selected() is
    // null during that signal.
    bool wasSelected = selectedID_ && *selectedID_ == id;
    if (wasSelected && tabs_.empty())
        selectedID_.reset();
    removed_.emit(*removed);
    if (wasSelected && !tabs_.empty())
        select(tabs_[indexAfterClosing(*index, tabs_.size())]->id());
    return removed;
}

void TabList::move(const platform::Uuid& id, int target) {
    auto from = indexOf(id);
    if (!from)
        return;
    std::unique_ptr<BrowserTab> moving = std::move(tabs_[*from]);
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(*from));
    std::size_t insertAt = insertionIndexForMove(*from, target, tabs_.size());
    BrowserTab& tab = *moving;
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(moving));
    moved_.emit(tab);
}

void TabList::selectOffset(int offset) {
    if (!selected())
        return;
    // A non-null selected() proves the ID is in the list, so dereferencing indexOf holds here.
    select(tabs_[cycledIndex(*indexOf(*selectedID_), offset, tabs_.size())]->id());
}

void TabList::selectNumber(int number) {
    if (auto index = indexForTabNumber(number, tabs_.size()))
        select(tabs_[*index]->id());
}

void TabList::clear() {
    // Reset first, so no reselection happens while tabs go; they leave from the front, so removed
    // signals come in strip order.
    selectedID_.reset();
    while (!tabs_.empty()) {
        std::unique_ptr<BrowserTab> removed = std::move(tabs_.front());
        tabs_.erase(tabs_.begin());
        removed->close();
        removed_.emit(*removed);
    }
}
