#pragma once

// The store download below its public interface: the trusted addresses, the update
// service request, and the download with its transport, time limit and accepted store key
// as parameters.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "extensions/ChromeWebStore.h"
#include "extensions/PackageDownload.h"
#include "platform/Url.h"

namespace ChromeWebStore {

inline constexpr std::string_view listingHost = "chromewebstore.google.com";
inline constexpr std::string_view legacyListingHost = "chrome.google.com";
inline constexpr std::string_view updateServiceHost = "clients2.google.com";
inline constexpr std::string_view packageContentHost = "clients2.googleusercontent.com";

// The update service and its package content host: the only hosts a download may touch.
bool isDownloadHost(std::string_view host);

// https (exactly), a host from the download hosts (exactly), no port, no user, no password.
bool trustedDownloadURL(const std::optional<platform::Url>& url);

// The update service's package address for an id.
std::string updateServiceURL(std::string_view id);

// The connections of the service in use.
PackageDownload::Transport serviceTransport();

struct DownloadOptions {
    PackageDownload::Transport transport{serviceTransport()};
    std::chrono::milliseconds timeLimit{120'000};
    std::string acceptedStoreKeyDigest{storeKeyDigest()};
};

void download(const std::string& id, const DownloadOptions& options, GCancellable* cancellable,
              DownloadCompletion completion);

// Runs `work` on a background thread and hands its result to `done` on the main context.
void verifyInBackground(std::function<DownloadResult()> work, DownloadCompletion done);

} // namespace ChromeWebStore
