/*
 * Holds the password extension's fixed settings and its download path. The helper path and the
 * accepted digest live in a mutex-guarded singleton that tests may override. download fetches the
 * package with PackageDownload and checks the final status and scheme. It then hands the bytes to
 * a background step that strips the CRX3 header with zipPart and checks the ZIP part against the
 * digest captured when the download began.
 */
#include "extensions/PasswordExtension.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "extensions/ChromeWebStore.h"
#include "extensions/ChromeWebStoreDownload.h"
#include "extensions/PasswordExtensionDownload.h"
#include "platform/MainThread.h"

#ifndef MARROWGATE_PASSWORD_HELPER
#define MARROWGATE_PASSWORD_HELPER                                                                           \
    "/System/Cryptexes/App/System/Library/CoreServices/PasswordManagerBrowserExtensionHelper.app/Contents/"  \
    "MacOS/"                                                                                                 \
    "PasswordManagerBrowserExtensionHelper"
#endif
#ifndef MARROWGATE_PASSWORD_RELEASE_DIGEST
// An empty default digest makes verify refuse every release until a build or a test sets one.
#define MARROWGATE_PASSWORD_RELEASE_DIGEST ""
#endif

namespace PasswordExtension {

namespace {
// One sentence for the size cap, a non-200 or non-https final answer, and unexpected exceptions
// during verification.
constexpr const char* downloadFailed =
    "The Chrome Web Store download failed or exceeded the package size limit.";
constexpr char magicAndVersion[8] = {'C', 'r', '2', '4', 3, 0, 0, 0};
} // namespace

const platform::Url& updateURL() {
    // Built once, on the first call, and shared by every later call.
    static const platform::Url url = *platform::Url::parse(
        "https://" + std::string(ChromeWebStore::updateServiceHost) +
        "/service/update2/crx?response=redirect&prodversion=145.0.0.0&acceptformat=crx3&x=id%3D"
        "pejdijmoenmkgeppbflobdenhhabjlaj%26uc");
    return url;
}

namespace {
// Set on the main thread, read there and by the verifying threads.
struct Settings {
    std::mutex lock;
    std::filesystem::path helper = MARROWGATE_PASSWORD_HELPER;
    std::string releaseDigest = MARROWGATE_PASSWORD_RELEASE_DIGEST;
};
Settings& settings() {
    // A function-local static, so it is constructed once on first use even when threads race to
    // it.
    static Settings instance;
    return instance;
}
} // namespace

std::filesystem::path builtInHelper() {
    return MARROWGATE_PASSWORD_HELPER;
}

std::string_view builtInReleaseDigest() {
    return MARROWGATE_PASSWORD_RELEASE_DIGEST;
}

std::filesystem::path helper() {
    std::lock_guard guard(settings().lock);
    // Returned by copy under the lock, so callers never hold a reference into the shared settings.
    return settings().helper;
}

void setHelper(const std::filesystem::path& program) {
    std::lock_guard guard(settings().lock);
    settings().helper = program;
}

std::string releaseDigest() {
    std::lock_guard guard(settings().lock);
    return settings().releaseDigest;
}

void setReleaseDigest(const std::string& digest) {
    std::lock_guard guard(settings().lock);
    settings().releaseDigest = digest;
}

platform::Error error(const std::string& message) {
    return platform::Error(errorDomain, message);
}

void verify(std::string_view zip) {
    // Reads the digest at call time, so a later setReleaseDigest changes what this accepts.
    verify(zip, releaseDigest());
}

void verify(std::string_view zip, std::string_view acceptedDigest) {
    // An empty or malformed setting can never equal a digest, so it accepts nothing.
    if (acceptedDigest.size() != 64 || ChromeWebStore::digest(zip) != acceptedDigest)
        throw error(
            "This iCloud Passwords release has not been verified by this build of Vannic Ostrel Browser.");
}

std::string zipPart(std::string_view package) {
    // The first eight bytes must equal magicAndVersion; twelve bytes is the least that also holds
    // the header-size field.
    if (package.size() < 12 || std::memcmp(package.data(), magicAndVersion, sizeof magicAndVersion) != 0)
        throw error("Invalid CRX3 package.");
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(package[i]));
    };
    // A little-endian 32-bit length at bytes 8 to 11. Bytes 10 02 00 00 give 528, so the ZIP part
    // starts at offset 540. Because the value is 64-bit, the sum in the next check cannot
    // overflow.
    std::uint64_t headerSize = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
    // The >= also refuses a package whose ZIP part would be empty.
    if (12 + headerSize >= package.size())
        throw error("Incomplete CRX3 package.");
    return std::string(package.substr(12 + headerSize));
}

void download(GCancellable* cancellable, std::function<void(DownloadResult)> completion) {
    download(DownloadOptions(), cancellable, std::move(completion));
}

void download(const DownloadOptions& options, GCancellable* cancellable,
              std::function<void(DownloadResult)> completion) {
    PackageDownload::Request request;
    request.url = updateURL().string();
    request.maximumSize = maximumPackageSize;
    request.tooLarge = error(downloadFailed);
    // A redirect to any HTTPS host is followed: the pinned digest of the ZIP part decides,
    // not the host. One to another scheme is refused before it is sent, so no request
    // leaves in clear text.
    request.followRedirect = [](const platform::Url& url) { return url.scheme() == "https"; };
    request.transport = options.transport;
    // Copied before the fetch starts, so a digest change during the download does not affect this
    // one.
    std::string accepted = options.acceptedDigest;
    PackageDownload::fetch(
        std::move(request), cancellable,
        [accepted, completion = std::move(completion)](PackageDownload::Result result) mutable {
            if (auto* failure = std::get_if<platform::Error>(&result))
                return completion(*failure);
            auto& response = std::get<PackageDownload::Response>(result);
            auto final = platform::Url::parse(response.finalURL);
            // The final URL is checked again, since the transfer may have ended on any redirect
            // target.
            if (response.status != 200 || !final || final->string().rfind("https:", 0) != 0)
                return completion(error(downloadFailed));
            // Held in a shared_ptr so the background closure can capture the body without copying
            // it.
            auto package = std::make_shared<std::string>(std::move(response.body));
            ChromeWebStore::verifyInBackground(
                [package, accepted]() -> DownloadResult {
                    try {
                        std::string zip = zipPart(*package);
                        verify(zip, accepted);
                        return zip;
                    } catch (const platform::Error& failure) {
                        return failure;
                    } catch (const std::exception&) {
                        return error(downloadFailed);
                    }
                },
                std::move(completion));
        });
}

} // namespace PasswordExtension
