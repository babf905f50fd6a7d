#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "extensions/ExtensionCompletion.h"
#include "extensions/ExtensionEntry.h"
#include "extensions/ExtensionLoader.h"

namespace Gtk {
class Window;
}
namespace webext {
class WebExtensionController;
}

class ExtensionCatalogue;
class ExtensionHostScope;
class InstallWindow;

// Installs into one profile: an unpacked folder (copied under a new id), a Chrome Web
// Store extension and the iCloud Passwords extension. Every install is reviewed, loaded and
// recorded in the list before it is reported as done; an install that cannot be recorded is
// unloaded and its copy or package and stored data deleted. Main thread only.
class ExtensionInstaller : public std::enable_shared_from_this<ExtensionInstaller> {
public:
    using Entry = ExtensionEntry;

    ExtensionInstaller(std::shared_ptr<webext::WebExtensionController> controller,
                       std::shared_ptr<ExtensionCatalogue> catalogue, std::shared_ptr<ExtensionLoader> loader,
                       std::shared_ptr<ExtensionHostScope> scope);
    ExtensionInstaller(const ExtensionInstaller&) = delete;
    ExtensionInstaller& operator=(const ExtensionInstaller&) = delete;

    // Asks for a folder and installs it.
    void chooseFolder();
    // Installs the folder: fingerprint, a copy named by a new id, load with the review,
    // record (an install that cannot be saved is unloaded and its copy deleted). Failures
    // other than a declined review are alerted; `done` reports the outcome either way.
    void installFolder(const std::filesystem::path& folder, ExtensionCompletion done = {});
    // Asks for a Chrome Web Store listing link or extension id (the active tab's address when
    // it shows a listing) and installs that extension from the store after its review; the
    // iCloud Passwords id leads to `installPasswords`. Does nothing while a store install
    // runs. Dialogs and alerts go on `parent`, or on the browser window without one.
    void installFromStore(Gtk::Window* parent = nullptr);
    // Asks before downloading the iCloud Passwords extension and installs the one accepted
    // release after its review. Does nothing while installed or while its install runs.
    void installPasswords(Gtk::Window* parent = nullptr);

    // Appends the entry to the list in memory, named after its loaded extension (or
    // unnamed), as an install records it; does not save.
    void remember(const Entry& entry);

private:
    // The installs that download a package; each runs once at a time.
    enum class Source { store, passwords };
    // Where an install of a source stands: its question on screen, or its download, load
    // and record under way.
    enum class Stage { idle, asking, installing };
    using Downloaded = std::variant<std::string, platform::Error>;

    Stage& stage(Source source) { return source == Source::store ? storeStage_ : passwordsStage_; }
    Entry named(const Entry& entry) const;
    // Records a loaded install in the list; when the list cannot be written, the extension
    // is unloaded again, its stored data deleted, and the error thrown.
    void record(const Entry& entry);
    std::shared_ptr<InstallWindow> installWindow(Gtk::Window* parent) const;
    // An install's alert on its window, shown only while active and never for a cancellation.
    void showAlert(const std::shared_ptr<InstallWindow>& window, const std::string& title,
                   const std::optional<platform::Error>& error, const std::string& text = "") const;
    ExtensionLoader::Review review(const std::shared_ptr<InstallWindow>& window) const;
    void storeDialogAnswered(const std::shared_ptr<InstallWindow>& window, const std::string& text);
    // Validates the id, downloads and verifies the package, then installs it.
    void installStoreExtension(const std::string& id, ExtensionLoader::Review review,
                               ExtensionCompletion done);
    void downloadPasswords(const std::shared_ptr<InstallWindow>& window);
    // The step every download ends with: the package written as the entry's file (`entryOf`
    // names it), loaded after the review and recorded; a failed load or record deletes the
    // file again. Ends the source's install, then runs `done` once either way.
    void installDownloaded(Source source, Downloaded downloaded,
                           std::function<Entry(const std::string& package)> entryOf,
                           ExtensionLoader::Review review, ExtensionCompletion done);

    std::shared_ptr<webext::WebExtensionController> controller_;
    std::shared_ptr<ExtensionCatalogue> catalogue_;
    std::shared_ptr<ExtensionLoader> loader_;
    std::shared_ptr<ExtensionHostScope> scope_;
    Stage storeStage_ = Stage::idle;
    Stage passwordsStage_ = Stage::idle;
};
