/*
 * Builds one profile's extension host. The constructor makes the controller and the catalogue.
 * create then calls assemble to make and wire the remaining parts once a shared_ptr owns the host,
 * and the public methods forward to those parts. The parts reach the shell only through lambdas
 * holding a weak pointer to the host, so they never keep it alive. The catalogue's and lifecycle's
 * change signals are re-emitted as the host's own. The destructor and deactivate both clear the
 * controller's delegate, an object owned by the host.
 */
#include "extensions/ExtensionHost.h"

#include "data/StateStore.h"
#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionControllerAnswers.h"
#include "extensions/ExtensionHostScope.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionLoader.h"
#include "extensions/ExtensionMenuController.h"
#include "extensions/ExtensionPermissionPrompts.h"
#include "extensions/ExtensionPopupPresenter.h"
#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionWindow.h"
#include "extensions/NativeMessagingBroker.h"
#include "platform/UserDefaults.h"
#include "webext/WebExtensionController.h"

std::shared_ptr<ExtensionHost> ExtensionHost::create(const std::filesystem::path& directory,
                                                     const std::optional<platform::Uuid>& profileID,
                                                     WebKitNetworkSession* websiteDataStore) {
    // assemble cannot run in the constructor, because weak_from_this is empty until a shared_ptr
    // owns the object; that is also why the constructor is private.
    std::shared_ptr<ExtensionHost> host(new ExtensionHost(directory, profileID, websiteDataStore));
    host->assemble();
    return host;
}

std::shared_ptr<ExtensionHost> ExtensionHost::create() {
    // The data layer's rule: an empty or relative MARROWGATE_DATA_DIR is taken against the
    // current folder, so the Extensions folder is never a relative path.
    return create(StateStore::baseDirectory(), std::nullopt, nullptr);
}

ExtensionHost::ExtensionHost(const std::filesystem::path& directory,
                             const std::optional<platform::Uuid>& profileID,
                             WebKitNetworkSession* websiteDataStore) {
    std::error_code error;
    // The folder is made absolute once here, so the data directory and the catalogue do not follow
    // later changes of the current directory.
    std::filesystem::path folder =
        directory.is_absolute() ? directory : std::filesystem::absolute(directory, error);

    webext::WebExtensionController::Configuration configuration;
    configuration.identifier = profileID;
    // Every profile, the built-in one included, has a store of its own rooted in its folder.
    configuration.defaultWebsiteDataStore = websiteDataStore;
    configuration.dataDirectory = folder / "ExtensionData";
    controller_ = std::make_shared<webext::WebExtensionController>(std::move(configuration));

    // Where earlier versions kept the list.
    std::shared_ptr<platform::UserDefaults> legacy =
        profileID ? platform::UserDefaults::suite(std::string(platform::UserDefaults::applicationIdentifier) +
                                                  ".profile." + profileID->string())
                  : platform::UserDefaults::standard();
    catalogue_ = std::make_shared<ExtensionCatalogue>(folder, std::move(legacy));
}

void ExtensionHost::assemble() {
    // The parts reach the shell's hooks only while the host lives.
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    // Each hook locks the weak pointer on every call and answers null when the host is gone or the
    // shell has not set the hook. A shared pointer here would form a cycle, since the host owns
    // the scope.
    scope_ = std::make_shared<ExtensionHostScope>(
        [weak]() -> Gtk::Window* {
            auto self = weak.lock();
            return self && self->getWindow ? self->getWindow() : nullptr;
        },
        [weak]() -> std::shared_ptr<ExtensionTab> {
            auto self = weak.lock();
            return self && self->getActiveTab ? self->getActiveTab() : nullptr;
        });
    // The order matters: the loader must exist before the installer, lifecycle and menu that take
    // it, and the popup presenter keeps a reference to the loader.
    loader_ = std::make_shared<ExtensionLoader>(controller_, catalogue_, scope_);
    installer_ = std::make_shared<ExtensionInstaller>(controller_, catalogue_, loader_, scope_);
    lifecycle_ = std::make_shared<ExtensionLifecycle>(controller_, catalogue_, loader_, scope_);
    menu_ = std::make_shared<ExtensionMenuController>(catalogue_, loader_, installer_, lifecycle_, scope_);
    popups_ = std::make_shared<ExtensionPopupPresenter>(scope_, *loader_);
    nativeMessaging_ = std::make_shared<NativeMessagingBroker>(loader_);

    ExtensionControllerAnswers::Parts parts;
    parts.window = [weak]() -> std::shared_ptr<ExtensionWindow> {
        auto self = weak.lock();
        return self ? self->browserWindow() : nullptr;
    };
    parts.openTab = [weak](const std::optional<platform::Url>& url) -> std::shared_ptr<ExtensionTab> {
        auto self = weak.lock();
        return self && self->openTab ? self->openTab(url) : nullptr;
    };
    parts.popups = popups_;
    parts.prompts = std::make_shared<ExtensionPermissionPrompts>(scope_);
    parts.nativeMessaging = nativeMessaging_;
    answers_ = std::make_unique<ExtensionControllerAnswers>(std::move(parts));

    // These slots capture this without a guard, which is why the destructor disconnects them
    // first.
    catalogueChanges_ = catalogue_->signalChanged().connect([this] { changed_.emit(); });
    lifecycleChanges_ = lifecycle_->signalChanged().connect([this] { changed_.emit(); });
    // The controller keeps a raw pointer to answers_, so the pointer must be cleared before
    // answers_ is destroyed along with the host.
    controller_->setDelegate(answers_.get());
}

ExtensionHost::~ExtensionHost() {
    catalogueChanges_.disconnect();
    lifecycleChanges_.disconnect();
    // popups_ and scope_ are null only when assemble did not complete.
    if (popups_)
        popups_->close();
    if (scope_)
        scope_->cancelPending();
    controller_->setDelegate(nullptr);
}

std::shared_ptr<ExtensionWindow> ExtensionHost::browserWindow() {
    // The adapter is made once and kept, so every caller shares it. shared_from_this needs the
    // host to be owned by a shared_ptr, which create ensures.
    if (!browserWindow_)
        browserWindow_ = std::make_shared<ExtensionWindow>(shared_from_this());
    return browserWindow_;
}

bool ExtensionHost::isActive() const {
    return scope_->isActive();
}

void ExtensionHost::deactivate() {
    // The scope goes first, so alerts are silenced and pending reads and downloads are cancelled
    // before native messaging closes and the extensions unload. Clearing the delegate last leaves
    // the controller with no one to ask.
    scope_->deactivate();
    nativeMessaging_->closeAll();
    loader_->unloadAll();
    popups_->close();
    controller_->setDelegate(nullptr);
}

void ExtensionHost::restore() {
    lifecycle_->restore();
}

void ExtensionHost::setEnabled(const std::string& id, Enabled enabled, std::function<void()> done) {
    lifecycle_->setEnabled(id, enabled, std::move(done));
}

void ExtensionHost::remove(const std::string& id) {
    lifecycle_->remove(id);
}

std::vector<InstalledExtension> ExtensionHost::installedExtensions() const {
    std::vector<InstalledExtension> out;
    for (const auto& entry : catalogue_->entries()) {
        // An entry counts as loaded when the loader holds a context for its id.
        std::optional<std::string> loadedName = loader_->loadedName(entry.id);
        out.push_back(
            {entry.id, ExtensionEntries::title(entry, loadedName), loader_->contexts().count(entry.id) > 0});
    }
    return out;
}

void ExtensionHost::install() {
    installer_->chooseFolder();
}

void ExtensionHost::installFromStore(Gtk::Window* parent) {
    installer_->installFromStore(parent);
}

void ExtensionHost::installPasswords(Gtk::Window* parent) {
    installer_->installPasswords(parent);
}

std::vector<ExtensionMenu::CustomItem> ExtensionHost::populate(Gio::Menu& menu) {
    return menu_->populate(menu);
}

const Glib::RefPtr<Gio::SimpleActionGroup>& ExtensionHost::actionGroup() const {
    return menu_->actionGroup();
}

Gtk::Popover* ExtensionHost::popup() const {
    return popups_->popover();
}
