#pragma once

// The iCloud Passwords download with its transport and accepted release as parameters.

#include <string>
#include <string_view>

#include "extensions/ChromeWebStoreDownload.h"
#include "extensions/PackageDownload.h"
#include "extensions/PasswordExtension.h"

namespace PasswordExtension {

struct DownloadOptions {
    // The store's update service serves this package too.
    PackageDownload::Transport transport{ChromeWebStore::serviceTransport()};
    std::string acceptedDigest{releaseDigest()};
};

void verify(std::string_view zip, std::string_view acceptedDigest);

// The ZIP part of a downloaded package: the bytes after the CRX3 header, unread.
std::string zipPart(std::string_view package);

void download(const DownloadOptions& options, GCancellable* cancellable,
              std::function<void(DownloadResult)> completion);

} // namespace PasswordExtension
