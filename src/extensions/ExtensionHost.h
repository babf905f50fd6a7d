#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <webkit/webkit.h>

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionEntry.h"
#include "extensions/ExtensionMenu.h"
#include "extensions/ExtensionReview.h"
#include "extensions/InstalledExtension.h"
#include "platform/Error.h"
#include "platform/GObjectRef.h"
#include "platform/Uuid.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionMessagePort.h"

namespace Gtk {
class Popover;
class Window;
} // namespace Gtk

class ExtensionTab;
class ExtensionWindow;
class NativeMessageConnection;

// The extensions of one profile: the contexts loaded into the profile's controller,
// installation from a folder, enabling, disabling, removal and the Extensions menu, over the
// profile's installed list (`catalogue()`). A change is recorded before it is reported as
// done: when the list cannot be written, the change is undone and its failure alerted.
// Main thread only.
//
// The shell's part, per activated profile:
//   host = ExtensionHost::create(profileDirectory, profileID or none, profileSession);
//   window.insert_action_group("extensions", host->actionGroup());
//   set getTabs, getActiveTab, getWindow and openTab; ...; host->restore() as the last step.
// Per non-private tab: the view's configuration takes controller().makeUserContentManager();
// an ExtensionTab(view, host) with activateTab/closeTab is kept while the tab lives and
// reported with controller().didOpenTab, didActivateTab, didMoveTab (with *browserWindow())
// and didCloseTab(tab, false). Before opening the Extensions menu: populate(menu).
// Before leaving the profile: deactivate(), then drop the host and the adapters; a
// deactivated host shows nothing and loads nothing again.
class ExtensionHost : public webext::WebExtensionControllerDelegate,
                      public std::enable_shared_from_this<ExtensionHost> {
public:
    using Entry = ExtensionEntry;
    using Completion = std::function<void(const std::optional<platform::Error>&)>;
    // Asks the user about an installation and answers whether it may go ahead.
    using Review = std::function<void(const ExtensionReview&, std::function<void(bool)>)>;
    enum class EnablingDisabled { no, yes };

    static constexpr const char* key = ExtensionEntries::defaultsKey;

    // The shell's way of making a host: `directory` is the profile's folder, where its list
    // lives; no profile id means the built-in profile. A list that earlier versions kept in
    // the user defaults (the standard suite for the built-in profile, the suite
    // "com.vannicostrel.Browser.profile.<UUID>" for another) is moved from there. Reads the
    // stored list and loads nothing.
    static std::shared_ptr<ExtensionHost> create(const std::filesystem::path& directory,
                                                 const std::optional<platform::Uuid>& profileID,
                                                 WebKitNetworkSession* websiteDataStore);
    // The built-in profile of the data directory.
    static std::shared_ptr<ExtensionHost> create();
    ~ExtensionHost() override;
    ExtensionHost(const ExtensionHost&) = delete;
    ExtensionHost& operator=(const ExtensionHost&) = delete;

    // The shell's hooks: the window's tab adapters in strip order, the selected tab's adapter
    // (none for a private tab), the browser window, and opening a selected new tab.
    std::function<std::vector<std::shared_ptr<ExtensionTab>>()> getTabs;
    std::function<std::shared_ptr<ExtensionTab>()> getActiveTab;
    std::function<Gtk::Window*()> getWindow;
    std::function<std::shared_ptr<ExtensionTab>(const std::optional<platform::Url>&)> openTab;

    // The profile's controller: attach it to every non-private tab (its user-content
    // manager) and send it the tab events.
    webext::WebExtensionController& controller() const { return *controller_; }
    const std::filesystem::path& extensionDirectory() const { return catalogue_->extensionDirectory(); }
    const ExtensionCatalogue& catalogue() const { return *catalogue_; }
    bool isActive() const { return isActive_; }
    const std::vector<Entry>& entries() const { return catalogue_->entries(); }
    const std::map<std::string, std::shared_ptr<webext::WebExtensionContext>>& contexts() const {
        return contexts_;
    }
    const std::shared_ptr<webext::WebExtensionContext>& passwordContext() const { return passwordContext_; }
    // The single window adapter, made on first use.
    std::shared_ptr<ExtensionWindow> browserWindow();

    // After every write of the list, at the end of a restore and after an enable or a save
    // that failed, so that a view of the list reads it again.
    sigc::signal<void()>& signalChanged() { return changed_; }

    // Writes the list (which reports the change); throws platform::Error when it cannot.
    void save() { catalogue_->save(); }
    // Appends the entry, named after its loaded extension (or unnamed); does not save.
    void remember(const Entry& entry);
    std::vector<InstalledExtension> installedExtensions() const;
    bool packageIsMissing(const Entry& entry) const;
    // Unloads everything and silences the host for good; the list stays as stored.
    void deactivate();
    static platform::Error hostError(const std::string& message);

    // Reads and checks the entry's package, asks `review` when given, grants what it asks
    // for and loads it. Completes on the main thread with nothing (loaded, or skipped: no
    // longer installed and enabled, or loaded already) or the error. Completes nothing when
    // the host itself is gone.
    void load(const Entry& entry, Review review, EnablingDisabled enablingDisabled, Completion completion);
    // Settles the stored list (`ExtensionCatalogue::restore`: drops entries whose package is
    // gone, deletes leftovers), then on later turns of the main loop tells what could not be
    // read of the list and loads the enabled entries one after the other, alerting for each
    // failure.
    void restore();
    static std::string fingerprint(const std::filesystem::path& folder);
    // Makes the extension from ZIP bytes through a private temporary folder, removed as soon
    // as the extension exists or failed.
    void loadArchive(std::string_view zip, std::function<void(webext::WebExtension::Made)> completion);
    // The review as a modal alert.
    void reviewInstallation(const ExtensionReview& review, std::function<void(bool)> done);

    // Asks for a folder and installs it.
    void install();
    // Installs the folder: fingerprint, a copy named by a new id, load with the review,
    // remember and save (an install that cannot be saved is unloaded and its copy deleted).
    // Failures other than a declined review are alerted; `done` reports the outcome either way.
    void installFolder(const std::filesystem::path& folder, Completion done = {});
    // Asks for a Chrome Web Store listing link or extension id (the active tab's address when
    // it shows a listing) and installs that extension from the store after its review; the
    // iCloud Passwords id leads to `installPasswords`. Does nothing while a store install
    // runs. Dialogs and alerts go on `parent`, or on the browser window without one.
    void installFromStore(Gtk::Window* parent = nullptr);
    // Asks before downloading the iCloud Passwords extension and installs the one accepted
    // release after its review. Does nothing while installed or while its install runs.
    void installPasswords(Gtk::Window* parent = nullptr);

    // Loads or unloads an installed extension and stores the choice. Failures, a failed save
    // included, are alerted and leave the extension as it was.
    void setEnabled(const std::string& id, bool enabled, std::function<void()> done = {});
    // Forgets the extension, unloads it and deletes its package and stored data; a list that
    // cannot be written changes nothing.
    void remove(const std::string& id);

    // Rebuilds the Extensions menu; its items act through `actionGroup()`, which the shell
    // inserts into the browser window as "extensions". Returns the items a custom row must
    // draw (a run item with its action's title and badge as detail and tool tip).
    std::vector<ExtensionMenu::CustomItem> populate(Gio::Menu& menu);
    const Glib::RefPtr<Gio::SimpleActionGroup>& actionGroup() const { return actionGroup_; }
    void installAction() { install(); }
    void runAction(const std::string& id);
    void removeAction(const std::string& id) { remove(id); }

    // The controller's questions about windows and tabs.
    std::vector<std::shared_ptr<webext::WebExtensionWindow>>
    openWindows(webext::WebExtensionController&, webext::WebExtensionContext&) override;
    std::shared_ptr<webext::WebExtensionWindow> focusedWindow(webext::WebExtensionController&,
                                                              webext::WebExtensionContext&) override;
    void openNewTab(webext::WebExtensionController&,
                    const webext::WebExtensionTabConfiguration& configuration, webext::WebExtensionContext&,
                    TabCompletion completion) override;
    // Shows the action's popover in the window's top right, under the toolbar's menu
    // button; a popover shown before is closed and goes.
    void presentPopup(webext::WebExtensionController&, webext::WebExtensionAction& action,
                      webext::WebExtensionContext&,
                      webext::WebExtensionControllerDelegate::Completion completion) override;
    // The action popover last shown (closed or not), until another replaces it.
    Gtk::Popover* popup() const { return popup_.get(); }
    // Optional access asked for at run time: one "Allow additional extension access?" alert.
    void promptForPermissions(webext::WebExtensionController&, const std::set<std::string>& permissions,
                              const std::shared_ptr<webext::WebExtensionTab>&,
                              webext::WebExtensionContext& context,
                              PermissionsCompletion completion) override;
    void promptForPermissionMatchPatterns(webext::WebExtensionController&,
                                          const std::set<webext::MatchPattern>& patterns,
                                          const std::shared_ptr<webext::WebExtensionTab>&,
                                          webext::WebExtensionContext& context,
                                          MatchPatternsCompletion completion) override;
    void promptForPermissionToAccess(webext::WebExtensionController&, const std::vector<platform::Url>& urls,
                                     const std::shared_ptr<webext::WebExtensionTab>&,
                                     webext::WebExtensionContext& context,
                                     URLsCompletion completion) override;
    // Native messaging: only the loaded iCloud Passwords context, only to its helper; each
    // port gets a helper process of its own.
    void connectUsingMessagePort(webext::WebExtensionController&,
                                 const std::shared_ptr<webext::WebExtensionMessagePort>& port,
                                 webext::WebExtensionContext& context,
                                 webext::WebExtensionControllerDelegate::Completion completion) override;

private:
    ExtensionHost(const std::filesystem::path& directory, const std::optional<platform::Uuid>& profileID,
                  WebKitNetworkSession* websiteDataStore);

    void made(const Entry& entry, Review review, EnablingDisabled enablingDisabled,
              webext::WebExtension::Made made, Completion completion);
    void reviewed(const Entry& entry, std::shared_ptr<webext::WebExtension> extension,
                  const std::vector<std::string>& sites, Completion completion);
    void restoreNext(std::shared_ptr<std::vector<Entry>> walk, std::size_t index);
    void approve(const webext::WebExtensionContext& context, const std::vector<std::string>& details,
                 std::function<void(bool)> done);
    void unload(const std::string& id);
    // Unloads the extension after its changed list was saved; when that fails, the list
    // before the change is saved back and the failure alerted under the title. False then.
    bool unloadOrRestore(const std::string& id, std::vector<Entry> before, const std::string& title);
    void closePopup();
    // The host's failure alert, shown only while active and never for a cancellation;
    // `dismissed` runs when it is answered (at once when nothing is shown).
    void showFailure(const std::string& title, const platform::Error& error,
                     std::function<void()> dismissed = {});
    const Entry* findEntry(const std::string& id) const { return catalogue_->find(id); }
    // Records a loaded install in the list; when the list cannot be written, the extension
    // is unloaded again, its stored data deleted, and the error thrown.
    void record(const Entry& entry);
    // Alerts a change that failed (its load or its record) and has the views read the list
    // again.
    void saveFailed(const std::string& title, const platform::Error& error);

    // A window that may close while an install runs.
    struct InstallWindow;
    std::shared_ptr<InstallWindow> installWindow(Gtk::Window* parent);
    // An install's alert on its window, shown only while active and never for a cancellation.
    void showInstallAlert(const std::shared_ptr<InstallWindow>& window, const std::string& title,
                          const std::optional<platform::Error>& error, const std::string& text = "");
    Review installReview(const std::shared_ptr<InstallWindow>& window);
    void storeDialogAnswered(const std::shared_ptr<InstallWindow>& window, const std::string& text);
    // Validates the id, downloads and verifies the package, writes it as "<id>.crx", loads it
    // with `review`, then remembers and saves the entry. A failed load deletes the package.
    void installStoreExtension(const std::string& id, Review review, Completion done);
    // Writes a downloaded package as the entry's file, loads it after the review and keeps
    // the entry; a failed load deletes the file again. `done` runs once either way.
    void installDownloadedPackage(const Entry& entry, std::string_view package, Review review,
                                  Completion done);
    void downloadPasswords(const std::shared_ptr<InstallWindow>& window);

    std::unique_ptr<webext::WebExtensionController> controller_;
    std::unique_ptr<ExtensionCatalogue> catalogue_;
    sigc::signal<void()> changed_;
    sigc::connection catalogueChanges_;
    bool isActive_ = true;
    std::shared_ptr<ExtensionWindow> browserWindow_;
    std::map<std::string, std::shared_ptr<webext::WebExtensionContext>> contexts_;
    std::shared_ptr<webext::WebExtensionContext> passwordContext_;
    std::map<const void*, std::shared_ptr<NativeMessageConnection>> passwordConnections_;
    std::set<std::string> enabling_;
    // A store install between its validation and its end; its dialog on screen.
    bool installingFromStore_ = false;
    bool storeDialogShown_ = false;
    // An iCloud Passwords install confirmed and not ended; its confirmation on screen.
    bool installingPasswords_ = false;
    bool passwordsConfirmationShown_ = false;
    std::unique_ptr<Gtk::Popover> popup_;
    // The id of the extension whose popup it is.
    std::string popupExtension_;
    sigc::connection popupParentGone_;
    Glib::RefPtr<Gio::SimpleActionGroup> actionGroup_;
    // Cancelled at deactivation, so pending package reads end at once.
    platform::GRef<GCancellable> cancellable_;
};
