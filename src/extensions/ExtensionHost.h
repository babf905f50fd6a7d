#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include "extensions/ExtensionEntry.h"
#include "extensions/ExtensionLifecycle.h"
#include "extensions/ExtensionMenu.h"
#include "extensions/InstalledExtension.h"
#include "platform/Url.h"
#include "platform/Uuid.h"
#include "webext/WebExtensionController.h"

namespace Gtk {
class Popover;
class Window;
} // namespace Gtk

class ExtensionCatalogue;
class ExtensionControllerAnswers;
class ExtensionHostScope;
class ExtensionInstaller;
class ExtensionLoader;
class ExtensionMenuController;
class ExtensionPopupPresenter;
class ExtensionTab;
class ExtensionWindow;
class NativeMessagingBroker;

// The extensions of one profile: its controller and the parts that act on it, each of its
// own concern: the installed list (`catalogue()`), the loaded extensions (`loader()`), the
// installs (`installer()`), enabling, disabling, removal and the restore at activation
// (`ExtensionLifecycle`), the Extensions menu (`ExtensionMenuController`), the action popup
// (`ExtensionPopupPresenter`), the access prompts (`ExtensionPermissionPrompts`) and the
// native-messaging connections (`NativeMessagingBroker`); the controller's questions are
// answered by `ExtensionControllerAnswers`, which hands each to its part. The host makes
// and wires the parts, carries the shell's hooks and keeps the shell's entry points.
// Main thread only.
//
// The shell's part, per activated profile:
//   host = ExtensionHost::create(profileDirectory, profileID or none, profileSession);
//   window.insert_action_group("extensions", host->actionGroup());
//   set getTabs, getActiveTab, getWindow and openTab; ...; host->restore() as the last step.
// Per non-private tab: the view's configuration takes controller().makeUserContentManager();
// an ExtensionTab(view, host) with activateTab/closeTab is kept while the tab lives and
// reported with controller().didOpenTab, didActivateTab, didMoveTab (with *browserWindow())
// and didCloseTab(tab, WindowClosing::no). Before opening the Extensions menu: populate(menu).
// Before leaving the profile: deactivate(), then drop the host and the adapters; a
// deactivated host shows nothing and loads nothing again.
class ExtensionHost : public std::enable_shared_from_this<ExtensionHost> {
public:
    using Enabled = ExtensionLifecycle::Enabled;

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
    ~ExtensionHost();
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
    ExtensionCatalogue& catalogue() const { return *catalogue_; }
    ExtensionLoader& loader() const { return *loader_; }
    ExtensionInstaller& installer() const { return *installer_; }
    // The single window adapter, made on first use.
    std::shared_ptr<ExtensionWindow> browserWindow();

    // After every write of the list, at the end of a restore and after an enable or a save
    // that failed, so that a view of the list reads it again.
    sigc::signal<void()>& signalChanged() { return changed_; }

    bool isActive() const;
    // Unloads everything and silences the host for good; the list stays as stored.
    void deactivate();
    // See `ExtensionLifecycle`.
    void restore();
    void setEnabled(const std::string& id, Enabled enabled, std::function<void()> done = {});
    void remove(const std::string& id);
    // The list as the settings window shows it: names, and whether each is loaded now.
    std::vector<InstalledExtension> installedExtensions() const;

    // The installs the menus and the settings window start; see `ExtensionInstaller`.
    void install();
    void installFromStore(Gtk::Window* parent = nullptr);
    void installPasswords(Gtk::Window* parent = nullptr);

    // The Extensions menu; see `ExtensionMenuController`.
    std::vector<ExtensionMenu::CustomItem> populate(Gio::Menu& menu);
    const Glib::RefPtr<Gio::SimpleActionGroup>& actionGroup() const;
    // The action popover last shown (closed or not), until another replaces it.
    Gtk::Popover* popup() const;

private:
    ExtensionHost(const std::filesystem::path& directory, const std::optional<platform::Uuid>& profileID,
                  WebKitNetworkSession* websiteDataStore);
    // Makes the parts, whose hooks reach the shell through this host while it lives.
    void assemble();

    std::shared_ptr<webext::WebExtensionController> controller_;
    std::shared_ptr<ExtensionCatalogue> catalogue_;
    std::shared_ptr<ExtensionHostScope> scope_;
    std::shared_ptr<ExtensionLoader> loader_;
    std::shared_ptr<ExtensionInstaller> installer_;
    std::shared_ptr<ExtensionLifecycle> lifecycle_;
    std::shared_ptr<ExtensionMenuController> menu_;
    std::shared_ptr<ExtensionPopupPresenter> popups_;
    std::shared_ptr<NativeMessagingBroker> nativeMessaging_;
    std::unique_ptr<ExtensionControllerAnswers> answers_;
    std::shared_ptr<ExtensionWindow> browserWindow_;
    sigc::signal<void()> changed_;
    sigc::connection catalogueChanges_;
    sigc::connection lifecycleChanges_;
};
