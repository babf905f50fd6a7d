#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "data/Models.h"
#include "platform/Error.h"
#include "platform/JsonWriter.h"

// Knows where one profile's session document lives and writes it.
class StateStore {
public:
    // The data directory: $MARROWGATE_DATA_DIR when set (whatever its value, relative
    // values against the current directory), else "Marrowgate" in the user data folder.
    // Computed afresh at each use; creates nothing.
    static std::filesystem::path baseDirectory();
    // The data directory when $MARROWGATE_DATA_DIR is not set: a folder only the browser
    // makes and names.
    static std::filesystem::path defaultBaseDirectory();

    // Touches no file.
    explicit StateStore(const std::filesystem::path& directory);

    const std::filesystem::path& path() const { return path_; }

    // Writes the whole document atomically, creating its folder first. A failure is logged
    // and the document on disk stays as it was. Either way `onSaved` hears the outcome.
    void save(const BrowserState& state) const;
    // After each save: nothing when the document reached the disk, else the error that
    // says why it did not.
    std::function<void(const std::optional<platform::Error>& failure)> onSaved;

    // Reads the document back for a restore. A missing file gives the empty session. One
    // that exists but cannot be read or decoded (a folder in its place, no permission, an
    // I/O error, a broken document) gives the empty session too, logged, and is first kept
    // aside as "session.json.unreadable" (replacing an older one) so the next save cannot
    // destroy what it held; when it cannot be moved, this store never writes over it.
    BrowserState load() const;
    // After `load`: the document it found unreadable, and where that was kept aside (none
    // when it could not be moved, and so is left where it was).
    struct Unreadable {
        std::string reason;
        std::optional<std::filesystem::path> keptAs;
    };
    const std::optional<Unreadable>& unreadable() const { return unreadable_; }

private:
    void keepAside(const std::string& reason) const;

    std::filesystem::path path_;
    // An unreadable document that could not be kept aside stands at path_.
    mutable bool keepExisting_ = false;
    mutable std::optional<Unreadable> unreadable_;
    // Each save writes its document here, into the room the last one took.
    mutable platform::JsonWriter writer_;
};
