#pragma once

#include <functional>

#include <sigc++/connection.h>

#include "shell/ProfileContext.h"
#include "shell/TabList.h"
#include "shell/TabRequest.h"

// Whether a restore follows the startup preference (a launch) or always reopens the
// saved tabs (a profile switch).
enum class StartupRule { respect, reopenSavedTabs };

// Keeps the active profile's session document in step with the tabs and the documents:
// it observes the tab list, the tabs' navigations and the documents' changes and writes
// the document after each, except while a restore rebuilds the tabs, which ends with one
// write. Nothing else writes the session.
class SessionKeeper {
public:
    using OpenTab = std::function<BrowserTab&(const TabRequest&)>;

    // `openTab` opens the tabs of a restore.
    SessionKeeper(TabList& tabs, OpenTab openTab);
    ~SessionKeeper();
    SessionKeeper(const SessionKeeper&) = delete;
    SessionKeeper& operator=(const SessionKeeper&) = delete;

    // The profile whose document is kept; none keeps nothing.
    void attach(ProfileContext* profile);
    // Reads the document and opens its tabs (or the start page the preferences name).
    void restore(StartupRule rule);
    void save();
    bool restoring() const { return restoring_; }

private:
    void tabChanged(BrowserTab& tab, TabEvent event);

    TabList& tabs_;
    OpenTab openTab_;
    ProfileContext* profile_ = nullptr;
    bool restoring_ = false;
    sigc::connection documents_;
    std::vector<sigc::connection> connections_;
};
