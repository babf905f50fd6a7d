#pragma once

// One HTTPS download of a package into memory on libsoup: redirects followed by hand and
// only where the caller allows, a size cap enforced while the body arrives, and an
// overall time limit.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include <gio/gio.h>

#include "platform/Error.h"
#include "platform/GObjectRef.h"
#include "platform/Url.h"

namespace PackageDownload {

// Where connections go and which certificates are trusted. Empty, it is the real network
// with the system's certificate authorities; tests route the store's host names to a
// loopback server and trust their own authority.
struct Transport {
    GSocketConnectable* httpsEndpoint = nullptr; // borrowed; every https connection goes here
    GSocketConnectable* httpEndpoint = nullptr;  // borrowed; every http connection goes here
    GTlsDatabase* tlsDatabase = nullptr;         // borrowed; replaces the system's database
};

struct Request {
    std::string url;
    // Bytes of body allowed; one more ends the transfer with `tooLarge`.
    std::size_t maximumSize = 0;
    // The sentence when the body passes the cap.
    platform::Error tooLarge{"", ""};
    // The whole transfer, redirects included; zero for none.
    std::chrono::milliseconds timeLimit{0};
    // Whether a redirect to this address is followed; a refused redirect is the final answer.
    std::function<bool(const platform::Url&)> followRedirect;
    Transport transport;
};

struct Response {
    unsigned status = 0;
    std::string finalURL;
    // Read only for status 200.
    std::string body;
};

using Result = std::variant<Response, platform::Error>;

// Starts the download on the calling thread's main context; `completion` runs there once.
// Cancelling `cancellable` ends it with the cancellation error.
void fetch(Request request, GCancellable* cancellable, std::function<void(Result)> completion);

// A GLib error as the system's error value: its domain name and its message.
platform::Error fromGError(const GError* error);

} // namespace PackageDownload
