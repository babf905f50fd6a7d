#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "extensions/ExtensionEntry.h"

namespace platform {
class UserDefaults;
}

// The installed extensions of one profile and their stored list, kept with the profile's
// data: "extensions.json" in the profile's folder, a user-defaults document that holds the
// list as a byte-string value under `ExtensionEntries::defaultsKey`. Every write is atomic
// and nothing becomes the list before it is written. Main thread only.
//
// Reading is lenient: the readable elements of a list are kept and the document as it was
// is copied aside ("extensions.json.unreadable") before anything writes over it; the
// problem is told once, by `restore`, and the list is written again without it.
//
// A profile that has no document yet takes its list once from where earlier versions kept
// it (`legacy`, the user defaults under the configuration folder, shared by every data
// folder): the entries whose packages are in this profile's "Extensions" folder move here,
// the others stay for the data folder they belong to.
class ExtensionCatalogue {
public:
    using Entry = ExtensionEntry;
    static constexpr const char* documentName = "extensions.json";

    // Reads the stored list; writes nothing.
    ExtensionCatalogue(const std::filesystem::path& directory,
                       std::shared_ptr<platform::UserDefaults> legacy);
    ExtensionCatalogue(const ExtensionCatalogue&) = delete;
    ExtensionCatalogue& operator=(const ExtensionCatalogue&) = delete;

    const std::filesystem::path& documentPath() const { return document_; }
    const std::filesystem::path& extensionDirectory() const { return extensionDirectory_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* find(const std::string& id) const;
    bool packageIsMissing(const Entry& entry) const;

    // Writes `next` and makes it the list, then emits `signalChanged`. Throws
    // platform::Error when it cannot be written: the list and the document stay as they were.
    void commit(std::vector<Entry> next);
    // Writes the list as it is in memory (after `append`).
    void save() { commit(entries_); }
    // Appends to the list in memory only.
    void append(Entry entry) { entries_.push_back(std::move(entry)); }

    // What a profile's activation does before its extensions load: keeps aside and
    // rewrites a list that was read only in part, finishes a move from the old place,
    // drops the entries whose package is gone, and deletes the copies and store packages
    // in the "Extensions" folder that no entry names (only when the whole list was read
    // and no list is kept aside beside the document, since that one may name them).
    // Returns what the user should be told about the stored list, once.
    std::optional<std::string> restore();

    // After every successful write.
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    void readDocument();
    void readLegacy();
    // Keeps the unreadable document aside, once; throws when it cannot.
    void keepAside();
    void write(const std::vector<Entry>& entries);
    void settleLegacy();
    void sweep();
    bool belongsHere(const Entry& entry) const;

    std::filesystem::path directory_;
    std::filesystem::path document_;
    std::filesystem::path extensionDirectory_;
    std::shared_ptr<platform::UserDefaults> legacy_;
    std::vector<Entry> entries_;
    // The document whose unreadable list must be copied aside before the next write.
    std::optional<std::filesystem::path> unreadableDocument_;
    // The sentence for the user about what was read, until `restore` tells it.
    std::optional<std::string> problem_;
    // Whether every stored element was read (the folder may then be swept).
    bool readWhole_ = true;
    // The list in memory is not the one on disk yet (read in part, or moved from the old place).
    bool rewrite_ = false;
    // The old place's entries that stay there, once this profile's list is written.
    std::optional<std::vector<Entry>> legacyRemainder_;
    sigc::signal<void()> changed_;
};
