/*
 * Gives host failures an error domain of their own and keeps the fixed sentences the extension
 * parts show, so each message is written once and shared.
 */
#pragma once

#include <string>

#include "platform/Error.h"

// The extension host's error value and the sentences it shows.
namespace ExtensionErrors {

inline constexpr const char* domain = "Marrowgate.Extensions";

// Builds an error in the host's domain that carries only the message; callers pass one of the
// sentences below or text of their own.
inline platform::Error hostError(const std::string& message) {
    return platform::Error(domain, message);
}

inline constexpr const char* invalidStoreID = "Invalid saved Chrome Web Store ID.";
inline constexpr const char* storePackageChanged =
    "Extension files changed since approval. Remove and reinstall the extension.";
inline constexpr const char* folderChanged =
    "Extension files have changed since approval. Remove it and install again to review the new version.";
inline constexpr const char* folderChangedDuringReview =
    "Extension files changed during review. Install it again to review the new version.";
inline constexpr const char* nativeMessagingRefused =
    "Only the verified iCloud Passwords extension can use native messaging.";
inline constexpr const char* reinstallRefused = "Remove the installed extension before installing it again.";
inline constexpr const char* manifestMissing = "The folder must contain manifest.json.";
// Used both when the fingerprint walk meets a link and when opening a file meets one.
inline constexpr const char* symbolicLink = "Extension folders containing symbolic links aren't supported.";

} // namespace ExtensionErrors
