#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Error.h"

typedef struct _GCancellable GCancellable;
typedef struct _GSocketConnectable GSocketConnectable;
typedef struct _GTlsDatabase GTlsDatabase;

// The Chrome Web Store: extension ids, package downloads and CRX3 verification. Packages
// and ids are handled as byte strings; nothing here keeps state between calls.
namespace ChromeWebStore {

inline constexpr const char* errorDomain = "Marrowgate.ChromeWebStore";

// SHA-256 of the store's own ECDSA P-256 signing key (its SubjectPublicKeyInfo bytes).
inline constexpr std::string_view productionStoreKeyDigest =
    "61f7f2a6bfcf74cd0bc1fe2497cc9b04254c658f79f2145392867ea8366367cf";

// Where the store is reached and whose key signs its packages. The defaults are the real
// store: its host names over the network, the system's certificate authorities and the
// store's own key. A test puts a loopback stand-in in its place; nothing outside the
// process can change it.
struct Service {
    // Every HTTPS connection of a store or iCloud Passwords download goes here (the host
    // names and addresses stay those of the store); null: the network.
    GSocketConnectable* endpoint = nullptr;
    // The certificate authorities trusted for those connections; null: the system's.
    GTlsDatabase* tlsDatabase = nullptr;
    // The store key whose proof every package needs, at download and at every load.
    std::string keyDigest{productionStoreKeyDigest};
};
// The service in use. Both pointers stay valid while it is in use.
Service service();
// Replaces the service (the objects are retained); `Service()` is the real store again.
void setService(const Service& service);
// The key digest of the service in use.
std::string storeKeyDigest();

// Largest package accepted, downloaded or stored: 64 MiB.
inline constexpr std::size_t maximumPackageSize = 67'108'864;

// Checks that `package` is an intact CRX3 package of the listing `id`, signed by the
// extension's own key and by the store's key, and returns its ZIP part. Throws an error of
// the store's domain otherwise.
std::string verifiedArchive(std::string_view package, std::string_view id);
// The same check, with the ZIP part handed back as a view into `package` instead of a
// copy: for callers that keep the package while they use the archive.
std::string_view verifiedArchivePart(std::string_view package, std::string_view id);

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string digest(std::string_view bytes);

// True for 32 bytes, each a lower-case letter from a to p.
bool validID(std::string_view text);

// An error of the store's domain with the sentence shown to the user.
platform::Error error(const std::string& message);

// The id in a pasted listing address or a bare id; nullopt for anything else.
std::optional<std::string> extensionID(std::string_view text);

// The whole package, verified for the id, or why there is none.
using DownloadResult = std::variant<std::string, platform::Error>;
using DownloadCompletion = std::function<void(DownloadResult)>;

// Fetches the package of `id` from the store's update service over HTTPS and verifies it.
// The completion runs once on the main context (also after `cancellable` is cancelled,
// with the cancellation error).
void download(const std::string& id, GCancellable* cancellable, DownloadCompletion completion);

} // namespace ChromeWebStore
