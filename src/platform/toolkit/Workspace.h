#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The desktop: opening addresses and applications, revealing files.
namespace workspace {

// Hands an address to the application the desktop chose for its scheme. Throws
// `platform::Error` when no application takes it.
void openURL(const std::string& url);

// The desktop id that stands in for a bundle identifier, when one is installed.
std::optional<std::string> desktopIDForBundle(const std::string& bundleIdentifier);
// Launches the application standing in for a bundle identifier. Throws `platform::Error`
// when there is none on this desktop or it does not start.
void openApplication(const std::string& bundleIdentifier);

// Shows the file selected in the file manager (org.freedesktop.FileManager1.ShowItems),
// else opens its folder; a folder nothing can show is logged.
void revealFile(const std::filesystem::path& file);

} // namespace workspace
} // namespace platform
