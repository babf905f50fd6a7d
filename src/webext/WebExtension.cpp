/*
 * Builds WebExtension objects from a package. `make` reads a folder or an archive on a detached
 * thread and hands the result to the main thread; `fromResources` parses the manifest, checks it
 * against the files, adds a generated background page and reads the locales, collecting problems
 * in `errors_` instead of failing. The accessors serve manifest data, localizing names through
 * `locales_`, and keep one cached localized manifest text.
 */
#include "webext/WebExtension.h"

#include <thread>

#include "platform/GObjectRef.h"
#include "platform/MainThread.h"
#include "webext/BackgroundContent.h"
#include "webext/ErrorDomain.h"
#include "webext/MatchPattern.h"

namespace webext {

namespace fs = std::filesystem;

std::shared_ptr<WebExtension> WebExtension::fromResources(ExtensionResources resources) {
    std::shared_ptr<WebExtension> extension(new WebExtension());
    extension->resources_ = std::move(resources);
    const std::string* manifestBytes = extension->resources_.file("manifest.json");
    // With no manifest the object returns at once with a default manifest and no locales read.
    if (!manifestBytes) {
        extension->errors_.push_back(platform::Error(errorDomain, "The extension has no manifest.json."));
        return extension;
    }
    // The limit is reported in whole MB by integer division: a limit of 3,145,728 bytes reads as
    // "3 MB".
    if (manifestBytes->size() > maximumManifestSize) {
        extension->errors_.push_back(
            platform::Error(errorDomain, "The manifest is larger than " +
                                             std::to_string(maximumManifestSize / (1024 * 1024)) + " MB."));
        return extension;
    }
    try {
        extension->manifest_ = Manifest::parse(*manifestBytes);
    } catch (const platform::Error& error) {
        // A failed parse leaves a default manifest so `manifest()` stays usable; locales are not
        // read.
        extension->manifest_ = Manifest();
        extension->errors_.push_back(error);
        return extension;
    }
    // Assignment is safe here because every earlier error returned, so the list is still empty.
    extension->errors_ = checkManifestAgainstPackage(extension->manifest_, extension->resources_);
    // The background page is generated only for a package with no errors, and its policy is kept
    // beside it.
    if (extension->errors_.empty())
        if (auto page = BackgroundContent::generatedPage(extension->manifest_, extension->resources_)) {
            extension->resources_.addGeneratedFile(BackgroundContent::generatedPagePath,
                                                   std::move(page->html));
            extension->generatedBackgroundPolicy_ = std::move(page->policy);
        }
    // Locale errors are appended last, so an earlier package error stays first and remains the
    // load error.
    try {
        extension->locales_ =
            Locales::read(extension->resources_,
                          Locales::lookupOrder(Locales::uiLocale(), extension->manifest_.defaultLocale));
    } catch (const platform::Error& error) {
        extension->errors_.push_back(error);
    }
    return extension;
}

void WebExtension::make(const fs::path& resourceBase, GCancellable* cancellable,
                        std::function<void(Made)> completion) {
    // The cancellable is retained so the detached worker keeps it while reading.
    auto held =
        std::make_shared<platform::GRef<GCancellable>>(platform::GRef<GCancellable>::retain(cancellable));
    // The completion sits in a shared_ptr so it can travel through the worker lambda into the
    // main-thread lambda.
    auto shared = std::make_shared<std::function<void(Made)>>(std::move(completion));
    std::thread([resourceBase, held, shared] {
        std::optional<Made> made;
        try {
            std::error_code error;
            // symlink_status does not follow links and the error_code form does not throw;
            // anything not itself a directory, a symlink included, is read as an archive.
            bool folder = fs::is_directory(fs::symlink_status(resourceBase, error));
            made = fromResources(folder ? ExtensionResources::fromFolder(resourceBase)
                                        : ExtensionResources::fromArchive(resourceBase));
        } catch (const platform::Error& error) {
            // Read errors become the error result; any other exception gets a generic message, so
            // `made` always holds a value.
            made = error;
        } catch (const std::exception&) {
            made = platform::Error(errorDomain, "The extension could not be read.");
        }
        auto result = std::make_shared<Made>(std::move(*made));
        platform::postToMain([held, shared, result] {
            // Cancellation is checked only on the main thread at completion: a cancel during the
            // read still completes, with the cancellation error, and the read result is dropped.
            if (held->get() && g_cancellable_is_cancelled(held->get()))
                (*shared)(platform::cancellation());
            else
                (*shared)(std::move(*result));
        });
    }).detach();
}

std::optional<std::string> WebExtension::displayName() const {
    if (manifest_.name.empty())
        return std::nullopt;
    std::string name = locales_.substitute(manifest_.name, "");
    // A name that localizes to empty text also gives nullopt.
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

std::optional<std::string> WebExtension::displayDescription() const {
    if (!manifest_.description)
        return std::nullopt;
    return locales_.substitute(*manifest_.description, "");
}

std::optional<std::string> WebExtension::version() const {
    if (manifest_.version.empty())
        return std::nullopt;
    return manifest_.version;
}

std::set<std::string> WebExtension::requestedPermissions() const {
    return manifest_.permissions;
}

std::set<MatchPattern> WebExtension::requestedPermissionMatchPatterns() const {
    return {manifest_.hostPermissions.begin(), manifest_.hostPermissions.end()};
}

std::set<MatchPattern> WebExtension::allRequestedMatchPatterns() const {
    auto patterns = requestedPermissionMatchPatterns();
    for (const auto& script : manifest_.contentScripts)
        patterns.insert(script.matches.begin(), script.matches.end());
    return patterns;
}

std::set<std::string> WebExtension::optionalPermissions() const {
    return manifest_.optionalPermissions;
}

std::set<MatchPattern> WebExtension::optionalPermissionMatchPatterns() const {
    return {manifest_.optionalHostPermissions.begin(), manifest_.optionalHostPermissions.end()};
}

const std::string& WebExtension::localizedManifestText(const std::string& extensionID) const {
    // Only one id is cached; a call with another id rebuilds the text and replaces the cache.
    if (localizedManifest_ && localizedManifest_->first == extensionID)
        return localizedManifest_->second;
    // A manifest whose JSON is not an object starts from an empty object.
    platform::Json json = manifest_.json.is_object() ? manifest_.json : platform::Json::object();
    auto localize = [&](platform::Json& object, const char* key) {
        if (auto found = object.find(key); found != object.end() && found->is_string())
            *found = locales_.substitute(found->get<std::string>(), extensionID);
    };
    localize(json, "name");
    localize(json, "short_name");
    localize(json, "description");
    // In each of the three action keys, only `default_title` is localized, and only when the key
    // holds an object.
    for (const char* key : {"action", "browser_action", "page_action"})
        if (auto action = json.find(key); action != json.end() && action->is_object())
            localize(*action, "default_title");
    localizedManifest_.emplace(extensionID, platform::compactJson(json));
    return localizedManifest_->second;
}

bool WebExtension::isWebAccessible(std::string_view path, const platform::Url& pageURL,
                                   const std::string& extensionID) const {
    for (const auto& entry : manifest_.webAccessibleResources) {
        // An entry applies when it admits any page or one of its patterns matches `pageURL`; the
        // path must then star-glob-match one of that entry's resources.
        bool pageAllowed = entry.anyPage;
        for (const auto& pattern : entry.matches)
            pageAllowed = pageAllowed || pattern.matches(pageURL);
        if (!pageAllowed)
            continue;
        for (const auto& resource : entry.resources)
            if (starGlobMatches(resource, path))
                return true;
    }
    return false;
}

} // namespace webext
