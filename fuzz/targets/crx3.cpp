// CRX3 packages from the store or a file: verification either returns the package's own
// ZIP part or fails with the store's error, and the signature check takes any key and
// signature bytes without failing otherwise. The id a package is checked against is the
// one it names, so that mutations reach the proofs.
#include "extensions/ChromeWebStore.h"
#include "extensions/ChromeWebStoreFormat.h"
#include "targets/Check.h"

namespace {

// The store key the seed packages are signed with (SHA-256 of its SubjectPublicKeyInfo);
// fuzz_make_crx3_seeds made it for them and kept no private half.
constexpr std::string_view seedStoreKeyDigest =
    "d5cef565482451fb30440a2e54a874706aaea7b4a54fad818687007b0f2f54e2";

// The header's fields when its frame is readable.
ChromeWebStore::FieldList headerFields(std::string_view package) {
    if (package.size() < 12)
        return {};
    std::size_t headerSize = 0;
    for (int i = 0; i < 4; ++i)
        headerSize |= static_cast<std::size_t>(static_cast<unsigned char>(package[8 + i])) << (8 * i);
    if (headerSize > package.size() - 12)
        return {};
    try {
        return ChromeWebStore::fields(package.substr(12, headerSize));
    } catch (const platform::Error&) {
        return {};
    }
}

std::string namedID(const ChromeWebStore::FieldList& header) {
    try {
        if (auto signedData = ChromeWebStore::field(10000, header))
            if (auto crxID = ChromeWebStore::field(1, ChromeWebStore::fields(*signedData));
                crxID && crxID->size() == 16)
                return ChromeWebStore::idLetters(*crxID);
    } catch (const platform::Error&) {
    }
    return std::string(32, 'a');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view package = fuzz::text(data, size);
    ChromeWebStore::FieldList header = headerFields(package);
    std::string id = namedID(header);
    fuzz::require(ChromeWebStore::validID(id), "an id from crx_id bytes is valid");

    for (std::string_view accepted : {seedStoreKeyDigest, ChromeWebStore::productionStoreKeyDigest}) {
        try {
            std::string archive = ChromeWebStore::verifiedArchive(package, id, accepted);
            fuzz::require(package.ends_with(archive) && archive.starts_with("PK\x03\x04"),
                          "the verified archive is the package's own ZIP part");
        } catch (const platform::Error& error) {
            fuzz::require(error.domain() == ChromeWebStore::errorDomain, "failures are the store's");
        }
    }

    // Every proof's key and signature straight to the signature check, whatever key the
    // proof claims to be.
    const std::string digest = ChromeWebStore::digest(package).substr(0, 32);
    for (const auto& [number, content] : header) {
        try {
            ChromeWebStore::FieldList proof = ChromeWebStore::fields(content);
            auto key = ChromeWebStore::field(1, proof);
            auto signature = ChromeWebStore::field(2, proof);
            if (key && signature)
                for (bool ecdsa : {true, false})
                    (void)ChromeWebStore::verifySignature(*signature, *key, digest, ecdsa);
        } catch (const platform::Error&) {
        }
    }

    if (auto pasted = ChromeWebStore::extensionID(package))
        fuzz::require(ChromeWebStore::validID(*pasted), "a pasted listing gives a valid id");
    return 0;
}
