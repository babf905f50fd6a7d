/*
 * Sorts a load error's GLib domain and code into a Kind the user can act on, and builds the
 * heading and explanation shown for each Kind. fromError dispatches by domain: GIO, resolver and
 * TLS errors are sorted here, and every other domain goes to webkitFailure, whose unmatched cases
 * become Kind::other. An empty optional marks a load that ended on purpose, so no failure page is
 * shown for it. fromCertificate joins the certificate flags into one reason, and words puts the
 * host into the text when there is one.
 */
#include "shell/LoadFailure.h"

#include <utility>
#include <vector>

#include <webkit/webkit.h>

namespace loadfailure {

namespace {

std::optional<Failure> ioFailure(int code, const std::string& message) {
    switch (code) {
    // A cancelled GIO operation is a deliberate stop, so no failure is reported for it.
    case G_IO_ERROR_CANCELLED:
        return std::nullopt;
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return Failure{Kind::cannotConnect, message};
    case G_IO_ERROR_HOST_NOT_FOUND:
        return Failure{Kind::cannotFindServer, message};
    case G_IO_ERROR_TIMED_OUT:
        return Failure{Kind::timedOut, message};
    case G_IO_ERROR_CONNECTION_CLOSED: // G_IO_ERROR_BROKEN_PIPE too
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_PARTIAL_INPUT:
        return Failure{Kind::connectionCut, message};
    default:
        return Failure{Kind::other, message};
    }
}

// Each WebKit domain has its own deliberate-stop code; unknown codes in a known domain, and any
// unknown domain, fall to other.
std::optional<Failure> webkitFailure(GQuark domain, int code, const std::string& message) {
    if (domain == WEBKIT_NETWORK_ERROR) {
        switch (code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED:
            return std::nullopt;
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
            return Failure{Kind::fileNotFound, message};
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
            return Failure{Kind::addressNotAllowed, message};
        default:
            return Failure{Kind::other, message};
        }
    }
    if (domain == WEBKIT_POLICY_ERROR) {
        switch (code) {
        // The browser's own answer ended it: a download, a refusal, a new tab instead.
        case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
            return std::nullopt;
        case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
            return Failure{Kind::addressNotAllowed, message};
        default:
            return Failure{Kind::other, message};
        }
    }
    // This media code ends the load without a failure page; any other media code is other.
    if (domain == WEBKIT_MEDIA_ERROR && code == WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD)
        return std::nullopt;
    return Failure{Kind::other, message};
}

} // namespace

std::optional<Failure> fromError(GQuark domain, int code, const std::string& message) {
    if (domain == G_IO_ERROR)
        return ioFailure(code, message);
    // Every resolver error, whatever its code, counts as a name that does not resolve.
    if (domain == G_RESOLVER_ERROR)
        return Failure{Kind::cannotFindServer, message};
    if (domain == G_TLS_ERROR) {
        if (code == G_TLS_ERROR_BAD_CERTIFICATE)
            return Failure{Kind::certificateNotTrusted, message};
        // A TLS stream that ends early counts as a cut connection rather than as a security
        // failure.
        if (code == G_TLS_ERROR_EOF)
            return Failure{Kind::connectionCut, message};
        return Failure{Kind::secureConnectionFailed, message};
    }
    return webkitFailure(domain, code, message);
}

Failure fromCertificate(GTlsCertificateFlags errors) {
    // The order of this table fixes the order of the sentences in the joined reason.
    static const std::pair<GTlsCertificateFlags, const char*> reasons[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "The certificate was not issued by an authority this system trusts."},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "The certificate was issued for another website."},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "The certificate is not valid yet."},
        {G_TLS_CERTIFICATE_EXPIRED, "The certificate has expired."},
        {G_TLS_CERTIFICATE_REVOKED, "The certificate has been revoked."},
        {G_TLS_CERTIFICATE_INSECURE, "The certificate uses an insecure algorithm."},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, "The certificate could not be checked."},
    };
    std::string reason;
    for (const auto& [flag, text] : reasons) {
        // Each set flag adds its sentence, separated by a space; UNKNOWN_CA together with EXPIRED
        // gives the authority sentence, then the expiry sentence.
        if (!(errors & flag))
            continue;
        if (!reason.empty())
            reason += " ";
        reason += text;
    }
    // With no listed flag set (zero, or only flags outside the table), the generic sentence keeps
    // the reason from being empty.
    if (reason.empty())
        reason = "The certificate could not be checked.";
    return Failure{Kind::certificateNotTrusted, reason};
}

Words words(Kind kind, const std::string& host) {
    // named wraps the host in curly quotes: host a.test gives “a.test”, and server becomes The
    // server at “a.test”.
    const std::string named = host.empty() ? std::string() : "“" + host + "”";
    const std::string server = host.empty() ? "The server" : "The server at " + named;
    switch (kind) {
    case Kind::cannotConnect:
        return {"Unable to connect",
                server +
                    " isn’t accepting connections. It may be down or busy, or the address may be wrong."};
    case Kind::cannotFindServer:
        // This kind names the host as No server named … instead of using server.
        return {"Server not found",
                (host.empty() ? std::string("The server") : "No server named " + named) +
                    " could be found. Check the address for typing mistakes, and check that you are "
                    "connected to the internet."};
    case Kind::connectionCut:
        return {"The connection was interrupted",
                server + " closed the connection before the page arrived. Try again in a moment."};
    case Kind::timedOut:
        return {"The server took too long to respond",
                server + " didn’t answer in time. It may be busy; try again in a moment."};
    case Kind::certificateNotTrusted:
        return {"This connection is not secure",
                "The certificate of " + (host.empty() ? std::string("this website") : named) +
                    " can’t be trusted, so the page was not opened and nothing was sent to it. Someone "
                    "may be pretending to be the website to steal what you send."};
    case Kind::secureConnectionFailed:
        return {"Unable to connect securely",
                "A secure connection to " + (host.empty() ? std::string("the server") : named) +
                    " couldn’t be made. The server may not support secure connections at this address."};
    case Kind::fileNotFound:
        return {"File not found",
                "There is no file at this address. It may have been moved, renamed or deleted."};
    case Kind::addressNotAllowed:
        return {"This address can’t be opened", "The browser doesn’t open pages at this address."};
    case Kind::other:
        // Breaking out lets other share the fallback below the switch, which also covers any value
        // outside the enum.
        break;
    }
    return {"Unable to load this page", "Something went wrong while loading the page" +
                                            (host.empty() ? std::string() : " from " + named) +
                                            ". Try again in a moment."};
}

} // namespace loadfailure
