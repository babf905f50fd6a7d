/*
 * Imports bookmarks and history into the active profile, from a file or a Chrome profile folder,
 * through a chain of steps that each hand off to the next. `importData` shows a chooser as a sheet
 * on the settings window, and its response handler passes the chosen path to `read`. `read` runs
 * the importer on a detached thread and posts the result back to the main loop. `received` then
 * shows a failure alert, a "nothing new" alert or an Import/Cancel question, and "Import" leads to
 * `merge`. Each delayed callback checks a weak token from `life_` before touching the flow, and
 * the profile copied at the start is checked again with `stillActive` before anything is shown or
 * merged.
 */
#include "shell/ImportFlow.h"

#include <thread>
#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/label.h>

#include "data/BrowserProfiles.h"
#include "platform/toolkit/Alerts.h"
#include "settings/SettingsWindowController.h"

namespace fs = std::filesystem;

namespace {
// The answer codes the confirm alert returns; only `importAnswer` leads to a merge.
enum Answer { importAnswer = 1, cancelAnswer = 2 };

// Only bookmarks and history are compared, so a trial merge that changes nothing else counts as
// "nothing new".
bool sameState(const BrowserState& a, const BrowserState& b) {
    return a.bookmarks == b.bookmarks && a.history == b.history;
}

// Checked both before the chooser is shown and when a result arrives: the settings window must
// exist, be visible and carry no sheet.
bool usable(const std::shared_ptr<SettingsWindowController>& settings) {
    return settings && settings->isVisible() && !platform::hasAttachedSheet(settings->window());
}
} // namespace

ImportReview importFailureReview(const std::string& reason) {
    return {ImportReview::Kind::failure, "Browser data couldn\u2019t be imported", reason};
}

ImportReview importReview(const ImportResult& result, const BrowserState& live, HistoryRetention retention,
                          const std::string& profileName, platform::Date now) {
    // The trial merge goes into a copy, so the counts and the "nothing new" test never touch the
    // live state. For example, a result that adds 3 bookmarks and no history reads "3 new
    // bookmarks and 0 new history entries."
    BrowserState trial = live;
    ImportCounts counts = BrowserImporter::merge(result, trial, retention, now);
    if (sameState(trial, live)) {
        // The history-off reason is given only when history saving is `never` and the file did
        // contain history; otherwise the file simply had nothing new.
        std::string why = retention == HistoryRetention::never && !result.history.empty()
                              ? "History saving is turned off for this profile."
                              : "The selected file contains no new bookmarks or recent history.";
        return {ImportReview::Kind::nothingNew, "There\u2019s no new data to import", why};
    }
    return {ImportReview::Kind::confirm, "Import into " + profileName + "?",
            std::to_string(counts.bookmarks) + " new bookmarks and " + std::to_string(counts.history) +
                " new history entries. History follows this profile\u2019s age limit and 500-page cap."};
}

fs::path chromeProfileStartFolder(const fs::path& home) {
    // Google Chrome's folder is tried before Chromium's. The `error_code` overload makes an
    // unreadable folder count as absent instead of throwing.
    for (const char* folder : {".config/google-chrome", ".config/chromium"}) {
        std::error_code error;
        if (fs::is_directory(home / folder, error))
            return home / folder;
    }
    return home;
}

ImportFlow::ImportFlow(Hooks hooks) : hooks_(std::move(hooks)) {}

bool ImportFlow::stillActive(const BrowserProfile& profile) const {
    // With no hook or no active profile, the flow is not active for any profile.
    std::optional<BrowserProfile> active = hooks_.activeProfile ? hooks_.activeProfile() : std::nullopt;
    return active && active->id == profile.id;
}

void ImportFlow::importData(BrowserImportSource source,
                            const std::shared_ptr<SettingsWindowController>& settings) {
    // Nothing is shown without a usable settings window.
    if (!usable(settings))
        return;
    std::optional<BrowserProfile> profile = hooks_.activeProfile ? hooks_.activeProfile() : std::nullopt;
    if (!profile)
        return;
    Gtk::Window& window = settings->window();
    bool chrome = source == BrowserImportSource::chromeProfile;
    // Made as the toolkit's own type: a wrapper subclass of the chooser dialog fails its
    // template teardown.
    GtkWidget* panel = gtk_file_chooser_dialog_new(
        chrome ? "Choose Chrome Profile" : "Choose Browser Export", window.gobj(),
        chrome ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    // Takes a reference of the flow's own on the new dialog. The destroy handler or the response
    // handler releases it, whichever runs first.
    g_object_ref_sink(panel);
    Gtk::FileChooserDialog* chooser = Glib::wrap(GTK_FILE_CHOOSER_DIALOG(panel));
    chooser->set_modal(true);
    chooser->set_select_multiple(false);
    chooser->add_button("Cancel", Gtk::ResponseType::CANCEL);
    // Continue is the default response, so pressing Enter in the chooser accepts the selection.
    chooser->add_button("Continue", Gtk::ResponseType::ACCEPT)->add_css_class("suggested-action");
    chooser->set_default_response(Gtk::ResponseType::ACCEPT);
    if (chrome) {
        chooser->set_current_folder(Gio::File::create_for_path(chromeProfileStartFolder(g_get_home_dir())));
        // The message stands under the title in the chooser's title bar.
        GtkWidget* titles = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_valign(titles, GTK_ALIGN_CENTER);
        GtkWidget* title = gtk_label_new("Choose Chrome Profile");
        gtk_widget_add_css_class(title, "title");
        GtkWidget* message = gtk_label_new("Choose a profile folder, such as Default or Profile 1.");
        gtk_widget_add_css_class(message, "subtitle");
        gtk_box_append(GTK_BOX(titles), title);
        gtk_box_append(GTK_BOX(titles), message);
        GtkWidget* bar = gtk_header_bar_new();
        gtk_header_bar_set_title_widget(GTK_HEADER_BAR(bar), titles);
        gtk_window_set_titlebar(GTK_WINDOW(panel), bar);
    } else {
        // A file passes the filter by its MIME type or by its suffix.
        auto filter = Gtk::FileFilter::create();
        filter->set_name("ZIP, HTML and JSON files");
        for (const char* type : {"application/zip", "text/html", "application/json"})
            filter->add_mime_type(type);
        for (const char* suffix : {"zip", "html", "htm", "json"})
            filter->add_suffix(suffix);
        chooser->add_filter(filter);
    }
    // While this mark stands, `usable` is false, so a second `importData` call does nothing until
    // the chooser ends.
    platform::markSheet(window, platform::SheetChange::attached);

    // The chooser goes with its window. Whichever ends first, its answer or its window,
    // takes the sheet mark away and lets go of the chooser.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(panel), TRUE);
    // Shared by both handlers. The first to run sets it to false and the other then returns, so
    // the sheet mark is removed and the reference is dropped exactly once.
    auto open = std::make_shared<bool>(true);
    chooser->signal_destroy().connect([owner = &window, panel, open] {
        if (!std::exchange(*open, false))
            return;
        platform::markSheet(*owner, platform::SheetChange::detached);
        // Inside the chooser's own teardown: the last reference goes on a later turn.
        platform::postToMain([panel] { g_object_unref(panel); });
    });

    std::weak_ptr<void> alive = life_.weak();
    std::weak_ptr<SettingsWindowController> weakSettings = settings;
    chooser->signal_response().connect(
        [this, alive, owner = &window, panel, open, source, profile = *profile, weakSettings](int response) {
            if (!std::exchange(*open, false))
                return;
            std::optional<fs::path> chosen;
            // Only an accepted choice with a local path sets `chosen`. Cancel, or a file with no
            // local path, ends the flow once the chooser is cleaned up.
            if (response == GTK_RESPONSE_ACCEPT)
                if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(panel))) {
                    if (char* path = g_file_get_path(file)) {
                        chosen = fs::path(path);
                        g_free(path);
                    }
                    g_object_unref(file);
                }
            // Destroying the chooser drops this handler: everything it still needs is copied
            // out first. The emission holds the chooser until the signal returns.
            ImportFlow* flow = this;
            std::weak_ptr<void> flowAlive = alive;
            BrowserImportSource kind = source;
            BrowserProfile startedFor = profile;
            std::weak_ptr<SettingsWindowController> target = weakSettings;
            GtkWidget* dialog = panel;
            // The destroy below emits `signal_destroy`, but `open` is already false by then, so
            // that handler neither detaches the mark again nor unrefs the dialog a second time.
            platform::markSheet(*owner, platform::SheetChange::detached);
            gtk_window_destroy(GTK_WINDOW(dialog));
            // Releases the reference taken by `g_object_ref_sink`.
            g_object_unref(dialog);
            if (flowAlive.expired() || !chosen)
                return;
            flow->read(kind, std::move(*chosen), std::move(startedFor), std::move(target));
        });
    chooser->show();
}

void ImportFlow::read(BrowserImportSource source, fs::path item, BrowserProfile profile,
                      std::weak_ptr<SettingsWindowController> settings) {
    // Taken on the main thread. Only the posted callback, which runs on the main thread again,
    // reads it before calling into the flow.
    std::weak_ptr<void> alive = life_.weak();
    // The reader blocks on files and databases: it runs on a thread of its own and hands
    // its result back to the main loop.
    std::thread([this, alive, source, item = std::move(item), profile = std::move(profile),
                 settings = std::move(settings)]() mutable {
        ReadResult result;
        try {
            // A `std::exception` from either reader becomes the failure reason through the
            // variant's string alternative.
            result = source == BrowserImportSource::chromeProfile ? BrowserImporter::chromeProfile(item)
                                                                  : BrowserImporter::readFile(item);
        } catch (const std::exception& error) {
            result = std::string(error.what());
        }
        // Posted, not invoked: invoking could run the work right here on this thread
        // whenever the main loop is not iterating at that moment.
        platform::postToMain([this, alive, result = std::move(result), profile = std::move(profile),
                              settings = std::move(settings)]() mutable {
            // A flow that has been destroyed in the meantime is skipped, and the result is
            // dropped.
            if (!alive.expired())
                received(std::move(result), profile, settings);
        });
    }).detach();
}

void ImportFlow::received(ReadResult result, const BrowserProfile& profile,
                          const std::weak_ptr<SettingsWindowController>& weakSettings) {
    std::shared_ptr<SettingsWindowController> settings = weakSettings.lock();
    BrowserState* state = hooks_.state ? hooks_.state() : nullptr;
    // A window that is gone, hidden or busy with a sheet, a switched profile or a missing state
    // all drop the result: nothing is shown and `dropped` is emitted.
    if (!usable(settings) || !stillActive(profile) || !state) {
        settled_.emit(Outcome::dropped);
        return;
    }
    Gtk::Window& window = settings->window();
    // The string alternative means the read failed; its text becomes the alert's informative line.
    if (auto* reason = std::get_if<std::string>(&result)) {
        ImportReview review = importFailureReview(*reason);
        platform::showAlert(&window, {review.message, review.informative, {}, false});
        settled_.emit(Outcome::reviewed);
        return;
    }
    // Held by a shared pointer so that the alert's answer callback can keep the result alive until
    // the user answers.
    auto imported = std::make_shared<ImportResult>(std::get<ImportResult>(std::move(result)));
    // Without a hook, history is kept for as long as the profile keeps it (`forever`).
    HistoryRetention retention =
        hooks_.historyRetention ? hooks_.historyRetention() : HistoryRetention(HistoryRetention::forever);
    ImportReview review = importReview(*imported, *state, retention, profileDisplayName(profile.name));
    if (review.kind == ImportReview::Kind::nothingNew) {
        platform::showAlert(&window, {review.message, review.informative, {}, false});
    } else {
        std::weak_ptr<void> alive = life_.weak();
        // The callback checks the flow token, and `merge` checks the profile again, because the
        // answer can come much later.
        platform::showAlert(
            &window,
            {review.message, review.informative, {{"Import", importAnswer}, {"Cancel", cancelAnswer}}},
            [this, alive, imported, profile](int answer) {
                if (answer == importAnswer && !alive.expired())
                    merge(*imported, profile);
            });
    }
    // `reviewed` is emitted as soon as the alert is shown, before any answer arrives.
    settled_.emit(Outcome::reviewed);
}

void ImportFlow::merge(const ImportResult& result, const BrowserProfile& profile) {
    // The answer may come after a profile switch: it then belongs to no open profile.
    BrowserState* state = hooks_.state ? hooks_.state() : nullptr;
    // A profile that is no longer active, or a missing state, leaves everything unchanged.
    if (!stillActive(profile) || !state)
        return;
    HistoryRetention retention =
        hooks_.historyRetention ? hooks_.historyRetention() : HistoryRetention(HistoryRetention::forever);
    BrowserImporter::merge(result, *state, retention);
    // The session is saved before the bookmark button is updated; each step runs only when its
    // hook is set.
    if (hooks_.saveSession)
        hooks_.saveSession();
    if (hooks_.updateBookmarkButton)
        hooks_.updateBookmarkButton();
}
