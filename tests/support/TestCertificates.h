#pragma once

#include <filesystem>
#include <string>
#include <vector>

typedef struct _GTlsCertificate GTlsCertificate;
typedef struct _GTlsDatabase GTlsDatabase;

namespace testsupport {

// A certificate authority made in memory for one test, and a server certificate it signs
// for the given host names (and 127.0.0.1). Nothing outside the test trusts it.
class TestCertificates {
public:
    // `folder` receives the authority's PEM file, which the GLib database reads.
    TestCertificates(const std::filesystem::path& folder, const std::vector<std::string>& hostNames);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The server's certificate with its private key (borrowed).
    GTlsCertificate* serverCertificate() const { return server_; }
    // A database that trusts only the test authority (borrowed).
    GTlsDatabase* database() const { return database_; }

private:
    GTlsCertificate* server_ = nullptr;
    GTlsDatabase* database_ = nullptr;
};

} // namespace testsupport
