#include "extensions/ExtensionHost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <glibmm/main.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "data/StateStore.h"
#include "extensions/ChromeWebStore.h"
#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionFingerprint.h"
#include "extensions/ExtensionMenu.h"
#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionWindow.h"
#include "extensions/NativeMessageConnection.h"
#include "extensions/PasswordExtension.h"
#include "extensions/StoreInstallDialog.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "platform/toolkit/Alerts.h"
#include "webext/WebExtensionAction.h"

namespace {
constexpr const char* filesDomain = "VannicOstrel.Files";
// The popup points at this place, from the window content's top right corner.
constexpr int popupAnchorRight = 10;
constexpr int popupAnchorTop = 40;

platform::Error readError(const std::filesystem::path& file) {
    int code = errno;
    return platform::Error(filesDomain, "The file “" + file.string() +
                                            "” could not be read: " + std::strerror(code ? code : EIO));
}

std::string readWhole(const std::filesystem::path& file) {
    errno = 0;
    auto bytes = platform::readFile(file);
    if (!bytes)
        throw readError(file);
    return *bytes;
}

// Runs the completion on a later turn of the main loop, so every load completes the same way.
void completeLater(ExtensionHost::Completion completion, std::optional<platform::Error> error) {
    platform::postToMain([completion = std::move(completion), error = std::move(error)] {
        if (completion)
            completion(error);
    });
}

std::vector<std::string> patternTexts(const webext::WebExtension& extension) {
    std::set<webext::MatchPattern> patterns = extension.requestedPermissionMatchPatterns();
    for (const auto& pattern : extension.allRequestedMatchPatterns())
        patterns.insert(pattern);
    std::vector<std::string> texts;
    for (const auto& pattern : patterns)
        texts.push_back(pattern.string());
    return ExtensionReview::sorted(std::move(texts));
}

std::optional<std::string>
loadedName(const std::map<std::string, std::shared_ptr<webext::WebExtensionContext>>& contexts,
           const std::string& id) {
    auto found = contexts.find(id);
    if (found == contexts.end())
        return std::nullopt;
    return found->second->webExtension().displayName();
}
} // namespace

std::shared_ptr<ExtensionHost> ExtensionHost::create(const std::filesystem::path& directory,
                                                     const std::optional<platform::Uuid>& profileID,
                                                     WebKitNetworkSession* websiteDataStore) {
    return std::shared_ptr<ExtensionHost>(new ExtensionHost(directory, profileID, websiteDataStore));
}

std::shared_ptr<ExtensionHost> ExtensionHost::create() {
    // The data layer's rule: an empty or relative MARROWGATE_DATA_DIR is taken against the
    // current folder, so the Extensions folder is never a relative path.
    return create(StateStore::baseDirectory(), std::nullopt, nullptr);
}

ExtensionHost::ExtensionHost(const std::filesystem::path& directory,
                             const std::optional<platform::Uuid>& profileID,
                             WebKitNetworkSession* websiteDataStore)
    : actionGroup_(Gio::SimpleActionGroup::create()),
      cancellable_(platform::GRef<GCancellable>::adopt(g_cancellable_new())) {
    std::error_code error;
    std::filesystem::path folder =
        directory.is_absolute() ? directory : std::filesystem::absolute(directory, error);

    webext::WebExtensionController::Configuration configuration;
    configuration.identifier = profileID;
    // Every profile, the built-in one included, has a store of its own rooted in its folder.
    configuration.defaultWebsiteDataStore = websiteDataStore;
    configuration.dataDirectory = folder / "ExtensionData";
    controller_ = std::make_unique<webext::WebExtensionController>(std::move(configuration));

    // Where earlier versions kept the list.
    std::shared_ptr<platform::UserDefaults> legacy =
        profileID ? platform::UserDefaults::suite(std::string(platform::UserDefaults::applicationIdentifier) +
                                                  ".profile." + profileID->string())
                  : platform::UserDefaults::standard();
    catalogue_ = std::make_unique<ExtensionCatalogue>(folder, std::move(legacy));
    catalogueChanges_ = catalogue_->signalChanged().connect([this] { changed_.emit(); });

    controller_->setDelegate(this);
}

ExtensionHost::~ExtensionHost() {
    catalogueChanges_.disconnect();
    closePopup();
    g_cancellable_cancel(cancellable_.get());
    if (controller_)
        controller_->setDelegate(nullptr);
}

std::shared_ptr<ExtensionWindow> ExtensionHost::browserWindow() {
    if (!browserWindow_)
        browserWindow_ = std::make_shared<ExtensionWindow>(shared_from_this());
    return browserWindow_;
}

platform::Error ExtensionHost::hostError(const std::string& message) {
    return ExtensionErrors::hostError(message);
}

std::string ExtensionHost::fingerprint(const std::filesystem::path& folder) {
    return ExtensionFingerprint::fingerprint(folder);
}

void ExtensionHost::remember(const Entry& entry) {
    Entry copy = entry;
    copy.displayName = loadedName(contexts_, entry.id);
    catalogue_->append(std::move(copy));
}

void ExtensionHost::record(const Entry& entry) {
    Entry copy = entry;
    copy.displayName = loadedName(contexts_, entry.id);
    std::vector<Entry> next = entries();
    next.push_back(std::move(copy));
    try {
        catalogue_->commit(std::move(next));
    } catch (const platform::Error&) {
        // Not installed after all: nothing of it may stay running or stored.
        try {
            unload(entry.id);
        } catch (const platform::Error&) {
        }
        controller_->removeData(entry.id);
        throw;
    }
}

void ExtensionHost::saveFailed(const std::string& title, const platform::Error& error) {
    showFailure(title, error);
    changed_.emit();
}

std::vector<InstalledExtension> ExtensionHost::installedExtensions() const {
    std::vector<InstalledExtension> out;
    for (const auto& entry : entries())
        out.push_back({entry.id, ExtensionEntries::title(entry, loadedName(contexts_, entry.id)),
                       contexts_.count(entry.id) > 0});
    return out;
}

bool ExtensionHost::packageIsMissing(const Entry& entry) const {
    return catalogue_->packageIsMissing(entry);
}

void ExtensionHost::deactivate() {
    isActive_ = false;
    g_cancellable_cancel(cancellable_.get());
    auto connections = passwordConnections_;
    for (auto& [port, connection] : connections)
        connection->close(std::nullopt);
    passwordConnections_.clear();
    for (auto& [id, context] : contexts_) {
        try {
            controller_->unloadExtensionContext(context);
        } catch (const platform::Error& failure) {
            platform::logLine("extensions: " + id + " did not unload: " + failure.message());
        }
    }
    contexts_.clear();
    passwordContext_.reset();
    closePopup();
    controller_->setDelegate(nullptr);
}

void ExtensionHost::showFailure(const std::string& title, const platform::Error& error,
                                std::function<void()> dismissed) {
    if (!isActive_ || ExtensionErrors::isCancellation(error)) {
        if (dismissed)
            dismissed();
        return;
    }
    platform::showAlert(getWindow ? getWindow() : nullptr, {title, error.message(), {}, false},
                        [dismissed = std::move(dismissed)](int) {
                            if (dismissed)
                                dismissed();
                        });
}

// Loading.

void ExtensionHost::load(const Entry& entry, Review review, EnablingDisabled enablingDisabled,
                         Completion completion) {
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    auto next = [weak, entry, review, enablingDisabled, completion](webext::WebExtension::Made made) {
        if (auto self = weak.lock())
            self->made(entry, review, enablingDisabled, std::move(made), completion);
    };
    try {
        if (entry.id == PasswordExtension::extensionID) {
            std::string zip = readWhole(extensionDirectory() / "iCloud Passwords.zip");
            PasswordExtension::verify(zip);
            loadArchive(zip, next);
        } else if (entry.fromChromeWebStore.value_or(false)) {
            if (ChromeWebStore::extensionID(entry.id) != entry.id)
                throw hostError(ExtensionErrors::invalidStoreID);
            std::string package = readWhole(extensionDirectory() / (entry.id + ".crx"));
            if (ChromeWebStore::digest(package) != entry.digest)
                throw hostError(ExtensionErrors::storePackageChanged);
            loadArchive(ChromeWebStore::verifiedArchivePart(package, entry.id), next);
        } else {
            std::filesystem::path folder(entry.path);
            if (fingerprint(folder) != entry.digest)
                throw hostError(ExtensionErrors::folderChanged);
            webext::WebExtension::make(folder, cancellable_.get(), next);
        }
    } catch (const platform::Error& error) {
        completeLater(completion, error);
    }
}

void ExtensionHost::made(const Entry& entry, Review review, EnablingDisabled enablingDisabled,
                         webext::WebExtension::Made made, Completion completion) {
    auto fail = [&](const platform::Error& error) {
        if (completion)
            completion(error);
    };
    if (!isActive_)
        return fail(ExtensionErrors::cancellation());
    if (auto* error = std::get_if<platform::Error>(&made))
        return fail(*error);
    auto extension = std::get<std::shared_ptr<webext::WebExtension>>(std::move(made));
    if (!review) {
        // An extension removed, replaced or disabled while its package was read stays out.
        bool wanted = std::any_of(entries().begin(), entries().end(), [&](const Entry& e) {
            return e.id == entry.id && e.digest == entry.digest &&
                   (e.enabled || enablingDisabled == EnablingDisabled::yes);
        });
        if (!wanted) {
            if (completion)
                completion(std::nullopt);
            return;
        }
    }
    if (contexts_.count(entry.id)) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    if (!extension->errors().empty())
        return fail(extension->errors().front());

    std::vector<std::string> permissions;
    for (const auto& permission : extension->requestedPermissions())
        permissions.push_back(permission);
    permissions = ExtensionReview::sorted(std::move(permissions));
    std::vector<std::string> sites = patternTexts(*extension);
    bool isPasswords = entry.id == PasswordExtension::extensionID;
    if (!isPasswords && std::find(permissions.begin(), permissions.end(),
                                  std::string(webext::permissionNativeMessaging)) != permissions.end())
        return fail(hostError(ExtensionErrors::nativeMessagingRefused));

    if (!review) {
        reviewed(entry, std::move(extension), sites, std::move(completion));
        return;
    }
    ExtensionReview question{extension->displayName().value_or("Extension"), permissions, sites,
                             entry.fromChromeWebStore.value_or(false) ? "Chrome Web Store (verified)"
                                                                      : entry.path};
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    review(question, [weak, entry, extension, sites, completion](bool approved) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!approved || !self->isActive_) {
            if (completion)
                completion(ExtensionErrors::cancellation());
            return;
        }
        self->reviewed(entry, extension, sites, completion);
    });
}

void ExtensionHost::reviewed(const Entry& entry, std::shared_ptr<webext::WebExtension> extension,
                             const std::vector<std::string>& sites, Completion completion) {
    auto finish = [&](std::optional<platform::Error> error) {
        if (completion)
            completion(error);
    };
    try {
        if (ExtensionEntries::kind(entry) == PackageKind::unpacked &&
            !entry.fromChromeWebStore.value_or(false) && fingerprint(entry.path) != entry.digest)
            throw hostError(ExtensionErrors::folderChangedDuringReview);
        // The review took time: a load of the same id may have finished meanwhile.
        if (contexts_.count(entry.id))
            return finish(std::nullopt);

        auto context = std::make_shared<webext::WebExtensionContext>(extension);
        context->setUniqueIdentifier(entry.id);
        for (const auto& permission : extension->requestedPermissions())
            context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, permission);
        for (const auto& text : sites)
            if (auto pattern = webext::MatchPattern::parse(text))
                context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, *pattern);
        bool isPasswords = entry.id == PasswordExtension::extensionID;
        if (isPasswords)
            passwordContext_ = context;
        try {
            controller_->loadExtensionContext(context);
        } catch (const platform::Error&) {
            if (isPasswords)
                passwordContext_.reset();
            throw;
        }
        contexts_[entry.id] = context;
        finish(std::nullopt);
    } catch (const platform::Error& error) {
        finish(error);
    }
}

void ExtensionHost::loadArchive(std::string_view zip,
                                std::function<void(webext::WebExtension::Made)> completion) {
    std::filesystem::path folder = platform::temporaryDirectory() / platform::Uuid::random().string();
    if (::mkdir(folder.c_str(), 0700) != 0) {
        int code = errno;
        platform::Error error(filesDomain, "The folder “" + folder.string() +
                                               "” could not be created: " + std::strerror(code));
        platform::postToMain([completion, error] { completion(error); });
        return;
    }
    std::filesystem::path file = folder / "extension.zip";
    try {
        platform::writeFileAtomically(file, zip);
    } catch (const platform::Error& error) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        platform::postToMain([completion, error] { completion(error); });
        return;
    }
    webext::WebExtension::make(file, cancellable_.get(),
                               [folder, completion](webext::WebExtension::Made made) {
                                   std::error_code ignored;
                                   std::filesystem::remove_all(folder, ignored);
                                   completion(std::move(made));
                               });
}

void ExtensionHost::reviewInstallation(const ExtensionReview& review, std::function<void(bool)> done) {
    review.present(getWindow ? getWindow() : nullptr, std::move(done));
}

// Restoring.

void ExtensionHost::restore() {
    std::optional<std::string> problem = catalogue_->restore();
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    platform::postToMain([weak, problem] {
        auto self = weak.lock();
        if (!self)
            return;
        // The walk is of the list as it stands once the problem is answered.
        auto walk = [weak] {
            if (auto self = weak.lock())
                self->restoreNext(std::make_shared<std::vector<Entry>>(self->entries()), 0);
        };
        if (problem)
            self->showFailure("Could not read the installed extensions", hostError(*problem), walk);
        else
            walk();
    });
}

void ExtensionHost::restoreNext(std::shared_ptr<std::vector<Entry>> walk, std::size_t index) {
    while (index < walk->size() && !(*walk)[index].enabled)
        ++index;
    if (index >= walk->size()) {
        changed_.emit();
        return;
    }
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    load((*walk)[index], {}, EnablingDisabled::no,
         [weak, walk, index](const std::optional<platform::Error>& error) {
             auto self = weak.lock();
             if (!self)
                 return;
             // Like a modal alert, a failure holds the next load until it is answered.
             auto next = [weak, walk, index] {
                 if (auto self = weak.lock())
                     self->restoreNext(walk, index + 1);
             };
             if (error)
                 self->showFailure("Could not restore an extension", *error, next);
             else
                 next();
         });
}

// Installing, enabling, removing.

void ExtensionHost::install() {
    auto* dialog = new Gtk::FileChooserDialog("Choose an unpacked extension folder containing manifest.json.",
                                              Gtk::FileChooser::Action::SELECT_FOLDER, true);
    dialog->add_button("_Cancel", Gtk::ResponseType::CANCEL);
    dialog->add_button("_Open", Gtk::ResponseType::ACCEPT);
    dialog->set_default_response(Gtk::ResponseType::ACCEPT);
    dialog->set_select_multiple(false);
    dialog->set_modal(true);
    if (Gtk::Window* window = getWindow ? getWindow() : nullptr)
        dialog->set_transient_for(*window);
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    dialog->signal_response().connect([dialog, weak](int response) {
        std::optional<std::filesystem::path> folder;
        if (response == Gtk::ResponseType::ACCEPT)
            if (auto file = dialog->get_file())
                if (auto path = file->get_path(); !path.empty())
                    folder = path;
        dialog->hide();
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
        if (auto self = weak.lock(); self && folder)
            self->installFolder(*folder);
    });
    dialog->show();
}

void ExtensionHost::installFolder(const std::filesystem::path& folder, Completion done) {
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    platform::postToMain([weak, folder, done] {
        auto self = weak.lock();
        if (!self)
            return;
        std::optional<std::filesystem::path> copy;
        auto failed = [weak, done](std::optional<std::filesystem::path> copy, const platform::Error& error) {
            if (copy) {
                std::error_code ignored;
                std::filesystem::remove_all(*copy, ignored);
            }
            if (auto self = weak.lock())
                self->showFailure("Could not install extension", error);
            if (done)
                done(error);
        };
        try {
            Entry entry;
            entry.digest = fingerprint(folder);
            // The chosen folder may be reached through a link; the copy is of the folder
            // itself, never of the link.
            std::error_code resolved;
            std::filesystem::path chosen = std::filesystem::canonical(folder, resolved);
            if (resolved)
                chosen = folder;
            entry.id = platform::Uuid::random().string();
            platform::createDirectories(self->extensionDirectory());
            std::filesystem::path target = self->extensionDirectory() / entry.id;
            copy = target;
            std::error_code error;
            // Links are copied as links, so the copy's own check refuses one that appeared
            // after the fingerprint.
            std::filesystem::copy(chosen, target,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks,
                                  error);
            if (error)
                throw platform::Error(filesDomain, "The folder “" + folder.string() +
                                                       "” could not be copied: " + error.message());
            entry.path = target.string();
            entry.enabled = true;
            self->load(
                entry,
                [weak](const ExtensionReview& review, std::function<void(bool)> answer) {
                    if (auto self = weak.lock())
                        self->reviewInstallation(review, std::move(answer));
                    else
                        answer(false);
                },
                EnablingDisabled::no,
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

// Installing from the store and the iCloud Passwords extension.

struct ExtensionHost::InstallWindow : sigc::notifiable {
    explicit InstallWindow(Gtk::Window* shown) : window(shown) {
        if (window)
            window->add_destroy_notify_callback(
                this, [](sigc::notifiable* data) { static_cast<InstallWindow*>(data)->window = nullptr; });
    }
    ~InstallWindow() {
        if (window)
            window->remove_destroy_notify_callback(this);
    }
    InstallWindow(const InstallWindow&) = delete;
    InstallWindow& operator=(const InstallWindow&) = delete;
    // Null once the window is gone.
    Gtk::Window* window;
};

std::shared_ptr<ExtensionHost::InstallWindow> ExtensionHost::installWindow(Gtk::Window* parent) {
    return std::make_shared<InstallWindow>(parent ? parent : getWindow ? getWindow() : nullptr);
}

void ExtensionHost::showInstallAlert(const std::shared_ptr<InstallWindow>& window, const std::string& title,
                                     const std::optional<platform::Error>& error, const std::string& text) {
    if (!isActive_ || (error && ExtensionErrors::isCancellation(*error)))
        return;
    Gtk::Window* shown = window && window->window ? window->window : getWindow ? getWindow() : nullptr;
    platform::showAlert(shown, {title, error ? error->message() : text, {}, false});
}

ExtensionHost::Review ExtensionHost::installReview(const std::shared_ptr<InstallWindow>& window) {
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    return [weak, window](const ExtensionReview& review, std::function<void(bool)> answer) {
        auto self = weak.lock();
        if (!self)
            return answer(false);
        Gtk::Window* shown = window && window->window ? window->window
                             : self->getWindow        ? self->getWindow()
                                                      : nullptr;
        review.present(shown, std::move(answer));
    };
}

void ExtensionHost::installFromStore(Gtk::Window* parent) {
    if (installingFromStore_ || storeDialogShown_)
        return;
    auto window = installWindow(parent);
    std::optional<platform::Url> address;
    if (auto tab = getActiveTab ? getActiveTab() : nullptr)
        if (WebKitWebView* view = tab->view())
            if (const char* uri = webkit_web_view_get_uri(view))
                address = platform::Url::parse(uri);
    storeDialogShown_ = true;
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    StoreInstallDialog::present(window->window, StoreInstallDialog::prefill(address),
                                [weak, window](std::optional<std::string> text) {
                                    auto self = weak.lock();
                                    if (!self)
                                        return;
                                    self->storeDialogShown_ = false;
                                    if (text)
                                        self->storeDialogAnswered(window, *text);
                                });
}

void ExtensionHost::storeDialogAnswered(const std::shared_ptr<InstallWindow>& window,
                                        const std::string& text) {
    auto decision = StoreInstallDialog::decide(text, entries());
    using Kind = StoreInstallDialog::Decision::Kind;
    switch (decision.kind) {
    case Kind::invalid:
        return showInstallAlert(window, "Invalid Chrome Web Store link", std::nullopt,
                                "Use a Chrome Web Store listing URL or its 32-character extension ID.");
    case Kind::alreadyInstalled:
        return showInstallAlert(window, "Extension already installed", std::nullopt,
                                ExtensionErrors::reinstallRefused);
    case Kind::passwords:
        return installPasswords(window->window);
    case Kind::install:
        break;
    }
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    installStoreExtension(
        decision.id, installReview(window), [weak, window](const std::optional<platform::Error>& error) {
            if (auto self = weak.lock(); self && error)
                self->showInstallAlert(window, "Could not install from Chrome Web Store", error);
        });
}

void ExtensionHost::installStoreExtension(const std::string& id, Review review, Completion done) {
    auto fail = [&](const platform::Error& error) { completeLater(done, error); };
    if (ChromeWebStore::extensionID(id) != id || id.size() != 32 || id == PasswordExtension::extensionID)
        return fail(hostError("Invalid store extension ID."));
    if (installingFromStore_)
        return fail(hostError("Another store extension is being installed."));
    if (findEntry(id))
        return fail(hostError(ExtensionErrors::reinstallRefused));
    installingFromStore_ = true;
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    ChromeWebStore::download(
        id, cancellable_.get(), [weak, id, review, done](ChromeWebStore::DownloadResult result) {
            auto self = weak.lock();
            if (!self)
                return;
            auto finish = [&](const std::optional<platform::Error>& error) {
                self->installingFromStore_ = false;
                if (done)
                    done(error);
            };
            if (auto* error = std::get_if<platform::Error>(&result))
                return finish(*error);
            if (!self->isActive_)
                return finish(ExtensionErrors::cancellation());
            const std::string& package = std::get<std::string>(result);
            std::filesystem::path file = self->extensionDirectory() / (id + ".crx");
            Entry entry{id, file.string(), ChromeWebStore::digest(package), true, true, std::nullopt};
            self->installDownloadedPackage(entry, package, review,
                                           [weak, done](const std::optional<platform::Error>& error) {
                                               if (auto self = weak.lock())
                                                   self->installingFromStore_ = false;
                                               if (done)
                                                   done(error);
                                           });
        });
}

void ExtensionHost::installDownloadedPackage(const Entry& entry, std::string_view package, Review review,
                                             Completion done) {
    std::filesystem::path file = entry.path;
    try {
        platform::createDirectories(extensionDirectory());
        platform::writeFileAtomically(file, package);
    } catch (const platform::Error& error) {
        return done(error);
    }
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    load(entry, std::move(review), EnablingDisabled::no,
         [weak, entry, file, done](std::optional<platform::Error> error) {
             auto self = weak.lock();
             if (!self)
                 return;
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
             done(error);
         });
}

void ExtensionHost::installPasswords(Gtk::Window* parent) {
    if (installingPasswords_ || passwordsConfirmationShown_ ||
        findEntry(std::string(PasswordExtension::extensionID)))
        return;
    auto window = installWindow(parent);
    constexpr int download = 1;
    constexpr int cancel = 2;
    passwordsConfirmationShown_ = true;
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    platform::showAlert(
        window->window,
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
            self->passwordsConfirmationShown_ = false;
            if (response == download && !self->installingPasswords_ &&
                !self->findEntry(std::string(PasswordExtension::extensionID)))
                self->downloadPasswords(window);
        });
}

void ExtensionHost::downloadPasswords(const std::shared_ptr<InstallWindow>& window) {
    installingPasswords_ = true;
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    // Every failure, the download's included, leaves no package behind.
    auto failed = [weak, window](const platform::Error& error) {
        auto self = weak.lock();
        if (!self)
            return;
        std::error_code ignored;
        std::filesystem::remove(self->extensionDirectory() / "iCloud Passwords.zip", ignored);
        self->installingPasswords_ = false;
        self->showInstallAlert(window, "Could not install iCloud Passwords", error);
    };
    PasswordExtension::download(
        cancellable_.get(), [weak, window, failed](PasswordExtension::DownloadResult result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto* error = std::get_if<platform::Error>(&result))
                return failed(*error);
            if (!self->isActive_)
                return failed(ExtensionErrors::cancellation());
            std::filesystem::path file = self->extensionDirectory() / "iCloud Passwords.zip";
            Entry entry{std::string(PasswordExtension::extensionID),
                        file.string(),
                        PasswordExtension::releaseDigest(),
                        true,
                        std::nullopt,
                        std::nullopt};
            self->installDownloadedPackage(entry, std::get<std::string>(result), self->installReview(window),
                                           [weak, failed](const std::optional<platform::Error>& error) {
                                               if (error)
                                                   return failed(*error);
                                               if (auto self = weak.lock())
                                                   self->installingPasswords_ = false;
                                           });
        });
}

void ExtensionHost::setEnabled(const std::string& id, bool enabled, std::function<void()> done) {
    auto finish = [&done] {
        if (done)
            done();
    };
    if (enabling_.count(id))
        return finish();
    const Entry* entry = findEntry(id);
    if (!entry)
        return finish();
    if (enabled) {
        if (contexts_.count(id))
            return finish();
        enabling_.insert(id);
        std::weak_ptr<ExtensionHost> weak = weak_from_this();
        load(*entry, {}, EnablingDisabled::yes,
             [weak, id, done](const std::optional<platform::Error>& error) {
                 auto self = weak.lock();
                 if (!self)
                     return;
                 self->enabling_.erase(id);
                 if (error) {
                     self->saveFailed("Could not enable the extension", *error);
                 } else if (self->findEntry(id)) {
                     std::vector<Entry> next = self->entries();
                     for (auto& stored : next)
                         if (stored.id == id) {
                             stored.enabled = true;
                             stored.displayName = loadedName(self->contexts_, id);
                         }
                     try {
                         self->catalogue_->commit(std::move(next));
                     } catch (const platform::Error& failure) {
                         // Not recorded, so not enabled: the next launch would not load it.
                         try {
                             self->unload(id);
                         } catch (const platform::Error&) {
                         }
                         self->saveFailed("Could not enable the extension", failure);
                     }
                 }
                 if (done)
                     done();
             });
        return;
    }
    // Recorded first, so that a list that cannot be written leaves the extension running.
    std::vector<Entry> before = entries();
    std::vector<Entry> next = before;
    for (auto& stored : next)
        if (stored.id == id)
            stored.enabled = false;
    try {
        catalogue_->commit(std::move(next));
    } catch (const platform::Error& error) {
        saveFailed("Could not disable the extension", error);
        return finish();
    }
    unloadOrRestore(id, std::move(before), "Could not disable the extension");
    finish();
}

void ExtensionHost::unload(const std::string& id) {
    if (auto found = contexts_.find(id); found != contexts_.end()) {
        controller_->unloadExtensionContext(found->second);
        contexts_.erase(found);
        // Its popup's page could no longer reach it.
        if (popupExtension_ == id)
            closePopup();
    }
    if (id == PasswordExtension::extensionID) {
        passwordContext_.reset();
        auto connections = passwordConnections_;
        for (auto& [port, connection] : connections)
            connection->close(std::nullopt);
        passwordConnections_.clear();
    }
}

bool ExtensionHost::unloadOrRestore(const std::string& id, std::vector<Entry> before,
                                    const std::string& title) {
    try {
        unload(id);
        return true;
    } catch (const platform::Error& error) {
        try {
            catalogue_->commit(std::move(before));
        } catch (const platform::Error&) {
        }
        showFailure(title, error);
        return false;
    }
}

void ExtensionHost::remove(const std::string& id) {
    if (enabling_.count(id))
        return;
    const Entry* found = findEntry(id);
    if (!found)
        return;
    Entry entry = *found;
    std::vector<Entry> before = entries();
    std::vector<Entry> next = before;
    std::erase_if(next, [&](const Entry& e) { return e.id == id; });
    // Forgotten first: an extension whose removal cannot be recorded stays whole.
    try {
        catalogue_->commit(std::move(next));
    } catch (const platform::Error& error) {
        saveFailed("Could not remove the extension", error);
        return;
    }
    if (!unloadOrRestore(id, std::move(before), "Could not remove the extension"))
        return;
    const std::filesystem::path& folder = extensionDirectory();
    std::error_code ignored;
    switch (ExtensionEntries::kind(entry)) {
    case PackageKind::passwords:
        std::filesystem::remove(folder / "iCloud Passwords.zip", ignored);
        break;
    case PackageKind::chromeWebStore:
        std::filesystem::remove(folder / (entry.id + ".crx"), ignored);
        break;
    case PackageKind::unpacked:
        // Only the copy the installation made is deleted: a stored path that points
        // anywhere else is never followed into a deletion.
        if (platform::Uuid::parse(entry.id) && !entry.fromChromeWebStore.value_or(false) &&
            std::filesystem::path(entry.path).lexically_normal() == (folder / entry.id).lexically_normal())
            std::filesystem::remove_all(folder / entry.id, ignored);
        break;
    }
    controller_->removeData(id);
}

// The Extensions menu.

std::vector<ExtensionMenu::CustomItem> ExtensionHost::populate(Gio::Menu& menu) {
    std::map<std::string, std::optional<std::string>> loaded;
    for (const auto& [id, context] : contexts_)
        loaded[id] = context->webExtension().displayName();
    auto rows = ExtensionMenu::rows(entries(), loaded);
    // A run row tells what its action is called and shows on the current tab, which no
    // other part of the window shows.
    std::shared_ptr<ExtensionTab> tab = getActiveTab ? getActiveTab() : nullptr;
    for (auto& row : rows) {
        if (row.action != ExtensionMenuRow::Action::run)
            continue;
        auto found = contexts_.find(row.id);
        if (found == contexts_.end() || !found->second->action().isDeclared())
            continue;
        webext::WebExtensionAction& action = found->second->action();
        row.detail = ExtensionMenu::runDetail(action.title(tab.get()), action.badgeText(tab.get()));
    }
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    return ExtensionMenu::fill(menu, *actionGroup_, rows, [weak](const ExtensionMenuRow& row) {
        auto self = weak.lock();
        if (!self)
            return;
        switch (*row.action) {
        case ExtensionMenuRow::Action::installUnpacked:
            self->installAction();
            break;
        case ExtensionMenuRow::Action::run:
            self->runAction(row.id);
            break;
        case ExtensionMenuRow::Action::remove:
            self->removeAction(row.id);
            break;
        case ExtensionMenuRow::Action::installFromStore:
            self->installFromStore();
            break;
        case ExtensionMenuRow::Action::installPasswords:
            self->installPasswords();
            break;
        }
    });
}

void ExtensionHost::runAction(const std::string& id) {
    auto found = contexts_.find(id);
    if (found == contexts_.end())
        return;
    auto context = found->second;
    std::shared_ptr<ExtensionTab> tab = getActiveTab ? getActiveTab() : nullptr;
    if (tab)
        context->userGesturePerformedInTab(tab);
    context->performActionForTab(tab);
}

// The controller's questions.

std::vector<std::shared_ptr<webext::WebExtensionWindow>>
ExtensionHost::openWindows(webext::WebExtensionController&, webext::WebExtensionContext&) {
    return {browserWindow()};
}

std::shared_ptr<webext::WebExtensionWindow> ExtensionHost::focusedWindow(webext::WebExtensionController&,
                                                                         webext::WebExtensionContext&) {
    return browserWindow();
}

void ExtensionHost::openNewTab(webext::WebExtensionController&,
                               const webext::WebExtensionTabConfiguration& configuration,
                               webext::WebExtensionContext&, TabCompletion completion) {
    std::shared_ptr<ExtensionTab> tab = openTab ? openTab(configuration.url) : nullptr;
    completion(tab, std::nullopt);
}

void ExtensionHost::closePopup() {
    if (!popup_)
        return;
    // Closed first, so its view goes the way a closing by the user takes it.
    popup_->popdown();
    if (popup_->get_parent())
        popup_->unparent();
    popup_.reset();
    popupExtension_.clear();
    popupParentGone_.disconnect();
}

void ExtensionHost::presentPopup(webext::WebExtensionController&, webext::WebExtensionAction& action,
                                 webext::WebExtensionContext& context,
                                 webext::WebExtensionControllerDelegate::Completion completion) {
    Gtk::Window* window = getWindow ? getWindow() : nullptr;
    Gtk::Widget* content = window ? window->get_child() : nullptr;
    std::unique_ptr<Gtk::Popover> popover = content ? action.popupPopover() : nullptr;
    if (!popover) {
        completion(hostError("Extension popup unavailable"));
        return;
    }
    // A popup left open would stay on screen with nothing holding it.
    closePopup();
    popup_ = std::move(popover);
    popupExtension_ = context.uniqueIdentifier();
    popup_->set_parent(*content);
    // A window that goes first takes the popup with it, not leaving it a dangling parent.
    popupParentGone_ = content->signal_destroy().connect([this] { closePopup(); });
    // Under the toolbar's right end, where the menu that runs the action opens.
    Gdk::Rectangle anchor(std::max(content->get_width() - popupAnchorRight, 0), popupAnchorTop, 1, 1);
    popup_->set_pointing_to(anchor);
    popup_->set_position(Gtk::PositionType::BOTTOM);
    webext::WebExtensionAction::popupWhenSized(*popup_);
    completion(std::nullopt);
}

void ExtensionHost::approve(const webext::WebExtensionContext& context,
                            const std::vector<std::string>& details, std::function<void(bool)> done) {
    std::string text;
    for (const auto& detail : ExtensionReview::sorted(details))
        text += (text.empty() ? "" : ", ") + detail;
    constexpr int allow = 1;
    constexpr int deny = 2;
    platform::showAlert(getWindow ? getWindow() : nullptr,
                        {"Allow additional extension access?",
                         context.webExtension().displayName().value_or("Extension") + " requests: " + text,
                         {{"Allow", allow}, {"Deny", deny}},
                         false},
                        [done = std::move(done)](int response) { done(response == allow); });
}

void ExtensionHost::promptForPermissions(webext::WebExtensionController&,
                                         const std::set<std::string>& permissions,
                                         const std::shared_ptr<webext::WebExtensionTab>&,
                                         webext::WebExtensionContext& context,
                                         PermissionsCompletion completion) {
    if (permissions.count(std::string(webext::permissionNativeMessaging))) {
        completion({});
        return;
    }
    approve(context, {permissions.begin(), permissions.end()}, [permissions, completion](bool allowed) {
        completion(allowed ? permissions : std::set<std::string>{});
    });
}

void ExtensionHost::promptForPermissionMatchPatterns(webext::WebExtensionController&,
                                                     const std::set<webext::MatchPattern>& patterns,
                                                     const std::shared_ptr<webext::WebExtensionTab>&,
                                                     webext::WebExtensionContext& context,
                                                     MatchPatternsCompletion completion) {
    std::vector<std::string> details;
    for (const auto& pattern : patterns)
        details.push_back(pattern.string());
    approve(context, details, [patterns, completion](bool allowed) {
        completion(allowed ? patterns : std::set<webext::MatchPattern>{});
    });
}

void ExtensionHost::promptForPermissionToAccess(webext::WebExtensionController&,
                                                const std::vector<platform::Url>& urls,
                                                const std::shared_ptr<webext::WebExtensionTab>&,
                                                webext::WebExtensionContext& context,
                                                URLsCompletion completion) {
    std::vector<std::string> details;
    for (const auto& url : urls)
        details.push_back(url.string());
    approve(context, details,
            [urls, completion](bool allowed) { completion(allowed ? urls : std::vector<platform::Url>{}); });
}

void ExtensionHost::connectUsingMessagePort(webext::WebExtensionController&,
                                            const std::shared_ptr<webext::WebExtensionMessagePort>& port,
                                            webext::WebExtensionContext& context,
                                            webext::WebExtensionControllerDelegate::Completion completion) {
    if (!passwordContext_ || passwordContext_.get() != &context ||
        port->applicationIdentifier() != std::optional<std::string>("com.apple.passwordmanager")) {
        completion(hostError("This extension or native host is not authorized."));
        return;
    }
    auto connection = std::make_shared<NativeMessageConnection>();
    const void* key = port.get();
    std::weak_ptr<ExtensionHost> weak = weak_from_this();
    try {
        connection->connect(port, PasswordExtension::helper(),
                            {"chrome-extension://" + std::string(PasswordExtension::extensionID) + "/"},
                            [weak, key] {
                                if (auto self = weak.lock())
                                    self->passwordConnections_.erase(key);
                            });
    } catch (const platform::Error&) {
        completion(
            hostError("macOS could not start the iCloud Passwords helper for Vannic Ostrel Browser. Apple "
                      "must recognize this browser before autofill can work."));
        return;
    }
    passwordConnections_[key] = connection;
    completion(std::nullopt);
}
