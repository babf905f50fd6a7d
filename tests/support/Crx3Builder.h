#pragma once

// Builds CRX3 packages for tests and benchmarks: a small protocol-buffer writer and
// signing keys generated on the spot with OpenSSL (no key is ever stored). Header-only so
// that benchmarks can use it without the test harness.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace testsupport::crx {

inline std::string varint(std::uint64_t value) {
    std::string out;
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        out.push_back(static_cast<char>(value ? byte | 0x80 : byte));
    } while (value);
    return out;
}

// A length-delimited field: key, length, content.
inline std::string field(std::uint64_t number, std::string_view content) {
    return varint(number << 3 | 2) + varint(content.size()) + std::string(content);
}

inline std::string le32(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

inline std::string sha256(std::string_view bytes) {
    std::string out(32, '\0');
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &size, EVP_sha256(),
               nullptr);
    return out;
}

inline std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

// A key pair made in memory for one test process.
class Key {
public:
    // A key on the named curve: P-256 is the one proofs may use.
    static Key ec(const char* curve = "P-256") { return Key(EVP_EC_gen(curve), true); }
    static Key rsa() { return Key(EVP_RSA_gen(2048), false); }

    bool isECDSA() const { return ecdsa_; }
    // DER SubjectPublicKeyInfo.
    const std::string& publicKey() const { return spki_; }
    // First 16 bytes of the key's SHA-256: the crx_id of an extension signed by it.
    std::string crxID() const { return sha256(spki_).substr(0, 16); }
    std::string keyDigest() const { return hex(sha256(spki_)); }
    // The store id of that crx_id.
    std::string id() const {
        std::string out;
        for (unsigned char byte : crxID()) {
            out.push_back(static_cast<char>('a' + (byte >> 4)));
            out.push_back(static_cast<char>('a' + (byte & 15)));
        }
        return out;
    }

    // Signs a 32-byte digest (DER ECDSA signature, or PKCS#1 v1.5 with SHA-256).
    std::string sign(std::string_view digest) const {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new(key_.get(), nullptr), &EVP_PKEY_CTX_free);
        if (!context || EVP_PKEY_sign_init(context.get()) != 1)
            throw std::runtime_error("sign init failed");
        if (!ecdsa_) {
            EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
            EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256());
        }
        auto* in = reinterpret_cast<const unsigned char*>(digest.data());
        std::size_t size = 0;
        if (EVP_PKEY_sign(context.get(), nullptr, &size, in, digest.size()) != 1)
            throw std::runtime_error("sign failed");
        std::string out(size, '\0');
        if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in,
                          digest.size()) != 1)
            throw std::runtime_error("sign failed");
        out.resize(size);
        return out;
    }

private:
    Key(EVP_PKEY* key, bool ecdsa) : key_(key, &EVP_PKEY_free), ecdsa_(ecdsa) {
        if (!key)
            throw std::runtime_error("key generation failed");
        unsigned char* der = nullptr;
        int size = i2d_PUBKEY(key, &der);
        if (size <= 0)
            throw std::runtime_error("key encoding failed");
        spki_.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
        OPENSSL_free(der);
    }
    std::shared_ptr<EVP_PKEY> key_;
    bool ecdsa_;
    std::string spki_;
};

// The digest every proof signs.
inline std::string signedDataDigest(std::string_view signedData, std::string_view zip) {
    std::string message("CRX3 SignedData", 15);
    message.push_back('\0');
    message += le32(static_cast<std::uint32_t>(signedData.size()));
    message += signedData;
    message += zip;
    return sha256(message);
}

// A proof message: the key and the signature.
inline std::string proof(std::string_view publicKey, std::string_view signature) {
    return field(1, publicKey) + field(2, signature);
}

// The signed header data naming a crx_id.
inline std::string signedData(std::string_view crxID) {
    return field(1, crxID);
}

// A package from its parts: magic and version, header size, header, ZIP part.
inline std::string package(std::string_view header, std::string_view zip) {
    return std::string("Cr24\x03\0\0\0", 8) + le32(static_cast<std::uint32_t>(header.size())) +
           std::string(header) + std::string(zip);
}

// A small ZIP part: what the verifier looks at is its local-file-header signature.
inline std::string zipPart(std::size_t size = 64) {
    std::string zip("PK\x03\x04", 4);
    for (std::size_t i = zip.size(); i < size; ++i)
        zip.push_back(static_cast<char>(i * 31 % 251));
    return zip;
}

// A whole package signed by the extension's key and the store's key, each proof under
// the field number of its kind (2 RSA, 3 ECDSA).
inline std::string signedPackage(const Key& extension, const Key& store, std::string_view zip) {
    std::string data = signedData(extension.crxID());
    std::string digest = signedDataDigest(data, zip);
    std::string header =
        field(extension.isECDSA() ? 3 : 2, proof(extension.publicKey(), extension.sign(digest))) +
        field(store.isECDSA() ? 3 : 2, proof(store.publicKey(), store.sign(digest))) + field(10000, data);
    return package(header, zip);
}

} // namespace testsupport::crx
