#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// File operations throw platform::Error (domain `filesDomain`) whose sentence is
// the system's description of the failure.

// What happens to a folder that already exists.
enum class ExistingFolder {
    keepMode,
    // Made readable by its owner only as well: for the folders only this program makes and
    // names, which an earlier version may have left readable by others. A link is left as
    // it is.
    makePrivate,
};

// Creates a folder with any missing parents, each readable by its owner only (0700); an
// existing folder is no failure and keeps its mode unless `existing` says otherwise (its
// parents always keep theirs).
void createDirectories(const std::filesystem::path& folder,
                       ExistingFolder existing = ExistingFolder::keepMode);

// Writes the bytes to a temporary file beside `file`, flushes it to disk and renames it
// over `file`, so a reader sees either the old document or the whole new one, even after a
// crash. The temporary file is hidden, ".<file name>.vannicostrel-write-XXXXXX"; a failed
// write removes it. The file is readable by its owner only (0600). Creates no folder.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Removes from `folder` what interrupted writeFileAtomically calls left behind: files named
// as its temporary files are, ".<document>.vannicostrel-write-XXXXXX" with six letters or
// digits, for a document name `isDocument` accepts. Nothing else is touched (links and
// folders neither, nor the "<document>.XXXXXX" files of earlier versions, a name a user's
// own copy may have); failures are ignored. Call it only while nothing writes those
// documents.
void removeStaleTemporaryFiles(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view document)>& isDocument);

// The whole file, or nullopt when it cannot be read (missing included).
std::optional<std::string> readFile(const std::filesystem::path& file);

// The user's folders, as GLib names them; the cache folder follows $XDG_CACHE_HOME as it
// is at the call.
std::filesystem::path userDataDirectory();
std::filesystem::path userCacheDirectory();
std::filesystem::path userConfigDirectory();
std::filesystem::path temporaryDirectory();
std::filesystem::path homeDirectory();

} // namespace platform
