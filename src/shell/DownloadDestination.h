#pragma once

// Where a download goes: safe names, free places and the folder decision. No engine or
// toolkit state, so all of it tests without a display.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "data/BrowserPreferences.h"

namespace downloads {

// Turns a name suggested by a server into a file name that stays in its folder and is
// not hidden: the last path piece (backslashes count as separators), without control
// or format characters and without leading dots (trailing dots stay), shortened so that
// its partial file's name fits in 255 bytes (its extension kept); "Download" when nothing
// is left.
std::string safeFilename(std::string_view suggestedFilename);

// The engine's suggested name drops the trailing dots of the name the server gave (in its
// "Content-Disposition" or its address); the server's name comes back when it is the
// engine's with trailing dots, else the engine's stays as it is.
std::string withServersTrailingDots(std::string_view engineName, std::string_view serverName);

// Where the engine writes a download while it runs: beside its destination, under the
// destination's name followed by ".wkdownload". It moves that file over the destination
// at the end, and replaces whatever is there at the start (keeping it as "….wkdownload~"),
// following a symbolic link.
std::filesystem::path partialFile(const std::filesystem::path& destination);

// Whether a download may not be written to `file`: when `file` or its partial file is one
// of the places (destination or partial file) of a download in `reserved`, or when
// anything, a symbolic link even a dangling one included, exists at either.
bool isTaken(const std::filesystem::path& file, const std::set<std::filesystem::path>& reserved);

// The first place for `name` in `folder` that is not taken: the name itself, else
// "base 2.ext", "base 3.ext", … ("base 2" for a name that ends with a dot). A long base
// is shortened so that every candidate's partial file fits in 255 bytes.
std::filesystem::path availablePath(std::string_view name, const std::filesystem::path& folder,
                                    const std::set<std::filesystem::path>& reserved);

// The desktop's downloads folder, else "Downloads" in the home folder.
std::filesystem::path userDownloadsFolder();

// What to do with one download, decided from its preferences copy and the name the
// engine suggests. Asking never checks or creates the folder; saving without a folder
// preference creates the user's downloads folder first.
struct AskWhereToSave {
    std::filesystem::path folder;
    std::string name;
};
struct SaveTo {
    std::filesystem::path file;
};
struct Refuse {
    std::string message;
};
using Plan = std::variant<AskWhereToSave, SaveTo, Refuse>;
Plan planDestination(const BrowserPreferences& preferences, std::string_view suggestedFilename,
                     const std::set<std::filesystem::path>& reserved);

// Anything at the path itself, a symbolic link included even when it leads nowhere. A
// path that cannot be examined counts as free: writing there then fails on its own,
// without replacing anything.
bool isOccupied(const std::filesystem::path& file);

} // namespace downloads
