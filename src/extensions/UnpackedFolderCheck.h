#pragma once

#include <filesystem>

// What an unpacked extension folder must be before the installation reads or copies any of
// its bytes: folders and regular files only, within the runtime's package limits. The
// check reads only the folder entries' metadata, so a folder holding a huge (even sparse)
// file, a pipe or a device is refused at once, never read through, copied onto the disk or
// waited on.
namespace UnpackedFolderCheck {

// Throws the sentence for the user: the host's sentences for a folder without manifest.json
// and for a symbolic link, or the runtime's
// sentences for an item that is not a file, too many files or too many bytes. A folder that
// cannot be examined is left to the reads that follow, which report it themselves.
void checkBeforeCopy(const std::filesystem::path& folder);

} // namespace UnpackedFolderCheck
