// Signature checks of CRX3 proofs with OpenSSL: ECDSA P-256 over a SHA-256 digest with a
// DER SubjectPublicKeyInfo key, and RSA PKCS#1 v1.5 with SHA-256.
#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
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

// A P-256 public key from exactly the given SubjectPublicKeyInfo bytes.
KeyPointer ecKey(std::string_view der) {
    KeyPointer none(nullptr, &EVP_PKEY_free);
    if (der.empty() || der.size() > 1'000'000)
        return none;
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
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY, nullptr,
                                      nullptr),
        &OSSL_DECODER_CTX_free);
    if (!decoder)
        return none;
    const unsigned char* cursor = bytesOf(material);
    std::size_t left = material.size();
    if (OSSL_DECODER_from_data(decoder.get(), &cursor, &left) != 1 || left != 0) {
        EVP_PKEY_free(raw);
        return none;
    }
    return KeyPointer(raw, &EVP_PKEY_free);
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
