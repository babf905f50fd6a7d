#pragma once

#include <functional>
#include <optional>
#include <string>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "shell/ProfileContext.h"
#include "shell/TabList.h"
#include "shell/TabRequest.h"

// Whether a restore follows the startup preference (a launch) or always reopens the
// saved tabs (a profile switch).
enum class StartupRule { respect, reopenSavedTabs };

// Keeps the active profile's session document in step with the tabs and the documents:
// it observes the tab list, the tabs' navigations and the documents' changes and writes
// the document after each, except while a restore rebuilds the tabs, which ends with one
// write, and except a title the engine reports or an address a page moves to within its
// document, whose write waits a moment so that a page retitling itself or pushing history
// entries again and again costs one write, not one each. Nothing else writes the session.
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
    // Writes the document now (a write waiting for titles included).
    void save();
    bool restoring() const { return restoring_; }

    // Holds the writes back while it lives: the saves asked for meanwhile become one write
    // when the last batch ends (none when none was asked for). A launch is one batch, so
    // its restore, the tabs it opens and their selection cost one write, not one each.
    class Batch {
    public:
        explicit Batch(SessionKeeper& keeper);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SessionKeeper& keeper_;
    };

    // Whether the last save failed, and why.
    bool saveFailing() const { return saveFailure_.has_value(); }
    const std::optional<std::string>& lastSaveFailure() const { return saveFailure_; }
    // The first failed save after a successful one (or the first save of all) reports why
    // it failed; the first successful save after failures reports nothing. Later failures
    // of the same run are not reported again.
    sigc::signal<void(const std::optional<std::string>& failure)>& signalSaveProblem() {
        return saveProblem_;
    }

private:
    void tabChanged(BrowserTab& tab, TabEvent event);
    void saved(const std::optional<std::string>& failure);
    // Asks for one write a moment from now, unless one is asked for already.
    void saveSoon();
    // The title the last write gave the tab, if it wrote the tab.
    std::optional<std::string> savedTitle(const platform::Uuid& id) const;

    // How long the write of a title (or of an address within the document) waits for the
    // ones that follow it.
    static constexpr unsigned titleSaveDelayMs = 500;

    TabList& tabs_;
    OpenTab openTab_;
    ProfileContext* profile_ = nullptr;
    bool restoring_ = false;
    int batches_ = 0;
    bool savePending_ = false;
    // While set, a save asked for becomes `saveSoon`.
    bool deferring_ = false;
    sigc::connection soon_;
    std::optional<std::string> saveFailure_;
    sigc::signal<void(const std::optional<std::string>&)> saveProblem_;
    sigc::connection documents_;
    std::vector<sigc::connection> connections_;
};
