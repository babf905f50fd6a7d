#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One installed extension as the host stores it.
struct ExtensionEntry {
    // A 32-letter store id, the iCloud Passwords id, or an upper-case UUID (unpacked).
    std::string id;
    // The package: the copied folder, the store package file or "iCloud Passwords.zip".
    std::string path;
    // SHA-256 digest text the package must match.
    std::string digest;
    // Whether the extension is loaded at restore.
    bool enabled = true;
    std::optional<bool> fromChromeWebStore;
    std::optional<std::string> displayName;

    bool operator==(const ExtensionEntry&) const = default;
};

// How an entry's package is stored and checked.
enum class PackageKind { passwords, chromeWebStore, unpacked };

namespace ExtensionEntries {

// The user-defaults key of a profile's list.
inline constexpr const char* defaultsKey = "Marrowgate.extensionEntries.v1";

// A stored list read element by element.
struct ReadList {
    // The readable elements, in list order.
    std::vector<ExtensionEntry> entries;
    // The elements left out: not objects, a required key missing or of the wrong type.
    std::size_t unreadableElements = 0;
    // False when the bytes are no JSON array at all (then nothing is read).
    bool isList = true;

    bool complete() const { return isList && unreadableElements == 0; }
};

// The stored list: a JSON array of objects; unknown keys are ignored.
ReadList read(std::string_view bytes);
// The whole list, or nullopt when `read` finds it incomplete.
std::optional<std::vector<ExtensionEntry>> decode(std::string_view bytes);
// Absent optional fields are left out.
std::string encode(const std::vector<ExtensionEntry>& entries);

// The iCloud Passwords id wins over everything; a store entry needs a valid store id;
// everything else is unpacked.
PackageKind kind(const ExtensionEntry& entry);

// Where the package of the entry's kind lives: a fixed file in `extensionDirectory` for the
// iCloud Passwords and store kinds, the folder at `path` otherwise.
std::filesystem::path packagePath(const ExtensionEntry& entry,
                                  const std::filesystem::path& extensionDirectory);

// True only when the package is not there at all; a package that exists but cannot be
// examined is not missing.
bool packageIsMissing(const ExtensionEntry& entry, const std::filesystem::path& extensionDirectory);

// The last component of a path as a file address names it ("/a/b/" gives "b").
std::string lastPathComponent(std::string_view path);

// The name shown for an entry: the loaded extension's name, the stored name, the last
// component of its path.
std::string title(const ExtensionEntry& entry, const std::optional<std::string>& loadedName);

} // namespace ExtensionEntries
