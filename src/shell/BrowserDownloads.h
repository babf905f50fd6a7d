#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <webkit/webkit.h>

#include "data/BrowserPreferences.h"
#include "platform/GObjectRef.h"

namespace Gtk {
class Window;
} // namespace Gtk

// Decides where each engine download is written, makes sure no download replaces an
// existing file or another running download's file, reveals finished files when asked and
// tells the user when a download could not be saved. Main thread only.
class BrowserDownloads {
public:
    using PreferencesSource = std::function<BrowserPreferences()>;
    using WindowSource = std::function<Gtk::Window*()>;

    // `getPreferences` gives the active profile's current preferences, `getWindow` the
    // browser window that sheets go on (or none).
    BrowserDownloads(PreferencesSource getPreferences, WindowSource getWindow);
    ~BrowserDownloads();
    BrowserDownloads(const BrowserDownloads&) = delete;
    BrowserDownloads& operator=(const BrowserDownloads&) = delete;

    // Takes a new download over, with a copy of the preferences as they are now: later
    // changes do not affect it. Tracking the same download again replaces its entry.
    void track(WebKitDownload* download);
    // The name a link's download attribute gives the file it downloads, in place of the
    // server's; an empty name leaves the server's. Set before the download is tracked.
    static void nameFromLink(WebKitDownload* download, const std::string& name);

    // Whether the save panel may use `chosen`: throws platform::Error ("VannicOstrel.Downloads")
    // when a running download already writes there or anything (a dangling link included)
    // exists there, at the file itself or at the engine's partial file beside it.
    void validate(const std::filesystem::path& chosen) const;

    // Read by tests: whether a download has an entry, and where it is being written.
    bool isTracking(WebKitDownload* download) const { return transfers_.count(download) != 0; }
    std::optional<std::filesystem::path> destinationOf(WebKitDownload* download) const;

    static constexpr const char* errorDomain = "VannicOstrel.Downloads";

private:
    struct Transfer {
        platform::GRef<WebKitDownload> download;
        BrowserPreferences preferences;
        std::optional<std::filesystem::path> destination;
        std::vector<platform::SignalConnection> connections;
    };

    // The engine's download signals.
    static gboolean decideDestinationSignal(WebKitDownload* download, gchar* suggestedFilename,
                                            gpointer self);
    static void finishedSignal(WebKitDownload* download, gpointer self);
    static void failedSignal(WebKitDownload* download, GError* error, gpointer self);
    bool decideDestination(WebKitDownload* download, const char* suggestedFilename);
    void downloadFinished(WebKitDownload* download);
    void downloadFailed(WebKitDownload* download, const GError* error);

    // Shows the save panel for a download that asks, or, while a panel is up, keeps the
    // download waiting for its turn: one panel at a time, however many downloads a page
    // starts at once.
    void askWhereToSave(WebKitDownload* download, const std::filesystem::path& folder,
                        const std::string& name);
    void showSavePanel(WebKitDownload* download, const std::filesystem::path& folder,
                       const std::string& name);
    // The waiting download whose turn it is, if any is still running.
    void showNextSavePanel();
    // Cancels the waiting downloads that `view` started (none when it is null).
    void cancelWaitingFrom(WebKitWebView* view);
    static void panelResponseSignal(GtkDialog* panel, int response, gpointer self);
    void panelResponded(GtkWidget* panel, int response);
    // Gives the engine its answer for a download: a destination, which the entry records
    // first, or none, which removes the entry and cancels the download.
    void destination(const std::optional<std::filesystem::path>& file, WebKitDownload* download);
    std::set<std::filesystem::path> reservedDestinations() const;
    void reportError(const std::string& message);

    std::map<WebKitDownload*, Transfer> transfers_;
    PreferencesSource getPreferences_;
    WindowSource getWindow_;
    // A save panel on screen, for one download. The panel is a plain toolkit dialog (the
    // C++ wrapper class of this toolkit version leaves a warning behind when destroyed).
    struct OpenPanel {
        GtkWidget* panel = nullptr;
        Gtk::Window* sheetOwner = nullptr;
        platform::GRef<WebKitDownload> download;
        platform::SignalConnection response;
    };
    // Takes a panel off the screen and destroys it on a later turn.
    void closeSavePanel(std::vector<OpenPanel>::iterator open);
    std::vector<OpenPanel> panels_;
    struct WaitingDownload {
        platform::GRef<WebKitDownload> download;
        std::filesystem::path folder;
        std::string name;
    };
    std::deque<WaitingDownload> waiting_;
};
