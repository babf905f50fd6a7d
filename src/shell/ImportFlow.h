#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <sigc++/signal.h>

#include "data/BrowserImport.h"
#include "data/BrowserProfiles.h"
#include "data/Models.h"
#include "platform/Error.h"
#include "platform/MainThread.h"

class SettingsWindowController;

// What the review of an import tells the user, and whether it asks to go on.
struct ImportReview {
    enum class Kind { failure, nothingNew, confirm };
    Kind kind;
    std::string message;
    std::string informative;
};

// The review of a failed read.
ImportReview importFailureReview(const std::string& reason);
// The review of a read result against the live state: a trial merge into a copy decides
// between "nothing new" and the question with the counts.
ImportReview importReview(const ImportResult& result, const BrowserState& live, HistoryRetention retention,
                          const std::string& profileName, platform::Date now = platform::now());

// The folder the Chrome profile chooser starts in: Google Chrome's data folder in the
// user's configuration, else Chromium's, else the home folder.
std::filesystem::path chromeProfileStartFolder(const std::filesystem::path& home);

// Imports bookmarks and history into the active profile from a file or a Chrome profile
// folder chosen on the settings window: the chooser, the read on a thread of its own,
// the review and the merge after "Import". A result or an answer that arrives when the
// profile it was meant for is no longer active, or when the settings window is gone,
// hidden or busy with another sheet, changes nothing. Main thread only.
class ImportFlow {
public:
    // What the flow needs of the shell. Each hook holds the shell weakly; an unset hook
    // or an empty answer means the shell is gone.
    struct Hooks {
        std::function<std::optional<BrowserProfile>()> activeProfile;
        // The active profile's live session state.
        std::function<BrowserState*()> state;
        std::function<HistoryRetention()> historyRetention;
        std::function<void()> saveSession;
        std::function<void()> updateBookmarkButton;
    };

    // How one read ended, for whoever watches (tests).
    enum class Outcome { reviewed, dropped };

    explicit ImportFlow(Hooks hooks);
    ImportFlow(const ImportFlow&) = delete;
    ImportFlow& operator=(const ImportFlow&) = delete;

    // Shows the chooser for `source` as a sheet on the settings window; does nothing
    // without a visible settings window or while a sheet is on it.
    void importData(BrowserImportSource source, const std::shared_ptr<SettingsWindowController>& settings);

    sigc::signal<void(Outcome)>& settled() { return settled_; }

private:
    using ReadResult = std::variant<ImportResult, std::string>;

    void read(BrowserImportSource source, std::filesystem::path item, BrowserProfile profile,
              std::weak_ptr<SettingsWindowController> settings);
    void received(ReadResult result, const BrowserProfile& profile,
                  const std::weak_ptr<SettingsWindowController>& settings);
    void merge(const ImportResult& result, const BrowserProfile& profile);
    bool stillActive(const BrowserProfile& profile) const;

    Hooks hooks_;
    sigc::signal<void(Outcome)> settled_;
    platform::LifeToken life_;
};
