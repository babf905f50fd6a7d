/*
 * Turns listing addresses into extension ids and fetches packages from the store's update service.
 * download posts an early error for a bad id. Otherwise it hands PackageDownload::fetch a request
 * with the size cap, the time limit and a redirect filter. Its callback rechecks the status and
 * final address, then verifyInBackground runs the CRX3 check on a detached thread and posts the
 * result back to the main context: the whole package on success.
 */
#include "extensions/ChromeWebStoreDownload.h"

#include <thread>
#include <vector>

#include <glib.h>

#include "extensions/ChromeWebStoreFormat.h"
#include "platform/MainThread.h"
#include "platform/Text.h"

namespace ChromeWebStore {

namespace {

constexpr const char* unavailable = "The Chrome Web Store package was unavailable or exceeds 64 MB.";

// The pieces of the decoded path: an escaped slash separates pieces like a plain one.
std::vector<std::string> pathPieces(const std::string& escapedPath) {
    // Decoding comes first, so "%2F" splits like "/". Empty pieces are dropped, so "/detail//abc/"
    // gives "detail" and "abc". The <= bound lets the last piece be taken when no slash follows
    // it.
    const std::string path = platform::percentDecode(escapedPath);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string queryComponent(std::string_view text) {
    // Unreserved characters stay; everything else, "&" and "=" included, is escaped.
    gchar* escaped = g_uri_escape_string(std::string(text).c_str(), nullptr, FALSE);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

} // namespace

PackageDownload::Transport serviceTransport() {
    Service current = service();
    // Plain-HTTP connections are never routed: a download refuses to follow one anyway.
    return {current.endpoint, nullptr, current.tlsDatabase};
}

// A bare id is taken first. An address must be https with no port and no credentials. On
// listingHost the path is detail/<id> or detail/<name>/<id>; on legacyListingHost it is
// webstore/detail/ followed by the same. The id is always the last piece.
std::optional<std::string> extensionID(std::string_view text) {
    std::string trimmed = platform::trimmedWhitespaceAndNewlines(text);
    if (validID(trimmed))
        return trimmed;
    auto url = platform::Url::parse(trimmed);
    if (!url || url->scheme() != "https" || url->port() != -1 || url->hasCredentials() || !url->host())
        return std::nullopt;
    auto pieces = pathPieces(url->path());
    std::string host = platform::asciiLowercased(*url->host());
    bool listing = host == listingHost && (pieces.size() == 2 || pieces.size() == 3) && pieces[0] == "detail";
    bool legacy = host == legacyListingHost && (pieces.size() == 3 || pieces.size() == 4) &&
                  pieces[0] == "webstore" && pieces[1] == "detail";
    if ((!listing && !legacy) || !validID(pieces.back()))
        return std::nullopt;
    return pieces.back();
}

bool isDownloadHost(std::string_view host) {
    return host == updateServiceHost || host == packageContentHost;
}

// The prefix test is case-sensitive, so "HTTPS:" is refused, and the host is matched exactly,
// without lowercasing.
bool trustedDownloadURL(const std::optional<platform::Url>& url) {
    // The address text is kept verbatim, so "exactly https" is a test of its first letters.
    return url && url->string().rfind("https:", 0) == 0 && url->host() && !url->host()->empty() &&
           !url->hasCredentials() && url->port() == -1 && isDownloadHost(*url->host());
}

std::string updateServiceURL(std::string_view id) {
    return "https://" + std::string(updateServiceHost) +
           "/service/update2/crx?response=redirect&prodversion=" + queryComponent("157.0.8103.80") +
           "&acceptformat=crx3&x=" + queryComponent("id=" + std::string(id) + "&uc");
}

void verifyInBackground(std::function<DownloadResult()> work, DownloadCompletion done) {
    std::thread([work = std::move(work), done = std::move(done)]() mutable {
        // The result is held by a shared_ptr that the posted closure captures, and done is moved
        // into that closure, so both outlive the detached thread.
        auto result = std::make_shared<DownloadResult>(work());
        platform::postToMain([done = std::move(done), result] { done(std::move(*result)); });
    }).detach();
}

void download(const std::string& id, GCancellable* cancellable, DownloadCompletion completion) {
    download(id, DownloadOptions(), cancellable, std::move(completion));
}

void download(const std::string& id, const DownloadOptions& options, GCancellable* cancellable,
              DownloadCompletion completion) {
    // Even this early failure is posted, so completion runs on the main context as it does on the
    // other paths.
    if (!validID(id)) {
        auto failure = error("Invalid Chrome Web Store extension ID.");
        platform::postToMain([completion = std::move(completion), failure] { completion(failure); });
        return;
    }
    PackageDownload::Request request;
    request.url = updateServiceURL(id);
    request.maximumSize = maximumPackageSize;
    // A package past the cap is reported as such, not as a silent cancellation.
    request.tooLarge = error(unavailable);
    request.timeLimit = options.timeLimit;
    // Every redirect target must pass the same address test as the final address.
    request.followRedirect = [](const platform::Url& url) { return trustedDownloadURL(url); };
    request.transport = options.transport;
    // Copied into the callback so that it does not depend on options after download returns.
    std::string storeKey = options.acceptedStoreKeyDigest;
    PackageDownload::fetch(
        std::move(request), cancellable,
        [id, storeKey, completion = std::move(completion)](PackageDownload::Result result) mutable {
            if (auto* failure = std::get_if<platform::Error>(&result))
                return completion(*failure);
            auto& response = std::get<PackageDownload::Response>(result);
            // Any status but 200, or a final address outside the download hosts, gets the same
            // unavailable error.
            if (response.status != 200 || !trustedDownloadURL(platform::Url::parse(response.finalURL)))
                return completion(error(unavailable));
            auto package = std::make_shared<std::string>(std::move(response.body));
            verifyInBackground(
                [package, id, storeKey]() -> DownloadResult {
                    try {
                        // The returned archive view is discarded: success hands back the whole
                        // package, moved out of the shared buffer.
                        verifiedArchivePart(*package, id, storeKey);
                    } catch (const platform::Error& failure) {
                        return failure;
                    } catch (const std::exception&) {
                        return error(unavailable);
                    }
                    return std::move(*package);
                },
                std::move(completion));
        });
}

} // namespace ChromeWebStore
