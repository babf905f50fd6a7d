#pragma once

#include <filesystem>

#include "data/Models.h"

// Knows where one profile's session document lives and writes it.
class StateStore {
public:
    // The data directory: $MARROWGATE_DATA_DIR when set (whatever its value, relative
    // values against the current directory), else "Marrowgate" in the user data folder.
    // Computed afresh at each use; creates nothing.
    static std::filesystem::path baseDirectory();

    // Touches no file.
    explicit StateStore(const std::filesystem::path& directory);

    const std::filesystem::path& path() const { return path_; }

    // Writes the whole document atomically, creating its folder first. A failure is only
    // logged; the document on disk stays as it was.
    void save(const BrowserState& state) const;

    // Reads the document back for a restore. A missing or unreadable file gives the empty
    // session; an unreadable one is first kept aside as "session.json.unreadable"
    // (replacing an older one) so the next save cannot destroy what it held.
    BrowserState load() const;

private:
    std::filesystem::path path_;
};
