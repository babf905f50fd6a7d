/*
 * Installs extensions from three sources. A folder the user picks is checked, fingerprinted,
 * copied under a fresh id and loaded. The other two sources are a store download and the password
 * extension's download. Every path builds an Entry and has the loader load it with a review
 * callback. Only then does record commit the entry to the catalogue, and a failed commit unloads
 * it again; any failure removes the copied folder or the written package. A per-source stage
 * allows one dialog or download per source at a time. Callbacks hold weak pointers, so results
 * arriving after the installer is gone are dropped.
 */
#include "extensions/ExtensionInstaller.h"

#include <glibmm/main.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/window.h>

#include "extensions/ChromeWebStore.h"
#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionFingerprint.h"
#include "extensions/ExtensionHostScope.h"
#include "extensions/ExtensionTab.h"
#include "extensions/InstallWindow.h"
#include "extensions/PasswordExtension.h"
#include "extensions/StoreInstallDialog.h"
#include "extensions/UnpackedFolderCheck.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Uuid.h"
#include "platform/toolkit/Alerts.h"
#include "webext/WebExtensionController.h"

namespace {
// The package file name for the password extension. ExtensionEntries::packagePath uses the same
// name, so the stored path matches where the package is looked for.
constexpr const char* passwordsPackage = "iCloud Passwords.zip";
} // namespace

ExtensionInstaller::ExtensionInstaller(std::shared_ptr<webext::WebExtensionController> controller,
                                       std::shared_ptr<ExtensionCatalogue> catalogue,
                                       std::shared_ptr<ExtensionLoader> loader,
                                       std::shared_ptr<ExtensionHostScope> scope)
    : controller_(std::move(controller)), catalogue_(std::move(catalogue)), loader_(std::move(loader)),
      scope_(std::move(scope)) {}

// The stored name is whatever the loader reports for the id at this moment, replacing any name the
// entry carried.
ExtensionInstaller::Entry ExtensionInstaller::named(const Entry& entry) const {
    Entry copy = entry;
    copy.displayName = loader_->loadedName(entry.id);
    return copy;
}

// Unlike record, a failing append is not followed by unloading the extension.
void ExtensionInstaller::remember(const Entry& entry) {
    catalogue_->append(named(entry));
}

// Commits the whole list with the new entry at its end. If the commit throws, the extension is
// unloaded and its controller data removed before the error is rethrown. An unload failure is only
// logged, so the data removal and the rethrow still happen.
void ExtensionInstaller::record(const Entry& entry) {
    std::vector<Entry> next = catalogue_->entries();
    next.push_back(named(entry));
    try {
        catalogue_->commit(std::move(next));
    } catch (const platform::Error&) {
        // Not installed after all: nothing of it may stay running or stored.
        try {
            loader_->unload(entry.id);
        } catch (const platform::Error& failure) {
            platform::logLine("extensions: " + entry.id + " did not unload: " + failure.message());
        }
        controller_->removeData(entry.id);
        throw;
    }
}

// An unpacked folder.

void ExtensionInstaller::chooseFolder() {
    // Made as the toolkit's own type: a wrapper subclass of the chooser dialog fails its
    // template teardown (a critical message at every close).
    GtkWidget* panel =
        GTK_WIDGET(g_object_new(GTK_TYPE_FILE_CHOOSER_DIALOG, "title",
                                "Choose an unpacked extension folder containing manifest.json.", "action",
                                GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "use-header-bar", TRUE, nullptr));
    // The dialog starts with a floating reference; sinking it gives this code a reference of its
    // own, which the idle callback releases after destroying the window.
    g_object_ref_sink(panel);
    Gtk::FileChooserDialog* dialog = Glib::wrap(GTK_FILE_CHOOSER_DIALOG(panel));
    dialog->add_button("_Cancel", Gtk::ResponseType::CANCEL);
    dialog->add_button("_Open", Gtk::ResponseType::ACCEPT);
    dialog->set_default_response(Gtk::ResponseType::ACCEPT);
    dialog->set_select_multiple(false);
    dialog->set_modal(true);
    if (Gtk::Window* window = scope_->window())
        dialog->set_transient_for(*window);
    std::weak_ptr<ExtensionInstaller> weak = weak_from_this();
    // The handler keeps raw dialog and panel pointers, which stay valid until the idle callback
    // destroys the window.
    dialog->signal_response().connect([dialog, panel, weak](int response) {
        std::optional<std::filesystem::path> folder;
        // A folder is taken only on Open with a file that has a local path; any other response, or
        // a file without a path, installs nothing.
        if (response == Gtk::ResponseType::ACCEPT)
            if (auto file = dialog->get_file())
                if (auto path = file->get_path(); !path.empty())
                    folder = path;
        dialog->hide();
        // Destroyed on a later turn: the chooser is still inside its own signal here.
        Glib::signal_idle().connect_once([panel] {
            gtk_window_destroy(GTK_WINDOW(panel));
            g_object_unref(panel);
        });
        if (auto self = weak.lock(); self && folder)
            self->installFolder(*folder);
    });
    dialog->show();
}

void ExtensionInstaller::installFolder(const std::filesystem::path& folder, ExtensionCompletion done) {
    std::weak_ptr<ExtensionInstaller> weak = weak_from_this();
    // The work goes through platform::postToMain rather than running inline; the weak lock there
    // drops it if the installer has gone in the meantime.
    platform::postToMain([weak, folder, done] {
        auto self = weak.lock();
        if (!self)
            return;
        std::optional<std::filesystem::path> copy;
        // Takes the copy as an argument because the outer copy is set only once the target is
        // known, so a failure before that point has nothing to remove. It alerts on the browser
        // window and then reports the error to done.
        auto failed = [weak, done](std::optional<std::filesystem::path> copy, const platform::Error& error) {
            if (copy) {
                std::error_code ignored;
                std::filesystem::remove_all(*copy, ignored);
            }
            if (auto self = weak.lock())
                self->scope_->showFailure("Could not install extension", error);
            if (done)
                done(error);
        };
        try {
            Entry entry;
            // The check and the fingerprint work on the chosen folder itself; if either throws,
            // the install ends before any copy exists.
            UnpackedFolderCheck::checkBeforeCopy(folder);
            entry.digest = ExtensionFingerprint::fingerprint(folder);
            // The chosen folder may be reached through a link; the copy is of the folder
            // itself, never of the link.
            std::error_code resolved;
            std::filesystem::path chosen = std::filesystem::canonical(folder, resolved);
            // If the folder cannot be resolved, it is copied as given.
            if (resolved)
                chosen = folder;
            // Each folder install gets a fresh random id, so installing the same folder twice
            // makes two separate entries.
            entry.id = platform::Uuid::random().string();
            const std::filesystem::path& directory = self->catalogue_->extensionDirectory();
            platform::createDirectories(directory);
            std::filesystem::path target = directory / entry.id;
            // Set before copying, so a copy that fails halfway is still removed by failed.
            copy = target;
            std::error_code error;
            // Links are copied as links, so the copy's own check refuses one that appeared
            // after the fingerprint.
            std::filesystem::copy(chosen, target,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks,
                                  error);
            if (error)
                throw platform::Error(platform::filesDomain, "The folder “" + folder.string() +
                                                                 "” could not be copied: " + error.message());
            entry.path = target.string();
            entry.enabled = true;
            // review(nullptr) puts the access prompt on the browser window. On a load error or a
            // failed record the copy is removed; when record fails, it has already unloaded the
            // extension.
            self->loader_->load(
                entry, self->review(nullptr), ExtensionLoader::EnablingDisabled::no,
                [weak, entry, target, failed, done](const std::optional<platform::Error>& error) {
                    if (error)
                        return failed(target, *error);
                    auto self = weak.lock();
                    if (!self)
                        return;
                    try {
                        self->record(entry);
                    } catch (const platform::Error& error) {
                        return failed(target, error);
                    }
                    if (done)
                        done(std::nullopt);
                });
        } catch (const platform::Error& error) {
            failed(copy, error);
        }
    });
}

// The questions of an install.

std::shared_ptr<InstallWindow> ExtensionInstaller::installWindow(Gtk::Window* parent) const {
    // The install's dialogs go on the given parent or, when none is given, on the browser window
    // as it is at this moment.
    return std::make_shared<InstallWindow>(parent ? parent : scope_->window());
}

void ExtensionInstaller::showAlert(const std::shared_ptr<InstallWindow>& window, const std::string& title,
                                   const std::optional<platform::Error>& error,
                                   const std::string& text) const {
    // Nothing is shown once the host is inactive, or for a cancellation. An error's message
    // replaces text, so text is used only when error is empty.
    if (!scope_->isActive() || (error && platform::isCancellation(*error)))
        return;
    Gtk::Window* shown = window && window->window() ? window->window() : scope_->window();
    platform::showAlert(shown, {title, error ? error->message() : text, {}, false});
}

// Returns the callback the loader calls with each review. If the installer is gone by then, the
// answer is false, which declines the install.
ExtensionLoader::Review ExtensionInstaller::review(const std::shared_ptr<InstallWindow>& window) const {
    // Without a window of its own, the review goes on the browser window as it is then.
    std::weak_ptr<const ExtensionInstaller> weak = weak_from_this();
    return [weak, window](const ExtensionReview& review, std::function<void(bool)> answer) {
        auto self = weak.lock();
        if (!self)
            return answer(false);
        Gtk::Window* shown = window && window->window() ? window->window() : self->scope_->window();
        review.present(shown, std::move(answer));
    };
}

// The store and the iCloud Passwords extension.

void ExtensionInstaller::installFromStore(Gtk::Window* parent) {
    // Only one store dialog or store install runs at a time; a second request while one is under
    // way is ignored without a message.
    if (stage(Source::store) != Stage::idle)
        return;
    auto window = installWindow(parent);
    std::optional<platform::Url> address;
    // The dialog is prefilled from the selected tab's address; with no tab, no view or no URI it
    // is prefilled with none.
    if (auto tab = scope_->activeTab())
        if (WebKitWebView* view = tab->view())
            if (const char* uri = webkit_web_view_get_uri(view))
                address = platform::Url::parse(uri);
    stage(Source::store) = Stage::asking;
    std::weak_ptr<ExtensionInstaller> weak = weak_from_this();
    StoreInstallDialog::present(window->window(), StoreInstallDialog::prefill(address),
                                [weak, window](std::optional<std::string> text) {
                                    auto self = weak.lock();
                                    if (!self)
                                        return;
                                    // The stage returns to idle whether or not the dialog gave
                                    // text; only text goes on to the decision.
                                    self->stage(Source::store) = Stage::idle;
                                    if (text)
                                        self->storeDialogAnswered(window, *text);
                                });
}

void ExtensionInstaller::storeDialogAnswered(const std::shared_ptr<InstallWindow>& window,
                                             const std::string& text) {
    // decide sees the current list, so an id that is already installed is reported before any
    // download.
    auto decision = StoreInstallDialog::decide(text, catalogue_->entries());
    using Kind = StoreInstallDialog::Decision::Kind;
    switch (decision.kind) {
    case Kind::invalid:
        return showAlert(window, "Invalid Chrome Web Store link", std::nullopt,
                         "Use a Chrome Web Store listing URL or its 32-character extension ID.");
    case Kind::alreadyInstalled:
        return showAlert(window, "Extension already installed", std::nullopt,
                         ExtensionErrors::reinstallRefused);
    case Kind::passwords:
        // A request for the password extension made through the store dialog is handed to that
        // extension's own flow, with the install window's window as parent.
        return installPasswords(window->window());
    case Kind::install:
        break;
    }
    std::weak_ptr<ExtensionInstaller> weak = weak_from_this();
    installStoreExtension(decision.id, review(window),
                          [weak, window](const std::optional<platform::Error>& error) {
                              if (auto self = weak.lock(); self && error)
                                  self->showAlert(window, "Could not install from Chrome Web Store", error);
                          });
}

void ExtensionInstaller::installStoreExtension(const std::string& id, ExtensionLoader::Review review,
                                               ExtensionCompletion done) {
    auto fail = [&](const platform::Error& error) { completeLater(done, error); };
    // The id must come back unchanged from ChromeWebStore::extensionID, be exactly 32 characters
    // long and differ from the password extension's id; a 31-character id, for example, is refused
    // here.
    if (ChromeWebStore::extensionID(id) != id || id.size() != 32 || id == PasswordExtension::extensionID)
        return fail(ExtensionErrors::hostError("Invalid store extension ID."));
    // Only the installing stage is refused, since the dialog path has already reset the stage to
    // idle before calling this.
    if (stage(Source::store) == Stage::installing)
        return fail(ExtensionErrors::hostError("Another store extension is being installed."));
    if (catalogue_->find(id))
        return fail(ExtensionErrors::hostError(ExtensionErrors::reinstallRefused));
    // Set before the download starts; installDownloaded returns the stage to idle on every
    // outcome.
    stage(Source::store) = Stage::installing;
    std::weak_ptr<ExtensionInstaller> weak = weak_from_this();
    ChromeWebStore::download(
        id, scope_->cancellable(), [weak, id, review, done](ChromeWebStore::DownloadResult result) {
            auto self = weak.lock();
            if (!self)
                return;
            auto entryOf = [self, id](const std::string& package) {
                std::filesystem::path file = self->catalogue_->extensionDirectory() / (id + ".crx");
                // The fields in declaration order: the id, the package path id.crx in the
                // extension directory, the digest of the downloaded bytes, enabled, from the
                // store, and no name.
                return Entry{id, file.string(), ChromeWebStore::digest(package), true, true, std::nullopt};
            };
            self->installDownloaded(Source::store, std::move(result), entryOf, review, done);
        });
}

void ExtensionInstaller::installPasswords(Gtk::Window* parent) {
    // Returns silently while the question or the download is under way, or when the extension is
    // already in the list.
    if (stage(Source::passwords) != Stage::idle ||
        catalogue_->find(std::string(PasswordExtension::extensionID)))
        return;
    auto window = installWindow(parent);
    constexpr int download = 1;
    constexpr int cancel = 2;
    stage(Source::passwords) = Stage::asking;
    std::weak_ptr<ExtensionInstaller> weak = weak_from_this();
    platform::showAlert(
        window->window(),
        {"Download Apple’s iCloud Passwords extension?",
         "For compatibility testing. On the tested Mac, WebKit lacks a navigation event required by "
         "iCloud Passwords 3.4.0, and the macOS helper must recognize Vannic Ostrel Browser. Autofill "
         "is currently unavailable. Download this release from the Chrome Web Store and review its "
         "permissions?",
         {{"Download", download}, {"Cancel", cancel}},
         false},
        [weak, window](int response) {
            auto self = weak.lock();
            if (!self)
                return;
            self->stage(Source::passwords) = Stage::idle;
            // The list is checked again because it may have changed while the question was open;
            // any answer other than Download does nothing.
            if (response == download && !self->catalogue_->find(std::string(PasswordExtension::extensionID)))
                self->downloadPasswords(window);
        });
}

void ExtensionInstaller::downloadPasswords(const std::shared_ptr<InstallWindow>& window) {
    stage(Source::passwords) = Stage::installing;
    std::weak_ptr<ExtensionInstaller> weak = weak_from_this();
    PasswordExtension::download(scope_->cancellable(), [weak,
                                                        window](PasswordExtension::DownloadResult result) {
        auto self = weak.lock();
        if (!self)
            return;
        auto entryOf = [self](const std::string&) {
            std::filesystem::path file = self->catalogue_->extensionDirectory() / passwordsPackage;
            // The digest is the fixed release digest, not one computed from the downloaded bytes,
            // and the store flag stays absent; kind() still classifies the entry by its id.
            return Entry{std::string(PasswordExtension::extensionID),
                         file.string(),
                         PasswordExtension::releaseDigest(),
                         true,
                         std::nullopt,
                         std::nullopt};
        };
        // Every failure, the download's included, leaves no package behind.
        self->installDownloaded(Source::passwords, std::move(result), entryOf, self->review(window),
                                [weak, window](const std::optional<platform::Error>& error) {
                                    auto self = weak.lock();
                                    if (!self || !error)
                                        return;
                                    std::error_code ignored;
                                    std::filesystem::remove(
                                        self->catalogue_->extensionDirectory() / passwordsPackage, ignored);
                                    self->showAlert(window, "Could not install iCloud Passwords", error);
                                });
    });
}

// The shared end of both download paths. A download error, an inactive host (reported as a
// cancellation, which showAlert ignores) or a failed write resets the stage and reports through
// done without loading. Otherwise the package is written atomically to the entry's path, loaded
// and then recorded.
void ExtensionInstaller::installDownloaded(Source source, Downloaded downloaded,
                                           std::function<Entry(const std::string& package)> entryOf,
                                           ExtensionLoader::Review review, ExtensionCompletion done) {
    // finish captures this without a guard; it is only ever called synchronously within this
    // method.
    auto finish = [this, source, done](const std::optional<platform::Error>& error) {
        stage(source) = Stage::idle;
        if (done)
            done(error);
    };
    if (auto* error = std::get_if<platform::Error>(&downloaded))
        return finish(*error);
    if (!scope_->isActive())
        return finish(platform::cancellation());
    const std::string& package = std::get<std::string>(downloaded);
    // entryOf receives the package bytes: the store path hashes them and the password path ignores
    // them.
    Entry entry = entryOf(package);
    std::filesystem::path file = entry.path;
    try {
        platform::createDirectories(catalogue_->extensionDirectory());
        platform::writeFileAtomically(file, package);
    } catch (const platform::Error& error) {
        return finish(error);
    }
    std::weak_ptr<ExtensionInstaller> weak = weak_from_this();
    loader_->load(entry, std::move(review), ExtensionLoader::EnablingDisabled::no,
                  [weak, source, entry, file, done](std::optional<platform::Error> error) {
                      auto self = weak.lock();
                      if (!self)
                          return;
                      // A record failure becomes the load's error, so both failures lead to the
                      // same cleanup: the package file is removed, the stage is reset and done is
                      // told.
                      if (!error) {
                          try {
                              self->record(entry);
                          } catch (const platform::Error& failure) {
                              error = failure;
                          }
                      }
                      if (error) {
                          std::error_code ignored;
                          std::filesystem::remove(file, ignored);
                      }
                      self->stage(source) = Stage::idle;
                      if (done)
                          done(error);
                  });
}
