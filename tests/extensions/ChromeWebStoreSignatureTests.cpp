// Signature checks on keys in every encoding a proof may carry: the verdict must not hang
// on which reader takes the key apart, so each variant states the verdict it must get.
#include <gtest/gtest.h>

#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "extensions/ChromeWebStoreFormat.h"
#include "support/Crx3Builder.h"

using namespace testsupport::crx;

namespace {

std::string der(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    std::size_t size = content.size();
    if (size < 0x80) {
        out.push_back(static_cast<char>(size));
    } else {
        std::string length;
        for (; size; size >>= 8)
            length.insert(length.begin(), static_cast<char>(size & 0xFF));
        out.push_back(static_cast<char>(0x80 | length.size()));
        out += length;
    }
    return out + content;
}

// The parts of a DER element: the content after its tag and length.
std::string contentOf(const std::string& element) {
    unsigned char first = static_cast<unsigned char>(element[1]);
    std::size_t header = first < 0x80 ? 2 : 2 + (first & 0x7F);
    return element.substr(header);
}

// A SubjectPublicKeyInfo from its algorithm identifier's content and its key bytes.
std::string spki(const std::string& algorithm, const std::string& key) {
    return der(0x30, der(0x30, algorithm) + der(0x03, std::string(1, '\0') + key));
}

// The SubjectPublicKeyInfo of a key whose parameters are set before encoding.
std::string encodedWith(const Key& key, const char* name, const char* value) {
    EVP_PKEY* copy = nullptr;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(key.publicKey().data());
    copy = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(key.publicKey().size()));
    EXPECT_NE(copy, nullptr);
    EXPECT_EQ(EVP_PKEY_set_utf8_string_param(copy, name, value), 1);
    unsigned char* out = nullptr;
    int size = i2d_PUBKEY(copy, &out);
    std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(std::max(size, 0)));
    OPENSSL_free(out);
    EVP_PKEY_free(copy);
    return bytes;
}

// Whether OpenSSL's generic reader and verifier accept the signature, whatever the curve.
bool verifiedByOpenSSL(const std::string& signature, const std::string& key, const std::string& digest) {
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(key.data());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> parsed(
        d2i_PUBKEY(nullptr, &cursor, static_cast<long>(key.size())), &EVP_PKEY_free);
    if (!parsed)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(parsed.get(), nullptr), &EVP_PKEY_CTX_free);
    return context && EVP_PKEY_verify_init(context.get()) == 1 &&
           EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                           signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                           digest.size()) == 1;
}

TEST(ChromeWebStoreSignature, VerdictsForEveryKeyEncoding) {
    const Key ec = Key::ec(), rsa = Key::rsa();
    const std::string digest = sha256("signed data");
    const std::string ecSignature = ec.sign(digest), rsaSignature = rsa.sign(digest);

    // The parts of the RSA key: its algorithm identifier and its PKCS#1 RSAPublicKey.
    const std::string& rsaKey = rsa.publicKey();
    const std::string rsaInfo = contentOf(rsaKey);
    const std::string rsaAlgorithm = contentOf(rsaInfo.substr(0, 15));
    const std::string pkcs1 = contentOf(rsaInfo.substr(15)).substr(1);
    const std::string pkcs1Content = contentOf(pkcs1);
    const std::string modulus = pkcs1Content.substr(0, pkcs1Content.size() - 5);
    const std::string exponent = pkcs1Content.substr(pkcs1Content.size() - 5);

    const std::string& ecKey = ec.publicKey();
    const std::string compressed = encodedWith(ec, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed");
    const std::string explicitCurve = encodedWith(ec, OSSL_PKEY_PARAM_EC_ENCODING, "explicit");
    std::string offCurve = ecKey;
    offCurve.back() = static_cast<char>(offCurve.back() ^ 1);
    std::string hybrid = ecKey;
    // The hybrid form repeats the parity of y in its first byte.
    hybrid[26] = static_cast<char>(0x06 | (static_cast<unsigned char>(ecKey.back()) & 1));
    std::string wrongHybrid = hybrid;
    wrongHybrid[26] = static_cast<char>(wrongHybrid[26] ^ 1);
    std::string compressedOtherY = compressed;
    compressedOtherY[26] = static_cast<char>(compressedOtherY[26] ^ 1);

    struct Case {
        const char* name;
        std::string key;
        bool ecdsa;
        bool verified;
    } cases[] = {
        {"P-256, uncompressed point", ecKey, true, true},
        {"P-256, compressed point", compressed, true, true},
        {"P-256, compressed point with the other y", compressedOtherY, true, false},
        {"P-256, hybrid point", hybrid, true, true},
        {"P-256, hybrid point with the wrong parity", wrongHybrid, true, false},
        {"P-256, explicit curve parameters", explicitCurve, true, true},
        {"P-256, point off the curve", offCurve, true, false},
        {"P-256, trailing byte", ecKey + std::string(1, '\0'), true, false},
        {"P-256, point at infinity", spki(contentOf(ecKey.substr(2, 21)), std::string(1, '\0')), true, false},
        {"P-256, key given as RSA", ecKey, false, false},
        {"RSA", rsaKey, false, true},
        {"RSA rebuilt", spki(rsaAlgorithm, pkcs1), false, true},
        {"RSA, byte after the RSAPublicKey", spki(rsaAlgorithm, pkcs1 + std::string(1, '\0')), false, false},
        {"RSA, third integer", spki(rsaAlgorithm, der(0x30, pkcs1Content + exponent)), false, false},
        // The PKCS#1 reader is lenient inside the key, as it always was: the same numbers
        // in a looser encoding are the same key.
        {"RSA, indefinite RSAPublicKey",
         spki(rsaAlgorithm, std::string("\x30\x80", 2) + pkcs1Content + std::string(2, '\0')), false, true},
        {"RSA, padded modulus",
         spki(rsaAlgorithm, der(0x30, der(0x02, std::string(1, '\0') + contentOf(modulus)) + exponent)),
         false, true},
        {"RSA, negative exponent", spki(rsaAlgorithm, der(0x30, modulus + der(0x02, "\xFF"))), false, false},
        {"RSA, key given as P-256", rsaKey, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.key.empty());
        const std::string& signature = c.ecdsa ? ecSignature : rsaSignature;
        EXPECT_EQ(ChromeWebStore::verifySignature(signature, c.key, digest, c.ecdsa), c.verified);
    }

    // A valid signature by a key on another curve is refused, in either encoding of the
    // curve, although OpenSSL itself accepts it.
    for (const char* curve : {"P-384", "secp256k1"}) {
        SCOPED_TRACE(curve);
        const Key other = Key::ec(curve);
        const std::string signature = other.sign(digest);
        const std::string explicitOther = encodedWith(other, OSSL_PKEY_PARAM_EC_ENCODING, "explicit");
        for (const std::string* key : {&other.publicKey(), &explicitOther}) {
            ASSERT_TRUE(verifiedByOpenSSL(signature, *key, digest));
            EXPECT_FALSE(ChromeWebStore::verifySignature(signature, *key, digest, true));
        }
    }
}

} // namespace
