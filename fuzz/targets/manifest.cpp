// An extension's manifest.json and its localized messages, separated by a NUL byte in the
// input (the messages are the default locale's). A manifest parses or fails with the
// runtime's error; what it keeps is valid; the package check and the messages fail only
// with the runtime's errors; "__MSG_name__" gives the message of that name.
#include "webext/Manifest.h"
#include "platform/Error.h"
#include "targets/Check.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionResources.h"
#include "webext/Locales.h"

namespace {

using namespace webext;

// Each pattern's text must parse back to an equal pattern, so what the manifest kept is exactly
// what a re-read gives.
void checkPatterns(const std::vector<MatchPattern>& patterns) {
    for (const MatchPattern& pattern : patterns)
        fuzz::require(MatchPattern::parse(pattern.string()) == pattern, "a manifest's patterns read back");
}

// Reads the package's messages with "de-AT" looked up before the manifest's default locale. It
// then looks up every message and runs the manifest's localizable fields through substitution.
void checkMessages(const Manifest& manifest, const ExtensionResources& resources) {
    const std::string id = "abcdefghijklmnopabcdefghijklmnop";
    Locales locales;
    try {
        // A refused locale set ends the message checks; only the error's domain is judged.
        locales = Locales::read(resources, Locales::lookupOrder("de-AT", manifest.defaultLocale));
    } catch (const platform::Error& error) {
        fuzz::require(error.domain() == webext::errorDomain, "locale failures are the runtime's");
        return;
    }
    platform::Json table = locales.table();
    for (const auto& [name, text] : table.items()) {
        fuzz::require(text.is_string(), "messages are text");
        auto message = locales.message(name, {"one", "two"}, id);
        fuzz::require(message.has_value() || name.starts_with("@@"), "every message is found by its name");
        // Unlike the locale target's rule, this one allows '@', so "@@" names are also checked as
        // "__MSG_…__" references. For example, "@@x" and "a_1" pass, while "a__b" and "x_" do not.
        bool plain = !name.empty() &&
                     name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_@") == std::string::npos &&
                     name.find("__") == std::string::npos && !name.ends_with('_');
        // A name with no message must give an empty string, matching value_or("").
        if (plain)
            fuzz::require(locales.substitute("__MSG_" + name + "__", id) ==
                              locales.message(name, {}, id).value_or(""),
                          "a reference gives its message");
    }
    (void)locales.substitute(manifest.name, id);
    if (manifest.description)
        (void)locales.substitute(*manifest.description, id);
    if (manifest.action && manifest.action->defaultTitle)
        (void)locales.substitute(*manifest.action->defaultTitle, id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::text(data, size);
    auto separator = input.find('\0');
    std::string_view document = input.substr(0, separator);
    // Without a NUL the messages are empty, and an empty messages file is still written below.
    std::string_view messages = separator == std::string_view::npos ? "" : input.substr(separator + 1);

    Manifest manifest;
    try {
        manifest = Manifest::parse(document);
    } catch (const platform::Error& error) {
        fuzz::require(error.domain() == webext::errorDomain, "failures are the runtime's");
        return 0;
    }
    fuzz::require(manifest.manifestVersion == 2 || manifest.manifestVersion == 3, "a known manifest version");
    fuzz::require(!manifest.name.empty() && !manifest.version.empty(), "a manifest has a name and a version");
    // A policy is checked only when kept, and against the manifest's own version.
    if (manifest.extensionPagesPolicy)
        fuzz::require(isSecureExtensionPagesPolicy(*manifest.extensionPagesPolicy, manifest.manifestVersion),
                      "a kept policy is secure");
    checkPatterns(manifest.hostPermissions);
    checkPatterns(manifest.optionalHostPermissions);
    for (const ContentScript& script : manifest.contentScripts) {
        fuzz::require(!script.matches.empty(), "a content script matches some page");
        checkPatterns(script.matches);
        checkPatterns(script.excludeMatches);
        for (const auto& path : script.js)
            fuzz::require(normalizedEntryName(path).has_value(), "a content script is a package file");
    }
    for (const WebAccessibleResources& entry : manifest.webAccessibleResources)
        checkPatterns(entry.matches);

    // A package with the manifest, some files it may name and the messages.
    std::map<std::string, std::string> files = {
        {"manifest.json", std::string(document)}, {"bg.js", ""}, {"popup.html", ""}, {"a.js", ""}};
    // The messages go under the default locale, or under "en" when none is set.
    std::string locale = manifest.defaultLocale.value_or("en");
    // Only a locale that normalizes to one path segment gets a file. For example, "de" becomes
    // "_locales/de/messages.json", while "a/b" or an unusable name gives no messages file at all.
    if (auto name = normalizedEntryName(locale); name && name->find('/') == std::string::npos)
        files["_locales/" + *name + "/messages.json"] = std::string(messages);
    ExtensionResources resources = ExtensionResources::fromFiles(std::move(files));
    // Package problems come back as a list rather than being thrown, and each must carry the
    // runtime's domain and a non-empty message.
    for (const platform::Error& error : checkManifestAgainstPackage(manifest, resources))
        fuzz::require(error.domain() == webext::errorDomain && !error.message().empty(),
                      "package checks are the runtime's sentences");
    // Runs after the package is built, since messages are read from these same resources.
    checkMessages(manifest, resources);
    return 0;
}
