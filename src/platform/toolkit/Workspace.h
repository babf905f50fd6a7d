#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The desktop: opening addresses and applications, revealing files.
namespace workspace {

// Hands an address to the application the desktop chose for its scheme. Returns whether
// an application took it.
bool openURL(const std::string& url);

// The desktop id that stands in for a bundle identifier, when one is installed.
std::optional<std::string> desktopIDForBundle(const std::string& bundleIdentifier);
// Launches the application standing in for a bundle identifier; a silent no-op when
// there is none. Returns whether it was launched.
bool openApplication(const std::string& bundleIdentifier);

// Shows the file selected in the file manager (org.freedesktop.FileManager1.ShowItems),
// else opens its folder.
void revealFile(const std::filesystem::path& file);

} // namespace workspace
} // namespace platform
