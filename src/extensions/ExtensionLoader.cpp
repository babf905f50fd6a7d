/*
 * Loads one catalogue entry into the web-extension controller after checking its package. `load`
 * picks the source: the password archive, read from the extension directory and verified; a store
 * `.crx`, whose id and digest must match the entry before its archive part is unpacked; or an
 * unpacked folder, whose fingerprint is computed on a worker thread. Each path ends in
 * `webext::WebExtension::make`, whose result reaches `made` on the main thread. `made` checks the
 * scope, the catalogue and `contexts_` again, refuses native messaging, and then either goes
 * straight to `reviewed` or asks the review first. `reviewed` grants what was requested, loads the
 * context and records it, and `unload` and `unloadAll` undo that record.
 */
#include "extensions/ExtensionLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/stat.h>

#include "extensions/ChromeWebStore.h"
#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionFingerprint.h"
#include "extensions/ExtensionHostScope.h"
#include "extensions/PasswordExtension.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Uuid.h"
#include "webext/OfferedFeatures.h"
#include "webext/WebExtensionController.h"

namespace {

// Reads `errno` first, before any string is built, because building the message could change it.
// Falls back to EIO when the read failed without setting `errno`, so the message always names a
// failure.
platform::Error readError(const std::filesystem::path& file) {
    int code = errno;
    return platform::Error(platform::filesDomain, "The file “" + file.string() + "” could not be read: " +
                                                      std::strerror(code ? code : EIO));
}

std::string readWhole(const std::filesystem::path& file) {
    // Clears `errno` so that `readError` sees only what this read set, not a code left over from
    // an earlier call.
    errno = 0;
    auto bytes = platform::readFile(file);
    if (!bytes)
        throw readError(file);
    return *bytes;
}

// Merges the patterns derived from permissions with all requested patterns, and the set drops
// duplicates. The texts are then put in `ExtensionReview::sorted` order, so the review question
// and the later grants use the same list.
std::vector<std::string> patternTexts(const webext::WebExtension& extension) {
    std::set<webext::MatchPattern> patterns = extension.requestedPermissionMatchPatterns();
    for (const auto& pattern : extension.allRequestedMatchPatterns())
        patterns.insert(pattern);
    std::vector<std::string> texts;
    for (const auto& pattern : patterns)
        texts.push_back(pattern.string());
    return ExtensionReview::sorted(std::move(texts));
}

} // namespace

ExtensionLoader::ExtensionLoader(std::shared_ptr<webext::WebExtensionController> controller,
                                 std::shared_ptr<const ExtensionCatalogue> catalogue,
                                 std::shared_ptr<ExtensionHostScope> scope)
    : controller_(std::move(controller)), catalogue_(std::move(catalogue)), scope_(std::move(scope)) {}

std::optional<std::string> ExtensionLoader::loadedName(const std::string& id) const {
    // Yields nothing when the id has no loaded context; a loaded extension without a display name
    // also yields nothing.
    auto found = contexts_.find(id);
    if (found == contexts_.end())
        return std::nullopt;
    return found->second->webExtension().displayName();
}

void ExtensionLoader::load(const Entry& entry, Review review, EnablingDisabled enablingDisabled,
                           ExtensionCompletion completion) {
    // The loader may be destroyed before `make` calls back, so the continuation holds a weak
    // reference and copies of the arguments, and it does nothing once the loader is gone.
    std::weak_ptr<ExtensionLoader> weak = weak_from_this();
    auto next = [weak, entry, review, enablingDisabled, completion](webext::WebExtension::Made made) {
        if (auto self = weak.lock())
            self->made(entry, review, enablingDisabled, std::move(made), completion);
    };
    const std::filesystem::path& directory = catalogue_->extensionDirectory();
    try {
        // The password entry is always read from a fixed archive name in the extension directory.
        // `verify` runs before the bytes are unpacked, and any `platform::Error` it throws ends
        // the load.
        if (entry.id == PasswordExtension::extensionID) {
            std::string zip = readWhole(directory / "iCloud Passwords.zip");
            PasswordExtension::verify(zip);
            loadArchive(zip, next);
        } else if (entry.fromChromeWebStore.value_or(false)) {
            // The entry id is used in a file name below, so it must first map to itself through
            // `ChromeWebStore::extensionID`; otherwise the load fails with `invalidStoreID`.
            if (ChromeWebStore::extensionID(entry.id) != entry.id)
                throw ExtensionErrors::hostError(ExtensionErrors::invalidStoreID);
            std::string package = readWhole(directory / (entry.id + ".crx"));
            // The package's digest must equal the one recorded in the entry. A package replaced on
            // disk since then fails with `storePackageChanged` before anything is unpacked.
            if (ChromeWebStore::digest(package) != entry.digest)
                throw ExtensionErrors::hostError(ExtensionErrors::storePackageChanged);
            loadArchive(ChromeWebStore::verifiedArchivePart(package, entry.id), next);
        } else {
            // Unpacked folders are checked asynchronously, so `next` and `completion` move into
            // that check and this call returns at once.
            checkFolderThenMake(entry, std::move(next), std::move(completion));
        }
    } catch (const platform::Error& error) {
        completeLater(completion, error);
    }
}

void ExtensionLoader::checkFolderThenMake(const Entry& entry,
                                          std::function<void(webext::WebExtension::Made)> next,
                                          ExtensionCompletion completion) {
    // The fingerprint reads and hashes every file of the folder: on a thread of its own, as
    // the package's read that follows it, so that a launch restoring many extensions does
    // not hold up the main loop once per extension. What the main thread owns goes there
    // and back in one holder, released on the main thread.
    struct Pending {
        std::weak_ptr<ExtensionLoader> loader;
        std::filesystem::path folder;
        std::string digest;
        std::function<void(webext::WebExtension::Made)> next;
        ExtensionCompletion completion;
    };
    // One shared holder carries everything the main thread owns. The worker copies only the folder
    // and the digest out of it, and the holder itself travels back inside the posted task.
    auto pending = std::make_shared<Pending>(
        Pending{weak_from_this(), entry.path, entry.digest, std::move(next), std::move(completion)});
    std::thread([folder = pending->folder, digest = pending->digest, pending]() mutable {
        std::optional<platform::Error> problem;
        try {
            // A fingerprint that differs from the recorded digest means the folder changed after
            // it was recorded, and the load fails with `folderChanged`.
            if (ExtensionFingerprint::fingerprint(folder) != digest)
                problem = ExtensionErrors::hostError(ExtensionErrors::folderChanged);
        } catch (const platform::Error& error) {
            problem = error;
        } catch (const std::exception&) {
            problem = platform::Error(platform::filesDomain, "The extension’s folder could not be read.");
        }
        platform::postToMain([pending = std::move(pending), problem] {
            // When the loader is gone, the result is dropped and the completion is not called.
            auto self = pending->loader.lock();
            if (!self)
                return;
            if (problem) {
                if (pending->completion)
                    pending->completion(*problem);
                return;
            }
            // Only a folder that passed the check is made. The scope's cancellable lets `make`
            // stop when the scope ends, and `next` leads on to `made`.
            webext::WebExtension::make(pending->folder, self->scope_->cancellable(), pending->next);
        });
    }).detach();
}

void ExtensionLoader::made(const Entry& entry, Review review, EnablingDisabled enablingDisabled,
                           webext::WebExtension::Made made, ExtensionCompletion completion) {
    auto fail = [&](const platform::Error& error) {
        if (completion)
            completion(error);
    };
    // Even a successful `make` is reported as a cancellation once the scope is no longer active,
    // so nothing loads into an ended scope.
    if (!scope_->isActive())
        return fail(platform::cancellation());
    if (auto* error = std::get_if<platform::Error>(&made))
        return fail(*error);
    auto extension = std::get<std::shared_ptr<webext::WebExtension>>(std::move(made));
    // Example: an entry is disabled while its package is read and `enablingDisabled` is `no`. No
    // catalogue entry then matches by id, digest and enabled state, so the load completes with
    // nothing and counts as skipped.
    if (!review) {
        // An extension removed, replaced or disabled while its package was read stays out.
        const auto& entries = catalogue_->entries();
        bool wanted = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.id == entry.id && e.digest == entry.digest &&
                   (e.enabled || enablingDisabled == EnablingDisabled::yes);
        });
        if (!wanted) {
            if (completion)
                completion(std::nullopt);
            return;
        }
    }
    // An id that is already loaded counts as success, so the controller never receives a second
    // context for it.
    if (contexts_.count(entry.id)) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    // Only the first of the extension's own errors is reported.
    if (!extension->errors().empty())
        return fail(extension->errors().front());

    std::vector<std::string> permissions;
    for (const auto& permission : extension->requestedPermissions())
        permissions.push_back(permission);
    permissions = ExtensionReview::sorted(std::move(permissions));
    std::vector<std::string> sites = patternTexts(*extension);
    bool isPasswords = entry.id == PasswordExtension::extensionID;
    // Native messaging is refused to every id except the password extension, before any review, so
    // the user is never asked to allow it.
    if (!isPasswords && std::find(permissions.begin(), permissions.end(),
                                  std::string(webext::permissionNativeMessaging)) != permissions.end())
        return fail(ExtensionErrors::hostError(ExtensionErrors::nativeMessagingRefused));

    if (!review) {
        // `Reviewed::no` means the unpacked folder is not fingerprinted a second time.
        reviewed(entry, std::move(extension), sites, Reviewed::no, std::move(completion));
        return;
    }
    // The question carries the display name (or "Extension"), the sorted permissions and sites,
    // and the package's origin: a fixed label for store entries, otherwise the entry path. It also
    // lists the manifest features that `unofferedFeatures` reports.
    ExtensionReview question{extension->displayName().value_or("Extension"), permissions, sites,
                             entry.fromChromeWebStore.value_or(false) ? "Chrome Web Store (verified)"
                                                                      : entry.path,
                             webext::unofferedFeatures(extension->manifest())};
    std::weak_ptr<ExtensionLoader> weak = weak_from_this();
    // A denial, or a scope that ended while the question was open, completes with a cancellation
    // error. An approval continues with `Reviewed::yes`.
    review(question, [weak, entry, extension, sites, completion](bool approved) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!approved || !self->scope_->isActive()) {
            if (completion)
                completion(platform::cancellation());
            return;
        }
        self->reviewed(entry, extension, sites, Reviewed::yes, completion);
    });
}

void ExtensionLoader::reviewed(const Entry& entry, std::shared_ptr<webext::WebExtension> extension,
                               const std::vector<std::string>& sites, Reviewed reviewedByUser,
                               ExtensionCompletion completion) {
    auto finish = [&](std::optional<platform::Error> error) {
        if (completion)
            completion(error);
    };
    try {
        // After a user review, an unpacked folder that is not a store entry is fingerprinted again
        // on the main thread. It could have changed while the question was open, and that fails
        // with `folderChangedDuringReview`.
        if (reviewedByUser == Reviewed::yes && ExtensionEntries::kind(entry) == PackageKind::unpacked &&
            !entry.fromChromeWebStore.value_or(false) &&
            ExtensionFingerprint::fingerprint(entry.path) != entry.digest)
            throw ExtensionErrors::hostError(ExtensionErrors::folderChangedDuringReview);
        // The review took time: a load of the same id may have finished meanwhile.
        if (contexts_.count(entry.id))
            return finish(std::nullopt);

        // The context's unique identifier is the entry id, so the keys of `contexts_` and the
        // context identifiers agree.
        auto context = std::make_shared<webext::WebExtensionContext>(extension);
        context->setUniqueIdentifier(entry.id);
        // Every requested permission is granted explicitly, and so is every site text that parses
        // back into a pattern; a text that does not parse is skipped.
        for (const auto& permission : extension->requestedPermissions())
            context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, permission);
        for (const auto& text : sites)
            if (auto pattern = webext::MatchPattern::parse(text))
                context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, *pattern);
        bool isPasswords = entry.id == PasswordExtension::extensionID;
        // `passwordContext_` is set before the controller loads the context and reset if that load
        // throws, so it never keeps a context that failed to load.
        if (isPasswords)
            passwordContext_ = context;
        try {
            controller_->loadExtensionContext(context);
        } catch (const platform::Error&) {
            if (isPasswords)
                passwordContext_.reset();
            throw;
        }
        // A context is recorded only after the controller accepted it.
        contexts_[entry.id] = context;
        finish(std::nullopt);
    } catch (const platform::Error& error) {
        finish(error);
    }
}

void ExtensionLoader::loadArchive(std::string_view zip,
                                  std::function<void(webext::WebExtension::Made)> completion) {
    // A randomly named folder in the temporary directory, created with mode 0700 so that only the
    // owning user can enter it. On failure the error is posted to the main thread, so the
    // completion is not called before this method returns.
    std::filesystem::path folder = platform::temporaryDirectory() / platform::Uuid::random().string();
    if (::mkdir(folder.c_str(), 0700) != 0) {
        int code = errno;
        platform::Error error(platform::filesDomain, "The folder “" + folder.string() +
                                                         "” could not be created: " + std::strerror(code));
        platform::postToMain([completion, error] { completion(error); });
        return;
    }
    std::filesystem::path file = folder / "extension.zip";
    try {
        // If the ZIP cannot be written, the folder is removed, ignoring any error, and the failure
        // is posted to the main thread.
        platform::writeFileAtomically(file, zip);
    } catch (const platform::Error& error) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        platform::postToMain([completion, error] { completion(error); });
        return;
    }
    // The folder is removed as soon as `make` calls back, on success or failure, before the result
    // is forwarded.
    webext::WebExtension::make(file, scope_->cancellable(),
                               [folder, completion](webext::WebExtension::Made made) {
                                   std::error_code ignored;
                                   std::filesystem::remove_all(folder, ignored);
                                   completion(std::move(made));
                               });
}

void ExtensionLoader::unload(const std::string& id) {
    // If the controller throws, the erase is skipped and the exception leaves this method, so the
    // signal is not emitted.
    if (auto found = contexts_.find(id); found != contexts_.end()) {
        controller_->unloadExtensionContext(found->second);
        contexts_.erase(found);
    }
    // The password context is cleared for that id even when the id has no entry in `contexts_`.
    if (id == PasswordExtension::extensionID)
        passwordContext_.reset();
    unloaded_.emit(id);
}

void ExtensionLoader::unloadAll() {
    for (auto& [id, context] : contexts_) {
        // A failure is logged and the loop goes on to the next context.
        try {
            controller_->unloadExtensionContext(context);
        } catch (const platform::Error& failure) {
            platform::logLine("extensions: " + id + " did not unload: " + failure.message());
        }
    }
    // The map is cleared even for contexts that failed to unload, so the loader forgets them too.
    contexts_.clear();
    passwordContext_.reset();
}
