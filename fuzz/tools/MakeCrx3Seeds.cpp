// Writes the CRX3 seed packages into the folder given as its argument and prints the
// digest of the store key they are signed with, which the crx3 target accepts. The keys
// live only in this process. Run by hand when the seeds are remade; the digest printed
// then goes into fuzz/targets/crx3.cpp.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Crx3Builder.h"

namespace crx = testsupport::crx;

namespace {

void write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    crx::Key store = crx::Key::ec();
    crx::Key ecExtension = crx::Key::ec();
    crx::Key rsaExtension = crx::Key::rsa();
    std::string zip = crx::zipPart(48);

    write(folder / "ecdsa.crx", crx::signedPackage(ecExtension, store, zip));
    write(folder / "rsa.crx", crx::signedPackage(rsaExtension, store, zip));
    // The extension's proof alone: verification fails at the store's proof.
    std::string data = crx::signedData(rsaExtension.crxID());
    std::string digest = crx::signedDataDigest(data, zip);
    write(folder / "unsigned-by-store.crx",
          crx::package(crx::field(2, crx::proof(rsaExtension.publicKey(), rsaExtension.sign(digest))) +
                           crx::field(10000, data),
                       zip));
    write(folder / "listing.txt", "https://chromewebstore.google.com/detail/name/" + ecExtension.id());
    std::printf("%s\n", store.keyDigest().c_str());
    return 0;
}
