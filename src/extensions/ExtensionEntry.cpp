/*
 * Converts the stored extension list between JSON bytes and ExtensionEntry values, and answers
 * questions about a single entry: its package kind, where its package lives, whether that package
 * is gone, and the name to show for it. read parses the list element by element and counts the
 * elements it cannot read. decode accepts only a complete list. encode writes the same keys back
 * and leaves absent optionals out, so an encoded list reads back whole. kind decides packagePath,
 * which packageIsMissing checks, and title falls back to lastPathComponent.
 */
#include "extensions/ExtensionEntry.h"

#include <cerrno>

#include <sys/stat.h>

#include "extensions/ChromeWebStore.h"
#include "extensions/PasswordExtension.h"
#include "platform/Json.h"

namespace ExtensionEntries {

namespace {
// Any read error inside turns the whole element into nullopt rather than a partial entry. The
// object check runs first, so a non-object element fails before any key is read. The two optional
// keys may be absent without failing.
std::optional<ExtensionEntry> readElement(const platform::Json& element) {
    namespace json = platform::json;
    try {
        json::object(element, "entry");
        ExtensionEntry entry;
        entry.id = json::string(element, "id");
        entry.path = json::string(element, "path");
        entry.digest = json::string(element, "digest");
        entry.enabled = json::boolean(element, "enabled");
        entry.fromChromeWebStore = json::optionalBoolean(element, "fromChromeWebStore");
        entry.displayName = json::optionalString(element, "displayName");
        return entry;
    } catch (const platform::JsonReadError&) {
        return std::nullopt;
    }
}
} // namespace

ReadList read(std::string_view bytes) {
    ReadList list;
    platform::Json document;
    try {
        document = platform::parseJson(bytes);
    } catch (const platform::JsonReadError&) {
        // A parse failure leaves entries empty and isList false, so complete() is false.
        list.isList = false;
        return list;
    }
    // Valid JSON that is not an array, such as a single object, is treated the same way.
    if (!document.is_array()) {
        list.isList = false;
        return list;
    }
    // For a list holding one valid object and the number 5, this gives one entry and
    // unreadableElements 1. read keeps that entry, but decode refuses the whole list.
    for (const auto& element : document) {
        if (auto entry = readElement(element))
            list.entries.push_back(std::move(*entry));
        else
            ++list.unreadableElements;
    }
    return list;
}

std::optional<std::vector<ExtensionEntry>> decode(std::string_view bytes) {
    ReadList list = read(bytes);
    if (!list.complete())
        return std::nullopt;
    return std::move(list.entries);
}

std::string encode(const std::vector<ExtensionEntry>& entries) {
    platform::Json document = platform::Json::array();
    for (const auto& entry : entries) {
        platform::Json element = platform::Json::object();
        element["id"] = entry.id;
        element["path"] = entry.path;
        element["digest"] = entry.digest;
        element["enabled"] = entry.enabled;
        if (entry.fromChromeWebStore)
            element["fromChromeWebStore"] = *entry.fromChromeWebStore;
        if (entry.displayName)
            element["displayName"] = *entry.displayName;
        document.push_back(std::move(element));
    }
    return platform::compactJson(document);
}

PackageKind kind(const ExtensionEntry& entry) {
    // The password extension's id is matched first, so that entry is never store or unpacked even
    // when its store flag is set. A store entry needs the flag true (absent counts as false) and
    // an id that ChromeWebStore::extensionID returns unchanged. Anything else is unpacked.
    if (entry.id == PasswordExtension::extensionID)
        return PackageKind::passwords;
    if (entry.fromChromeWebStore.value_or(false) && ChromeWebStore::extensionID(entry.id) == entry.id)
        return PackageKind::chromeWebStore;
    return PackageKind::unpacked;
}

std::filesystem::path packagePath(const ExtensionEntry& entry,
                                  const std::filesystem::path& extensionDirectory) {
    // Only unpacked entries use the stored path; for the other two kinds it is ignored and the
    // fixed name inside extensionDirectory is used instead.
    switch (kind(entry)) {
    case PackageKind::passwords:
        return extensionDirectory / "iCloud Passwords.zip";
    case PackageKind::chromeWebStore:
        return extensionDirectory / (entry.id + ".crx");
    case PackageKind::unpacked:
        break;
    }
    return std::filesystem::path(entry.path);
}

bool packageIsMissing(const ExtensionEntry& entry, const std::filesystem::path& extensionDirectory) {
    auto path = packagePath(entry, extensionDirectory);
    // An empty path, as from an unpacked entry stored with an empty path, counts as missing.
    if (path.empty())
        return true;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return false;
    // Only ENOENT means missing; any other stat failure, such as EACCES, reports the package as
    // present.
    return errno == ENOENT;
}

// Trailing slashes are dropped first, but a lone "/" is kept. "/a/b/" becomes "/a/b" and gives
// "b"; "/" gives "/"; a name without slashes, or the empty string, is returned unchanged.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1)
        return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string title(const ExtensionEntry& entry, const std::optional<std::string>& loadedName) {
    if (loadedName)
        return *loadedName;
    if (entry.displayName)
        return *entry.displayName;
    return lastPathComponent(entry.path);
}

} // namespace ExtensionEntries
