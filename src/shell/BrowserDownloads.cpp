// The engine's downloads: taking them over, answering where they go (at once or through
// the save panel), finishing, failing and the error alert.
#include "shell/BrowserDownloads.h"
#include "shell/DownloadDestination.h"

#include <algorithm>
#include <system_error>
#include <type_traits>

#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <libsoup/soup.h>

#include "platform/Error.h"
#include "platform/toolkit/Alerts.h"
#include "platform/toolkit/Workspace.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* saveFailedMessage = "Download couldn’t be saved";

bool isCancellation(const GError* error) {
    return error &&
           ((error->domain == WEBKIT_DOWNLOAD_ERROR &&
             error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) ||
            (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED));
}

} // namespace

gboolean BrowserDownloads::decideDestinationSignal(WebKitDownload* download, gchar* suggestedFilename,
                                                   gpointer self) {
    return static_cast<BrowserDownloads*>(self)->decideDestination(download, suggestedFilename);
}

void BrowserDownloads::finishedSignal(WebKitDownload* download, gpointer self) {
    static_cast<BrowserDownloads*>(self)->downloadFinished(download);
}

void BrowserDownloads::failedSignal(WebKitDownload* download, GError* error, gpointer self) {
    static_cast<BrowserDownloads*>(self)->downloadFailed(download, error);
}

BrowserDownloads::BrowserDownloads(PreferencesSource getPreferences, WindowSource getWindow)
    : getPreferences_(std::move(getPreferences)), getWindow_(std::move(getWindow)) {}

BrowserDownloads::~BrowserDownloads() {
    waiting_.clear();
    while (!panels_.empty())
        closeSavePanel(panels_.begin());
    // A download still waiting for its destination would wait for ever: cancel it, with
    // our handlers gone first so that nothing reaches a half-destroyed object.
    auto transfers = std::move(transfers_);
    transfers_.clear();
    for (auto& [download, transfer] : transfers) {
        transfer.connections.clear();
        if (!transfer.destination)
            webkit_download_cancel(download);
    }
}

void BrowserDownloads::track(WebKitDownload* download) {
    if (!download)
        return;
    transfers_.erase(download);
    Transfer transfer;
    transfer.download = platform::GRef<WebKitDownload>::retain(download);
    transfer.preferences = getPreferences_ ? getPreferences_() : BrowserPreferences();
    // The engine must never replace a file, even one that appears after the name was chosen.
    webkit_download_set_allow_overwrite(download, FALSE);
    transfer.connections.emplace_back(download, g_signal_connect(download, "decide-destination",
                                                                 G_CALLBACK(decideDestinationSignal), this));
    transfer.connections.emplace_back(
        download, g_signal_connect(download, "finished", G_CALLBACK(finishedSignal), this));
    transfer.connections.emplace_back(download,
                                      g_signal_connect(download, "failed", G_CALLBACK(failedSignal), this));
    transfers_.emplace(download, std::move(transfer));
}

std::optional<fs::path> BrowserDownloads::destinationOf(WebKitDownload* download) const {
    auto found = transfers_.find(download);
    return found == transfers_.end() ? std::nullopt : found->second.destination;
}

std::set<fs::path> BrowserDownloads::reservedDestinations() const {
    std::set<fs::path> reserved;
    for (const auto& [download, transfer] : transfers_)
        if (transfer.destination)
            reserved.insert(*transfer.destination);
    return reserved;
}

namespace {
constexpr const char* linkNameKey = "marrowgate-link-name";

// The engine's suggestion with the trailing dots of the server's own name, which the
// engine drops: the "Content-Disposition" file name, else the address's last segment.
std::string serversName(WebKitDownload* download, const std::string& engineName) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response)
        return engineName;
    std::string server;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    GHashTable* parameters = nullptr;
    if (headers && soup_message_headers_get_content_disposition(headers, nullptr, &parameters)) {
        if (auto* name = static_cast<const char*>(g_hash_table_lookup(parameters, "filename")))
            server = name;
        g_hash_table_destroy(parameters);
    }
    const char* uri = webkit_uri_response_get_uri(response);
    if (server.empty() && uri) {
        if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
            std::string path = g_uri_get_path(parsed);
            g_uri_unref(parsed);
            std::string last = path.substr(path.rfind('/') + 1);
            if (char* unescaped = g_uri_unescape_string(last.c_str(), nullptr)) {
                server = unescaped;
                g_free(unescaped);
            }
        }
    }
    return downloads::withServersTrailingDots(engineName, server);
}
} // namespace

void BrowserDownloads::nameFromLink(WebKitDownload* download, const std::string& name) {
    if (name.empty())
        return;
    g_object_set_data_full(G_OBJECT(download), linkNameKey, g_strdup(name.c_str()), g_free);
}

bool BrowserDownloads::decideDestination(WebKitDownload* download, const char* suggestedFilename) {
    auto found = transfers_.find(download);
    if (found == transfers_.end()) {
        webkit_download_cancel(download);
        return true;
    }
    // The link's own name goes through the same rules as the server's.
    const char* linkName = static_cast<const char*>(g_object_get_data(G_OBJECT(download), linkNameKey));
    std::string suggested =
        linkName ? linkName : serversName(download, suggestedFilename ? suggestedFilename : "");
    // Reserved places are read and the new one stored in this one step, so two downloads
    // deciding one after the other never get the same file.
    downloads::Plan plan =
        downloads::planDestination(found->second.preferences, suggested, reservedDestinations());
    std::visit(
        [&](auto& step) {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, downloads::AskWhereToSave>) {
                askWhereToSave(download, step.folder, step.name);
            } else if constexpr (std::is_same_v<Step, downloads::SaveTo>) {
                destination(step.file, download);
            } else {
                destination(std::nullopt, download);
                reportError(step.message);
            }
        },
        plan);
    // Handled: the engine waits for the destination when the panel answers later.
    return true;
}

void BrowserDownloads::destination(const std::optional<fs::path>& file, WebKitDownload* download) {
    // The entry may hold the last reference; the download must outlive the answer.
    auto keep = platform::GRef<WebKitDownload>::retain(download);
    auto found = transfers_.find(download);
    if (file) {
        if (found != transfers_.end())
            found->second.destination = *file;
        webkit_download_set_destination(download, file->c_str());
    } else {
        if (found != transfers_.end())
            transfers_.erase(found);
        webkit_download_cancel(download);
    }
}

void BrowserDownloads::downloadFinished(WebKitDownload* download) {
    auto found = transfers_.find(download);
    if (found == transfers_.end())
        return;
    Transfer transfer = std::move(found->second);
    transfers_.erase(found);
    // The engine reports a body whose connection closed early as finished: fewer bytes than
    // the response announced is a failure, and what arrived of the file goes.
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
    const guint64 received = webkit_download_get_received_data_length(download);
    if (announced > 0 && received < announced) {
        if (transfer.destination) {
            std::error_code ignored;
            fs::remove(*transfer.destination, ignored);
        }
        reportError("The connection closed before the whole file arrived (" + std::to_string(received) +
                    " of " + std::to_string(announced) + " bytes).");
        return;
    }
    if (transfer.destination && transfer.preferences.revealFinishedDownloads)
        platform::workspace::revealFile(*transfer.destination);
}

void BrowserDownloads::downloadFailed(WebKitDownload* download, const GError* error) {
    auto found = transfers_.find(download);
    if (found != transfers_.end()) {
        Transfer transfer = std::move(found->second);
        transfers_.erase(found);
    }
    // No download is ever resumed, and one the user (or this object) cancelled says nothing.
    if (isCancellation(error))
        return;
    reportError(error && error->message && *error->message ? error->message : "The download failed.");
}

void BrowserDownloads::askWhereToSave(WebKitDownload* download, const fs::path& folder,
                                      const std::string& name) {
    if (panels_.empty() && waiting_.empty())
        return showSavePanel(download, folder, name);
    waiting_.push_back({platform::GRef<WebKitDownload>::retain(download), folder, name});
}

void BrowserDownloads::showNextSavePanel() {
    while (panels_.empty() && !waiting_.empty()) {
        WaitingDownload next = std::move(waiting_.front());
        waiting_.pop_front();
        // One that failed while it waited is over; the engine wants no answer for it.
        if (isTracking(next.download.get()))
            showSavePanel(next.download.get(), next.folder, next.name);
    }
}

void BrowserDownloads::cancelWaitingFrom(WebKitWebView* view) {
    if (!view)
        return;
    std::vector<platform::GRef<WebKitDownload>> cancelled;
    auto from = [view](const WaitingDownload& w) {
        return webkit_download_get_web_view(w.download.get()) == view;
    };
    for (auto& w : waiting_)
        if (from(w))
            cancelled.push_back(platform::GRef<WebKitDownload>::retain(w.download.get()));
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), from), waiting_.end());
    for (auto& download : cancelled)
        if (isTracking(download.get()))
            destination(std::nullopt, download.get());
}

void BrowserDownloads::showSavePanel(WebKitDownload* download, const fs::path& folder,
                                     const std::string& name) {
    Gtk::Window* window = getWindow_ ? getWindow_() : nullptr;
    Gtk::Window* owner = window && !platform::hasAttachedSheet(*window) ? window : nullptr;
    GtkWidget* panel = gtk_file_chooser_dialog_new(
        "Save Download", owner ? owner->gobj() : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    g_object_ref_sink(panel);
    auto* chooser = GTK_FILE_CHOOSER(panel);
    gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        // A folder that is gone leaves the chooser at its own starting folder.
        GFile* start = g_file_new_for_path(folder.c_str());
        gtk_file_chooser_set_current_folder(chooser, start, nullptr);
        g_object_unref(start);
    }
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_window_set_modal(GTK_WINDOW(panel), TRUE);
    if (owner)
        platform::markSheet(*owner, platform::SheetChange::attached);

    OpenPanel open;
    open.panel = panel;
    open.sheetOwner = owner;
    open.download = platform::GRef<WebKitDownload>::retain(download);
    open.response = platform::SignalConnection(
        panel, g_signal_connect(panel, "response", G_CALLBACK(panelResponseSignal), this));
    panels_.push_back(std::move(open));
    gtk_window_present(GTK_WINDOW(panel));
}

void BrowserDownloads::panelResponseSignal(GtkDialog* panel, int response, gpointer self) {
    static_cast<BrowserDownloads*>(self)->panelResponded(GTK_WIDGET(panel), response);
}

void BrowserDownloads::panelResponded(GtkWidget* panel, int response) {
    std::optional<fs::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(panel))) {
            if (char* path = g_file_get_path(file)) {
                chosen = fs::path(path).lexically_normal();
                g_free(path);
            }
            g_object_unref(file);
        }
        if (chosen) {
            try {
                validate(*chosen);
            } catch (const platform::Error& refusal) {
                // The panel stays open for another name.
                auto* parent = Glib::wrap(GTK_WINDOW(panel));
                platform::showAlert(parent, platform::AlertOptions{refusal.message(), "", {}, false});
                return;
            }
        }
    }
    auto open = std::find_if(panels_.begin(), panels_.end(),
                             [panel](const OpenPanel& p) { return p.panel == panel; });
    if (open == panels_.end())
        return;
    platform::GRef<WebKitDownload> download = std::move(open->download);
    closeSavePanel(open);
    // A download that failed while the panel was up is over; the engine wants no answer.
    if (download && isTracking(download.get()))
        destination(chosen, download.get());
    // The user said no to this page's download: the ones it started meanwhile, while the
    // panel held the window, were not the user's asking, and go with it.
    if (!chosen && download)
        cancelWaitingFrom(webkit_download_get_web_view(download.get()));
    showNextSavePanel();
}

void BrowserDownloads::closeSavePanel(std::vector<OpenPanel>::iterator open) {
    GtkWidget* panel = open->panel;
    if (open->sheetOwner)
        platform::markSheet(*open->sheetOwner, platform::SheetChange::detached);
    open->response.disconnect();
    panels_.erase(open);
    // Destroyed from its own response, the usual end of a toolkit dialog: the emission
    // holds the panel until the signal returns.
    gtk_window_destroy(GTK_WINDOW(panel));
    g_object_unref(panel);
}

void BrowserDownloads::reportError(const std::string& message) {
    Gtk::Window* window = getWindow_ ? getWindow_() : nullptr;
    // Never dropped: while another sheet is up the alert stands on its own.
    if (window && platform::hasAttachedSheet(*window))
        window = nullptr;
    platform::showAlert(window, platform::AlertOptions{saveFailedMessage, message, {}, false});
}

void BrowserDownloads::validate(const std::filesystem::path& chosen) const {
    if (downloads::isTaken(chosen.lexically_normal(), reservedDestinations()))
        throw platform::Error(errorDomain,
                              "Choose a different filename to avoid replacing an existing file.");
}
