/*
 * Checks an unpacked extension folder before it is copied. It first requires a manifest.json
 * entry, then walks the tree recursively, counting regular files and their declared sizes. The
 * walk throws at the first symbolic link, non-file item, or count or size over the resource
 * limits. Folders that cannot be opened, and entries that vanish before they are examined, are
 * skipped instead of refused.
 */
#include "extensions/UnpackedFolderCheck.h"

#include <cstddef>
#include <memory>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include "extensions/ExtensionErrors.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionResources.h"

namespace UnpackedFolderCheck {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

struct Tally {
    std::size_t files = 0;
    std::size_t bytes = 0;
};

platform::Error refusal(const char* sentence) {
    return platform::Error(webext::errorDomain, sentence);
}

void walk(const std::filesystem::path& folder, Tally& tally) {
    // The unique_ptr closes the directory on every exit, including the throws below.
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return;
    while (dirent* item = readdir(dir.get())) {
        std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        auto path = folder / name;
        struct stat info;
        // lstat sees a link itself instead of its target, so links are caught before they are
        // followed.
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode))
            throw ExtensionErrors::hostError(ExtensionErrors::symbolicLink);
        if (S_ISDIR(info.st_mode)) {
            walk(path, tally);
            continue;
        }
        if (!S_ISREG(info.st_mode))
            throw refusal("The extension folder contains an item that is not a file.");
        // The declared size, not the blocks in use: a sparse file is read and copied whole.
        tally.bytes += static_cast<std::size_t>(info.st_size);
        // Checked after each file, so the walk stops at the first file past a limit; with a limit
        // of n files, file n+1 throws.
        if (++tally.files > webext::ExtensionResources::maximumFileCount)
            throw refusal("The extension has too many files.");
        if (tally.bytes > webext::ExtensionResources::maximumTotalSize)
            throw refusal("The extension is too large.");
    }
}

} // namespace

void checkBeforeCopy(const std::filesystem::path& folder) {
    // A folder chosen by mistake (the home folder) is told so before any walk through it.
    struct stat info;
    // Any kind of item named manifest.json passes here; a link by that name is refused later by
    // walk.
    if (::lstat((folder / "manifest.json").c_str(), &info) != 0)
        throw ExtensionErrors::hostError(ExtensionErrors::manifestMissing);
    Tally tally;
    walk(folder, tally);
}

} // namespace UnpackedFolderCheck
