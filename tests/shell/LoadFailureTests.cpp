// How the engine's load errors read to the user.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include "shell/LoadFailure.h"

using loadfailure::Kind;

// Each case pairs an error domain and code with the kind fromError must give, or none when the
// load ended on purpose. Codes from different domains sort together: a refused connection and an
// unreachable network both read as cannotConnect, and a failed name lookup from either the IO or
// the resolver domain reads as cannotFindServer.
TEST(LoadFailure, ErrorsSortIntoWhatTheUserCanMakeOfThem) {
    struct Case {
        GQuark domain;
        int code;
        std::optional<Kind> kind; // nothing: ended on purpose, no failure
    } cases[] = {
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, Kind::cannotConnect},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, Kind::cannotConnect},
        {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, Kind::cannotFindServer},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, Kind::cannotFindServer},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, Kind::timedOut},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, Kind::connectionCut},
        {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, Kind::connectionCut},
        {G_TLS_ERROR, G_TLS_ERROR_EOF, Kind::connectionCut},
        {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, Kind::secureConnectionFailed},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, Kind::certificateNotTrusted},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, Kind::fileNotFound},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, Kind::addressNotAllowed},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, Kind::other},
        {g_quark_from_static_string("soup-session-error-quark"), 0, Kind::other},
        // Ended on purpose: a new navigation or a stop, a download or a refusal, media.
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, std::nullopt},
        {WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD, std::nullopt},
    };
    // Presence is asserted first, so a mismatch stops before *c.kind is read from an empty
    // optional; the domain and code are streamed so that a failure names its case.
    for (const Case& c : cases) {
        auto failure = loadfailure::fromError(c.domain, c.code, "the engine's words");
        ASSERT_EQ(failure.has_value(), c.kind.has_value()) << g_quark_to_string(c.domain) << " " << c.code;
        if (failure) {
            EXPECT_EQ(failure->kind, *c.kind) << g_quark_to_string(c.domain) << " " << c.code;
            // The engine's message passes through unchanged as the reason.
            EXPECT_EQ(failure->reason, "the engine's words");
        }
    }
}

// Each certificate flag that is set adds its own sentence; here the unknown-authority sentence
// comes before the expiry one. With no flag set, a single fallback sentence is given.
TEST(LoadFailure, ACertificateSaysEachReasonItWasRefusedFor) {
    auto failure = loadfailure::fromCertificate(
        GTlsCertificateFlags(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED));
    EXPECT_EQ(failure.kind, Kind::certificateNotTrusted);
    EXPECT_EQ(failure.reason, "The certificate was not issued by an authority this system trusts. The "
                              "certificate has expired.");
    EXPECT_EQ(loadfailure::fromCertificate(GTlsCertificateFlags(0)).reason,
              "The certificate could not be checked.");
}

// With a host, the explanation quotes it in curly quotes. With an empty host, each of the nine
// kinds listed must still give a heading and an explanation, and must show no empty pair of
// quotes.
TEST(LoadFailure, WordsNameTheHostOrDoWithout) {
    auto named = loadfailure::words(Kind::cannotFindServer, "example.test");
    EXPECT_EQ(named.heading, "Server not found");
    EXPECT_NE(named.explanation.find("“example.test”"), std::string::npos);
    for (Kind kind : {Kind::cannotConnect, Kind::cannotFindServer, Kind::connectionCut, Kind::timedOut,
                      Kind::certificateNotTrusted, Kind::secureConnectionFailed, Kind::fileNotFound,
                      Kind::addressNotAllowed, Kind::other}) {
        auto words = loadfailure::words(kind, "");
        EXPECT_FALSE(words.heading.empty());
        EXPECT_FALSE(words.explanation.empty());
        EXPECT_EQ(words.explanation.find("“”"), std::string::npos);
    }
}
