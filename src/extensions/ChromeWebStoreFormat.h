#pragma once

// The pieces of CRX3 reading below the public interface: byte and protocol-buffer
// readers, signature checks, and the verifier with the accepted store key as a parameter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ChromeWebStore {

// Reads a byte string front to back; every reader throws the store's error when the
// bytes run out or are malformed, and never reads past the end.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t byte();
    std::string_view take(std::uint64_t count);
    std::uint64_t varint();
    // One DER element with the expected tag; returns its content.
    std::string_view der(std::uint8_t tag);

    std::size_t remaining() const { return bytes_.size() - position_; }
    bool atEnd() const { return position_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// The length-delimited fields of a protocol-buffer message, in order. The views point
// into `message`.
using FieldList = std::vector<std::pair<std::uint64_t, std::string_view>>;
FieldList fields(std::string_view message);

// The content of the one field with that number; nullopt when it is missing or repeated.
std::optional<std::string_view> field(std::uint64_t number, const FieldList& list);

// Whether `signature` signs the 32-byte SHA-256 `digest` under the DER SubjectPublicKeyInfo
// `publicKey`: ECDSA P-256 when `ecdsa`, else RSA PKCS#1 v1.5. Never throws.
bool verifySignature(std::string_view signature, std::string_view publicKey, std::string_view digest,
                     bool ecdsa);

// verifiedArchive with the digest of the store key it accepts.
std::string verifiedArchive(std::string_view package, std::string_view id,
                            std::string_view acceptedStoreKeyDigest);
std::string_view verifiedArchivePart(std::string_view package, std::string_view id,
                                     std::string_view acceptedStoreKeyDigest);

// The 32 letters a..p for 16 crx_id bytes.
std::string idLetters(std::string_view crxID);

} // namespace ChromeWebStore
