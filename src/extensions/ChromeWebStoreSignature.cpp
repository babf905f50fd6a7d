// Signature checks of CRX3 proofs with OpenSSL: ECDSA P-256 over a SHA-256 digest with a
// DER SubjectPublicKeyInfo key, and RSA PKCS#1 v1.5 with SHA-256.
#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "extensions/ChromeWebStoreFormat.h"
#include "platform/Error.h"

namespace ChromeWebStore {

namespace {

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

const unsigned char* bytesOf(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The SubjectPublicKeyInfo of a P-256 key named by its curve, up to its point: for an
// uncompressed (or hybrid) point of 65 bytes, and for a compressed point of 33.
constexpr unsigned char namedP256Prefix[26] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                               0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                               0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

bool isNamedP256(std::string_view der, std::size_t pointSize) {
    if (der.size() != sizeof namedP256Prefix + pointSize)
        return false;
    unsigned char prefix[sizeof namedP256Prefix];
    std::memcpy(prefix, namedP256Prefix, sizeof prefix);
    // The outer SEQUENCE and the BIT STRING lengths follow the point's size.
    prefix[1] = static_cast<unsigned char>(sizeof prefix - 2 + pointSize);
    prefix[24] = static_cast<unsigned char>(pointSize + 1);
    return std::memcmp(der.data(), prefix, sizeof prefix) == 0;
}

// A P-256 key from the point of the common form, built from its parameters: setting up the
// generic decoder for each key costs several times what the signature check does. The
// point is checked to lie on the curve as the decoder checks it.
KeyPointer namedP256Key(std::string_view point) {
    KeyPointer none(nullptr, &EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), &EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1)
        return none;
    char group[] = "prime256v1";
    std::string bytes(point);
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, bytes.data(), bytes.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, parameters) != 1)
        return none;
    return KeyPointer(raw, &EVP_PKEY_free);
}

// A P-256 public key from exactly the given SubjectPublicKeyInfo bytes.
KeyPointer ecKey(std::string_view der) {
    KeyPointer none(nullptr, &EVP_PKEY_free);
    if (der.empty() || der.size() > 1'000'000)
        return none;
    for (std::size_t pointSize : {65, 33})
        if (isNamedP256(der, pointSize))
            return namedP256Key(der.substr(sizeof namedP256Prefix));
    const unsigned char* cursor = bytesOf(der);
    KeyPointer key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())), &EVP_PKEY_free);
    if (!key || cursor != bytesOf(der) + der.size() || !EVP_PKEY_is_a(key.get(), "EC"))
        return none;
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) !=
            1 ||
        std::strcmp(group, "prime256v1") != 0)
        return none;
    return key;
}

// An RSA public key from the SubjectPublicKeyInfo, whose framing is checked by hand:
// exactly one SEQUENCE holding the rsaEncryption identifier with NULL parameters and a
// BIT STRING without unused bits, whose content is a PKCS#1 RSAPublicKey.
KeyPointer rsaKey(std::string_view der) {
    static constexpr unsigned char rsaEncryption[13] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                        0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
    KeyPointer none(nullptr, &EVP_PKEY_free);
    std::string_view material;
    try {
        ByteReader outer(der);
        ByteReader info(outer.der(0x30));
        if (!outer.atEnd())
            return none;
        std::string_view algorithm = info.der(0x30);
        if (algorithm.size() != sizeof rsaEncryption ||
            std::memcmp(algorithm.data(), rsaEncryption, sizeof rsaEncryption))
            return none;
        std::string_view bits = info.der(0x03);
        if (bits.empty() || bits[0] != 0 || !info.atEnd())
            return none;
        material = bits.substr(1);
    } catch (const platform::Error&) {
        return none;
    }
    if (material.empty())
        return none;
    // The PKCS#1 reader directly: setting up a generic decoder for each key costs several
    // times what the signature check does.
    const unsigned char* cursor = bytesOf(material);
    KeyPointer key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(material.size())),
                   &EVP_PKEY_free);
    if (!key || cursor != bytesOf(material) + material.size())
        return none;
    return key;
}

} // namespace

bool verifySignature(std::string_view signature, std::string_view publicKey, std::string_view digest,
                     bool ecdsa) {
    if (digest.size() != 32 || signature.empty())
        return false;
    KeyPointer key = ecdsa ? ecKey(publicKey) : rsaKey(publicKey);
    if (!key)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                        &EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_verify_init(context.get()) != 1)
        return false;
    if (!ecdsa && (EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
                   EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1))
        return false;
    // The digest is verified as it stands: it is already the SHA-256 of the signed data.
    return EVP_PKEY_verify(context.get(), bytesOf(signature), signature.size(), bytesOf(digest),
                           digest.size()) == 1;
}

} // namespace ChromeWebStore
