#pragma once

#include <filesystem>
#include <string>

// The integrity digest of an unpacked extension folder: one SHA-256 over every regular
// file in the tree, in ascending order of its path relative to the folder, of that path
// ("/js/bg.js": a leading slash, slashes between components) followed by the file's bytes.
// Folders add nothing of their own. The relative paths are built while walking, so the
// digest is the same however the folder itself is spelled.
namespace ExtensionFingerprint {

// Throws "The folder must contain manifest.json." when the folder holds no such item,
// "Extension folders containing symbolic links aren't supported." for a link anywhere
// below it, and the file system's error for a subfolder or file that cannot be read.
std::string fingerprint(const std::filesystem::path& folder);

} // namespace ExtensionFingerprint
