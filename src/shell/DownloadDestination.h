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
// or format characters and without leading dots, shortened to at most 255 bytes (its
// extension kept); "Download" when nothing is left.
std::string safeFilename(std::string_view suggestedFilename);

// The first free place for `name` in `folder`: the name itself, else "base 2.ext",
// "base 3.ext", … A place is taken when it is in `reserved`, when anything exists
// there, or when a symbolic link (even a dangling one) does. A long base is shortened so
// that every candidate fits in 255 bytes.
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
