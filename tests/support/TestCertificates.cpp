/*
 * Builds a test PKI in memory with OpenSSL: a self-signed P-256 authority and a server certificate
 * that it signs. Both are then handed to GLib's TLS types. The constructor makes both keys and the
 * authority. It then makes the server certificate, adds its names and extensions, signs it with
 * the authority key and converts everything to PEM. The server certificate and its key load into a
 * GTlsCertificate; the authority goes through a file in the given folder into a GTlsFileDatabase.
 * Any OpenSSL or GLib failure throws std::runtime_error through check, and the destructor releases
 * the two GLib objects.
 */
#include "support/TestCertificates.h"

#include <memory>
#include <stdexcept>

#include <gio/gio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/Environment.h"

namespace testsupport {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// The message names the failed step after a common prefix, such as "test certificate: key".
void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // The context names the issuer and the subject, so "hash" and "keyid" values can be computed
    // from their keys. nodb means no config database, so values cannot refer to config sections.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so this extension is freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                            long serial) {
    Certificate certificate(X509_new(), &X509_free);
    // Version numbers are zero-based, so 2 means X.509 v3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // The certificate is valid from one hour back to one week ahead, so it is already valid when
    // the test starts.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // With no issuer, the subject names itself as issuer, making a self-signed root.
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate.get();
    // Only the authority gets the CA constraint, certificate-signing usage and a key identifier.
    // The server's authority key identifier "keyid" later copies that identifier.
    if (!issuer) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    }
    (void)issuerKey;
    return certificate;
}

std::string pem(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    // This gives a pointer into the BIO's buffer and its length. The data is not NUL-terminated,
    // so it is copied with its size before the BIO is freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // The key is written with no cipher and no passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

TestCertificates::TestCertificates(const std::filesystem::path& folder,
                                   const std::vector<std::string>& hostNames) {
    Key authorityKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Key serverKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    // EVP_EC_gen gives null when key generation fails.
    check(authorityKey && serverKey, "key");
    Certificate authority =
        makeCertificate(authorityKey.get(), "Marrowgate Test Authority", nullptr, nullptr, 1);
    // The authority is signed with its own key.
    check(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "sign authority");

    Certificate server =
        makeCertificate(serverKey.get(), hostNames.empty() ? "localhost" : hostNames[0].c_str(),
                        authority.get(), authorityKey.get(), 2);
    std::string names = "IP:127.0.0.1";
    for (const auto& host : hostNames)
        names += ",DNS:" + host;
    addExtension(server.get(), authority.get(), NID_subject_alt_name, names);
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid");
    check(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "sign server");

    // The certificate and then its private key go into one PEM text, which
    // g_tls_certificate_new_from_pem reads as a certificate that carries its key.
    std::string serverPem = pem(server.get()) + pem(serverKey.get());
    GError* error = nullptr;
    server_ =
        g_tls_certificate_new_from_pem(serverPem.c_str(), static_cast<gssize>(serverPem.size()), &error);
    check(server_ != nullptr, error ? error->message : "server certificate");

    auto authorityFile = folder / "test-authority.pem";
    writeFile(authorityFile, pem(authority.get()));
    // The database trusts what the file holds, which is only the authority written just above.
    database_ = g_tls_file_database_new(authorityFile.c_str(), &error);
    check(database_ != nullptr, error ? error->message : "database");
}

TestCertificates::~TestCertificates() {
    if (server_)
        g_object_unref(server_);
    if (database_)
        g_object_unref(database_);
}

} // namespace testsupport
