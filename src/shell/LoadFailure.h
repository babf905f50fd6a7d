#pragma once

#include <optional>
#include <string>

#include <gio/gio.h>

// Why a page's load ended before the page arrived, told the way the browser tells it: the
// engine's error sorted into what the user can make of it, with the engine's own words kept
// as the reason.
namespace loadfailure {

enum class Kind {
    // Nothing answered at the server's address, or it refused the connection.
    cannotConnect,
    // The server's name does not resolve.
    cannotFindServer,
    // The connection closed before the page arrived.
    connectionCut,
    timedOut,
    // The server's certificate was refused: nothing was sent to it.
    certificateNotTrusted,
    // A secure connection could not be set up (the port does not speak TLS, say).
    secureConnectionFailed,
    // A file address names no file.
    fileNotFound,
    // The engine never opens this address (a port kept for other services, say).
    addressNotAllowed,
    other,
};

struct Failure {
    Kind kind = Kind::other;
    // The engine's reason, as it gave it.
    std::string reason;
    bool operator==(const Failure&) const = default;
};

// The failure a load's error stands for; nothing for a load ended on purpose (a new
// navigation took its place, it became a download, a policy refused it, it was stopped).
std::optional<Failure> fromError(GQuark domain, int code, const std::string& message);

// A certificate the engine refused, with the reasons its checks gave.
Failure fromCertificate(GTlsCertificateFlags errors);

// What the page says of a failure at `host` (empty when the address has none).
struct Words {
    std::string heading;
    std::string explanation;
};
Words words(Kind kind, const std::string& host);

} // namespace loadfailure
