#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <sigc++/signal.h>

#include "platform/Uuid.h"
#include "shell/BrowserTab.h"

// The window's tabs in strip order and which one is selected. It owns the tabs, keeps the
// insertion and selection rules, and tells its observers (the window, the session keeper,
// later the extension host) of every change after it is made.
class TabList {
public:
    TabList() = default;
    ~TabList();
    TabList(const TabList&) = delete;
    TabList& operator=(const TabList&) = delete;

    using Tabs = std::vector<std::unique_ptr<BrowserTab>>;
    Tabs::const_iterator begin() const { return tabs_.begin(); }
    Tabs::const_iterator end() const { return tabs_.end(); }
    std::size_t size() const { return tabs_.size(); }
    bool empty() const { return tabs_.empty(); }
    const std::unique_ptr<BrowserTab>& operator[](std::size_t index) const { return tabs_[index]; }
    const std::unique_ptr<BrowserTab>& back() const { return tabs_.back(); }

    BrowserTab* selected() const;
    const std::optional<platform::Uuid>& selectedID() const { return selectedID_; }
    BrowserTab* withID(const platform::Uuid& id) const;
    BrowserTab* withView(WebKitWebView* webView) const;
    std::optional<std::size_t> indexOf(const platform::Uuid& id) const;
    bool hasPrivateTabs() const;

    // Adds a tab at the end, or after the selected one (`afterSelected`), and reports it
    // added; selects nothing.
    enum class Position { atEnd, afterSelected };
    BrowserTab& add(std::unique_ptr<BrowserTab> tab, Position position);
    // Selects a tab of the list; the selected tab's deferred page starts loading. Selecting
    // the selected tab again reports it again.
    void select(const platform::Uuid& id);
    // Takes a tab out and reports it removed. When it was the selected one, the tab that
    // took its place (or the new last one) is selected; the last tab leaves none selected.
    std::unique_ptr<BrowserTab> remove(const platform::Uuid& id);
    // Moves a tab to a drop slot counted before it was taken out.
    void move(const platform::Uuid& id, int target);
    // The tab `offset` places from the selected one, wrapping at both ends.
    void selectOffset(int offset);
    // The numbered shortcuts' tab: 9 is always the last one.
    void selectNumber(int number);
    // Removes every tab (a profile switch), reporting each one removed.
    void clear();

    // Every signal names the tab concerned.
    sigc::signal<void(BrowserTab&)>& signalAdded() { return added_; }
    // Before the tab is destroyed; the list no longer holds it.
    sigc::signal<void(BrowserTab&)>& signalRemoved() { return removed_; }
    sigc::signal<void(BrowserTab&)>& signalMoved() { return moved_; }
    sigc::signal<void(BrowserTab&)>& signalSelected() { return selectedChanged_; }
    // One of the tab's own changes.
    sigc::signal<void(BrowserTab&, TabEvent)>& signalChanged() { return changed_; }

private:
    Tabs tabs_;
    std::optional<platform::Uuid> selectedID_;
    sigc::signal<void(BrowserTab&)> added_;
    sigc::signal<void(BrowserTab&)> removed_;
    sigc::signal<void(BrowserTab&)> moved_;
    sigc::signal<void(BrowserTab&)> selectedChanged_;
    sigc::signal<void(BrowserTab&, TabEvent)> changed_;
};
