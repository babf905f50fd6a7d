// Store and iCloud Passwords downloads against a loopback HTTPS server that stands in for
// the store's hosts, with a certificate authority made by the test.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "extensions/ChromeWebStoreDownload.h"
#include "extensions/PasswordExtensionDownload.h"
#include "support/Crx3Builder.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "support/TestCertificates.h"

using namespace testsupport;
using testsupport::crx::Key;

namespace {

constexpr const char* updatePath = "/service/update2/crx";
// Message a refused store download reports, whether a status, a redirect target or the size caused
// the refusal.
constexpr const char* unavailable = "The Chrome Web Store package was unavailable or exceeds 64 MB.";
// Message for a password download stopped at the transport stage (a status, the size cap or a
// plain-HTTP redirect), as opposed to the CRX3 and release errors.
constexpr const char* passwordFailed =
    "The Chrome Web Store download failed or exceeded the package size limit.";

// Two EC keys: one whose id names the listing and one that signs as the store; store downloads
// accept only packages whose store proof matches the store key's digest.
struct Keys {
    Key extension = Key::ec();
    Key store = Key::ec();
};
// Function-local static, so both keys are made once per process and every test sees the same
// extension id and store key digest.
const Keys& keys() {
    static Keys instance;
    return instance;
}

// A signed package of exactly `size` bytes (ECDSA signatures vary by a byte or two).
std::string signedPackageOfSize(std::size_t size) {
    std::string package;
    // Converges on an exact size by growing the ZIP part by the shortfall: for size 1000, a
    // 64-byte ZIP giving a 700-byte package grows the ZIP by 300; if the new signatures come out a
    // byte longer, size - package.size() wraps around as unsigned and adding it shrinks zip by
    // one, and the loop repeats until the lengths agree.
    for (std::size_t zip = 64; package.size() != size;) {
        package = crx::signedPackage(keys().extension, keys().store, crx::zipPart(zip));
        zip += size - package.size();
    }
    return package;
}

// Serves a body with a Content-Length, or chunked without one.
void serve(LoopbackServer::Response& response, const std::string& body, bool announceLength = true) {
    // Served as a CRX content type; the chunked header means no Content-Length is announced, so
    // the size limit cannot be judged from a declared length.
    response.contentType = "application/x-chrome-extension";
    response.body = body;
    if (!announceLength)
        response.headers["Transfer-Encoding"] = "chunked";
}

// Clears the body so a redirect carries only its status and Location; 302 is the default and 307
// is also exercised below.
void redirect(LoopbackServer::Response& response, const std::string& location, int status = 302) {
    response.status = status;
    response.headers["Location"] = location;
    response.body.clear();
}

// Members are built in declaration order, so folder precedes the certificates made in it, and both
// servers precede the endpoints that read their ports; the HTTPS server's certificate covers all
// three host names.
class Store : public ::testing::Test {
protected:
    TempDir folder;
    TestCertificates certificates{
        folder.path(), {"clients2.google.com", "clients2.googleusercontent.com", "elsewhere.example.net"}};
    LoopbackServer https{certificates.serverCertificate()};
    LoopbackServer http;
    // Both endpoints are loopback addresses on the servers' ports; passed as the transport, they
    // let requests for clients2.google.com and the other names reach these servers, as the Host
    // header check below confirms.
    platform::GRef<GSocketConnectable> httpsEndpoint =
        platform::GRef<GSocketConnectable>::adopt(g_network_address_new("127.0.0.1", https.port()));
    platform::GRef<GSocketConnectable> httpEndpoint =
        platform::GRef<GSocketConnectable>::adopt(g_network_address_new("127.0.0.1", http.port()));

    // Bundles the HTTPS endpoint, the HTTP endpoint and the test authority's certificate database;
    // each download gets this in its options.
    PackageDownload::Transport transport() const {
        return {httpsEndpoint.get(), httpEndpoint.get(), certificates.database()};
    }

    // Starts a store download and pumps the main loop until its callback has stored a result,
    // waiting at most 120 seconds; if none arrives the expectation fails and a "no answer" error
    // is returned so callers still get a value. The limit argument is the download's own time
    // limit, separate from this wait.
    ChromeWebStore::DownloadResult
    storeDownload(const std::string& id, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        ChromeWebStore::DownloadOptions options;
        options.transport = transport();
        options.timeLimit = limit;
        options.acceptedStoreKeyDigest = keys().store.keyDigest();
        std::optional<ChromeWebStore::DownloadResult> result;
        ChromeWebStore::download(id, options, nullptr,
                                 [&](ChromeWebStore::DownloadResult r) { result = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }, std::chrono::seconds(120)));
        return result ? std::move(*result) : ChromeWebStore::DownloadResult(platform::Error("", "no answer"));
    }

    // Same pattern for the password extension; accepted is the digest its ZIP part must match and
    // is passed through as given, empty included.
    PasswordExtension::DownloadResult passwordDownload(const std::string& accepted) {
        PasswordExtension::DownloadOptions options;
        options.transport = transport();
        options.acceptedDigest = accepted;
        std::optional<PasswordExtension::DownloadResult> result;
        PasswordExtension::download(options, nullptr,
                                    [&](PasswordExtension::DownloadResult r) { result = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }, std::chrono::seconds(120)));
        return result ? std::move(*result)
                      : PasswordExtension::DownloadResult(platform::Error("", "no answer"));
    }
};

// Turns a result into its error message, or "(succeeded)", so a failed assertion prints something
// readable and message comparisons work on both alternatives.
std::string failure(const std::variant<std::string, platform::Error>& result) {
    if (auto* error = std::get_if<platform::Error>(&result))
        return error->message();
    return "(succeeded)";
}

} // namespace

// Every accepted text must yield the same id: scheme and host match case-insensitively and percent
// escapes in the path are decoded before splitting, while ports, user info, plain HTTP, extra path
// segments, other hosts, a missing scheme and upper-case ids are refused.
TEST(ChromeWebStoreIdentifiers, ExtensionIDFromPastedText) {
    const std::string id = "pejdijmoenmkgeppbflobdenhhabjlaj";
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {id, true},
        {"  " + id + "\n", true},
        {"https://chromewebstore.google.com/detail/" + id, true},
        {"https://chromewebstore.google.com/detail/some-slug/" + id + "?hl=en#reviews", true},
        {"https://chromewebstore.google.com//detail//slug//" + id + "/", true},
        {"HTTPS://ChromeWebStore.Google.COM/detail/slug/" + id, true},
        {"https://chrome.google.com/webstore/detail/" + id, true},
        {"https://chrome.google.com/webstore/detail/slug/" + id, true},
        // The path is decoded before it is split: an escaped slash is a slash.
        {"https://chromewebstore.google.com/detail/slug%2F" + id, true},
        {"https://chromewebstore.google.com/detail%2f" + id, true},
        {"https://chromewebstore.google.com/detail/a%2Fb/" + id, false},
        {"https://chromewebstore.google.com/detail/slug/%70" + id.substr(1), true},
        {"https://chromewebstore.google.com/detail/slug/" + id + "/more", false},
        {"https://chromewebstore.google.com/detail/a/b/" + id, false},
        {"https://chromewebstore.google.com/details/slug/" + id, false},
        {"https://chromewebstore.google.com/" + id, false},
        {"https://chrome.google.com/detail/" + id, false},
        {"https://chrome.google.com/webstore/detail/a/b/" + id, false},
        {"https://chromewebstore.google.com:443/detail/slug/" + id, false},
        {"https://user@chromewebstore.google.com/detail/slug/" + id, false},
        {"https://user:pw@chromewebstore.google.com/detail/slug/" + id, false},
        {"http://chromewebstore.google.com/detail/slug/" + id, false},
        {"https://chromewebstore.google.com.evil.example/detail/slug/" + id, false},
        {"https://example.com/detail/slug/" + id, false},
        {"https://chromewebstore.google.com/detail/slug/PEJDIJMOENMKGEPPBFLOBDENHHABJLAJ", false},
        {"PEJDIJMOENMKGEPPBFLOBDENHHABJLAJ", false},
        {id.substr(1), false},
        {"", false},
        {"chromewebstore.google.com/detail/slug/" + id, false},
    };
    for (const auto& c : cases) {
        auto result = ChromeWebStore::extensionID(c.text);
        EXPECT_EQ(result.has_value(), c.accepted) << c.text;
        // Compared only when both the case and the parser accept, so a wrongly refused case is
        // reported once and no empty optional is dereferenced.
        if (c.accepted && result) {
            EXPECT_EQ(*result, id) << c.text;
        }
    }
}

// Unlike the pasted-text parser, the download allow-list is exact: only https with a lower-case
// clients2 host, no port (not even 443) and no user info; an absent URL is never trusted.
TEST(ChromeWebStoreIdentifiers, TrustedDownloadAddresses) {
    struct Case {
        const char* url;
        bool trusted;
    } cases[] = {
        {"https://clients2.google.com/service/update2/crx", true},
        {"https://clients2.googleusercontent.com/crx/blobs/abc/file.crx", true},
        {"HTTPS://clients2.google.com/service/update2/crx", false},
        {"https://Clients2.Google.com/service/update2/crx", false},
        {"http://clients2.google.com/service/update2/crx", false},
        {"https://clients2.google.com:443/service/update2/crx", false},
        {"https://clients2.google.com:8443/", false},
        {"https://user@clients2.google.com/", false},
        {"https://user:pw@clients2.googleusercontent.com/", false},
        {"https://chromewebstore.google.com/", false},
        {"https://clients2.google.com.evil.example/", false},
        {"https://evil.example/clients2.google.com", false},
        {"ftp://clients2.google.com/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChromeWebStore::trustedDownloadURL(platform::Url::parse(c.url)), c.trusted) << c.url;
    EXPECT_FALSE(ChromeWebStore::trustedDownloadURL(std::nullopt));

    // The two update URLs differ only in prodversion; the id travels escaped as x=id%3D<id>%26uc,
    // which the servers below check verbatim.
    EXPECT_EQ(ChromeWebStore::updateServiceURL("pejdijmoenmkgeppbflobdenhhabjlaj"),
              "https://clients2.google.com/service/update2/crx?response=redirect&prodversion=157.0.8103.80"
              "&acceptformat=crx3&x=id%3Dpejdijmoenmkgeppbflobdenhhabjlaj%26uc");
    EXPECT_EQ(PasswordExtension::updateURL().string(),
              "https://clients2.google.com/service/update2/crx?response=redirect&prodversion=145.0.0.0"
              "&acceptformat=crx3&x=id%3Dpejdijmoenmkgeppbflobdenhhabjlaj%26uc");
}

TEST_F(Store, DownloadFollowsOnlyTrustedRedirectsAndNeedsStatus200) {
    const std::string id = keys().extension.id();
    const std::string package = crx::signedPackage(keys().extension, keys().store, crx::zipPart(5000));
    // Blob routes exist on both servers so that any followed redirect, HTTPS or plain, would be
    // counted.
    https.route("/crx/blob", [&](const auto&, auto& response) { serve(response, package); });
    http.route("/crx/blob", [&](const auto&, auto& response) { serve(response, package); });

    struct Case {
        const char* name;
        std::function<void(LoopbackServer::Response&)> answer;
        const char* failure; // nullptr: the package comes back
    } cases[] = {
        {"direct answer", [&](auto& r) { serve(r, package); }, nullptr},
        {"redirect to the package host",
         [&](auto& r) { redirect(r, "https://clients2.googleusercontent.com/crx/blob"); }, nullptr},
        {"307 to the package host",
         [&](auto& r) { redirect(r, "https://clients2.googleusercontent.com/crx/blob", 307); }, nullptr},
        {"redirect to another host", [&](auto& r) { redirect(r, "https://elsewhere.example.net/crx/blob"); },
         unavailable},
        {"redirect to plain HTTP",
         [&](auto& r) { redirect(r, "http://clients2.googleusercontent.com/crx/blob"); }, unavailable},
        {"redirect with a port",
         [&](auto& r) { redirect(r, "https://clients2.googleusercontent.com:443/crx/blob"); }, unavailable},
        {"redirect with a user",
         [&](auto& r) { redirect(r, "https://u@clients2.googleusercontent.com/crx/blob"); }, unavailable},
        {"status 204", [&](auto& r) { r.status = 204; }, unavailable},
        {"status 304", [&](auto& r) { r.status = 304; }, unavailable},
        {"status 404", [&](auto& r) { r.status = 404; }, unavailable},
        {"package of another listing",
         [&](auto& r) { serve(r, crx::signedPackage(keys().store, keys().store, crx::zipPart(100))); },
         "The signed package belongs to a different Chrome Web Store listing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the case so the check below sees only this case's blob requests.
        std::size_t blobsBefore = https.count("/crx/blob") + http.count("/crx/blob");
        // Re-routing replaces the previous case's handler; it checks the exact query and that the
        // request named clients2.google.com, then applies the case's answer.
        https.route(updatePath, [&](const LoopbackServer::Request& request,
                                    LoopbackServer::Response& response) {
            EXPECT_EQ(request.query,
                      "response=redirect&prodversion=157.0.8103.80&acceptformat=crx3&x=id%3D" + id + "%26uc");
            EXPECT_EQ(request.headers.at("host"), "clients2.google.com");
            c.answer(response);
        });
        auto result = storeDownload(id);
        if (!c.failure) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << failure(result);
            EXPECT_EQ(std::get<std::string>(result), package);
        } else {
            EXPECT_EQ(failure(result), c.failure);
            // Compares pointers, which holds only for cases written with the unavailable constant;
            // for those a refused redirect or status must not have fetched a blob from either
            // server.
            if (c.failure == unavailable) {
                EXPECT_EQ(https.count("/crx/blob") + http.count("/crx/blob"), blobsBefore);
            }
        }
    }
}

// Runs the cap with Content-Length and chunked: a package of exactly maximumPackageSize bytes
// comes back whole, while one byte more is refused with the unavailable message.
TEST_F(Store, DownloadCapsThePackageWhileItArrives) {
    const std::string id = keys().extension.id();
    // The exact size depends on signedPackageOfSize absorbing the varying signature lengths.
    const std::string full = signedPackageOfSize(ChromeWebStore::maximumPackageSize);
    const std::string over = full + "x";
    for (bool announce : {true, false}) {
        SCOPED_TRACE(announce ? "with Content-Length" : "chunked");
        https.route(updatePath, [&](const auto&, auto& response) { serve(response, full, announce); });
        auto result = storeDownload(id);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << failure(result);
        EXPECT_EQ(std::get<std::string>(result).size(), ChromeWebStore::maximumPackageSize);

        https.route(updatePath, [&](const auto&, auto& response) { serve(response, over, announce); });
        EXPECT_EQ(failure(storeDownload(id)), unavailable);
    }
}

// hold keeps the server from answering, so only the 300 ms limit can end the download; the 30
// second bound shows the limit, not the 120 second wait, ended it.
TEST_F(Store, DownloadStopsAtItsTimeLimitAndRefusesBadIds) {
    https.route(updatePath, [&](const auto&, auto& response) { response.hold = true; });
    auto started = std::chrono::steady_clock::now();
    auto result = storeDownload(keys().extension.id(), std::chrono::milliseconds(300));
    EXPECT_EQ(failure(result), "The request timed out.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    https.release(updatePath);

    // An upper-case id is refused before any request goes out, so the server's request count stays
    // the same.
    std::size_t requests = https.requests().size();
    EXPECT_EQ(failure(storeDownload("PEJDIJMOENMKGEPPBFLOBDENHHABJLAJ")),
              "Invalid Chrome Web Store extension ID.");
    EXPECT_EQ(https.requests().size(), requests);
}

// The password download skips the CRX3 header unread and checks only the ZIP part's digest, caps
// the whole body, and refuses plain-HTTP redirects while following HTTPS ones to any host.
TEST_F(Store, PasswordPackageIsCappedStrippedAndPinned) {
    // A release whose header is skipped unread: 300 bytes of anything, then the ZIP part.
    auto packageWith = [](const std::string& header, const std::string& zip) {
        // Layout: eight bytes of magic and version, a four-byte little-endian header length, the
        // header, then the ZIP; the fixed prefix is therefore 12 bytes.
        return std::string("Cr24\x03\0\0\0", 8) + crx::le32(static_cast<std::uint32_t>(header.size())) +
               header + zip;
    };
    const std::string header(300, 'h');
    // Sized so the whole package is exactly the cap: 8 + 4 + 300 + zip = maximumPackageSize, which
    // the assertion pins at 8,388,608 bytes.
    const std::string zip = crx::zipPart(PasswordExtension::maximumPackageSize - 12 - header.size());
    // The accepted digest covers only the ZIP part, which is why a changed header byte still
    // passes.
    const std::string accepted = ChromeWebStore::digest(zip);
    const std::string exact = packageWith(header, zip);
    ASSERT_EQ(exact.size(), 8'388'608u);
    std::string changedHeader = exact;
    // Byte 20 lies inside the 300-byte header (bytes 12 to 311), so the ZIP digest is unchanged.
    changedHeader[20] = 'X';
    std::string changedZip = exact;
    // Flips the low bit of the byte ten from the end, inside the ZIP part, so its digest no longer
    // matches.
    changedZip[exact.size() - 10] ^= 1;
    const std::string smallZip = crx::zipPart(500);
    // A 1,100,000-byte header, above 1 MiB, is still skipped and the small ZIP accepted, so no
    // header limit applies below the package cap.
    const std::string hugeHeader(1'100'000, 'h');
    const char* release =
        "This iCloud Passwords release has not been verified by this build of Vannic Ostrel Browser.";

    // Redirect targets: the plain one must never be reached, the HTTPS one serves the exact
    // package.
    http.route("/plain", [&](const auto&, auto& response) { serve(response, exact); });
    https.route("/elsewhere", [&](const auto&, auto& response) { serve(response, exact); });

    struct Case {
        const char* name;
        std::function<void(LoopbackServer::Response&)> answer;
        std::string accepted;
        const char* failure;
    } cases[] = {
        {"exactly 8 MiB", [&](auto& r) { serve(r, exact); }, accepted, nullptr},
        {"exactly 8 MiB, chunked", [&](auto& r) { serve(r, exact, false); }, accepted, nullptr},
        {"one byte more", [&](auto& r) { serve(r, exact + "x"); }, accepted, passwordFailed},
        {"one byte more, chunked", [&](auto& r) { serve(r, exact + "x", false); }, accepted, passwordFailed},
        {"changed header byte", [&](auto& r) { serve(r, changedHeader); }, accepted, nullptr},
        {"changed ZIP byte", [&](auto& r) { serve(r, changedZip); }, accepted, release},
        {"header above 1 MiB", [&](auto& r) { serve(r, packageWith(hugeHeader, smallZip)); },
         ChromeWebStore::digest(smallZip), nullptr},
        {"redirect to another HTTPS host",
         [&](auto& r) { redirect(r, "https://elsewhere.example.net/elsewhere"); }, accepted, nullptr},
        {"redirect to plain HTTP", [&](auto& r) { redirect(r, "http://elsewhere.example.net/plain"); },
         accepted, passwordFailed},
        {"redirect to plain HTTP, upper case",
         [&](auto& r) { redirect(r, "HTTP://elsewhere.example.net/plain"); }, accepted, passwordFailed},
        {"status 204", [&](auto& r) { r.status = 204; }, accepted, passwordFailed},
        {"11 bytes", [&](auto& r) { serve(r, exact.substr(0, 11)); }, accepted, "Invalid CRX3 package."},
        {"wrong version", [&](auto& r) { serve(r, std::string("Cr24\x02\0\0\0", 8) + exact.substr(8)); },
         accepted, "Invalid CRX3 package."},
        {"12 bytes with header size 0", [&](auto& r) { serve(r, packageWith("", "")); }, accepted,
         "Incomplete CRX3 package."},
        {"nothing after the header", [&](auto& r) { serve(r, packageWith(header, "")); }, accepted,
         "Incomplete CRX3 package."},
        {"no accepted release", [&](auto& r) { serve(r, exact); }, "", release},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case re-routes the update path and checks the password query, whose prodversion
        // differs from the store's.
        https.route(
            updatePath, [&](const LoopbackServer::Request& request, LoopbackServer::Response& response) {
                EXPECT_EQ(request.query, "response=redirect&prodversion=145.0.0.0&acceptformat=crx3&x=id%3D"
                                         "pejdijmoenmkgeppbflobdenhhabjlaj%26uc");
                c.answer(response);
            });
        auto result = passwordDownload(c.accepted);
        if (!c.failure) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << failure(result);
            // Judged by the digest of the returned bytes, which equals the accepted digest only
            // when the ZIP part alone comes back.
            EXPECT_EQ(ChromeWebStore::digest(std::get<std::string>(result)), c.accepted);
        } else {
            EXPECT_EQ(failure(result), c.failure);
        }
    }
    // A refused redirect is never sent: nothing went out in clear text.
    EXPECT_EQ(http.count("/plain"), 0u);
}

// verify throws an error in the extension's own domain with the release message unless the digest
// matches the bytes; each pair in the loop, two of them with an empty accepted digest, is refused.
TEST(PasswordExtension, VerifiesOnlyThePinnedRelease) {
    const char* release =
        "This iCloud Passwords release has not been verified by this build of Vannic Ostrel Browser.";
    std::string zip = crx::zipPart(100);
    EXPECT_NO_THROW(PasswordExtension::verify(zip, ChromeWebStore::digest(zip)));
    for (auto [bytes, digest] :
         std::vector<std::pair<std::string, std::string>>{{"", ChromeWebStore::digest(zip)},
                                                          {zip + "x", ChromeWebStore::digest(zip)},
                                                          {zip, ""},
                                                          {"", ""}}) {
        try {
            PasswordExtension::verify(bytes, digest);
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.domain(), "Marrowgate.PasswordExtension");
            EXPECT_EQ(error.message(), release);
        }
    }
    // This build pins no release, so nothing verifies.
    EXPECT_TRUE(PasswordExtension::releaseDigest().empty());
    // With no release pinned, the one-argument verify has nothing to match and throws.
    EXPECT_THROW(PasswordExtension::verify(zip), platform::Error);
    EXPECT_EQ(PasswordExtension::helper().filename(), "PasswordManagerBrowserExtensionHelper");
    EXPECT_EQ(PasswordExtension::error("x").domain(), "Marrowgate.PasswordExtension");
}
