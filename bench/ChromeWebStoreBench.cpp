// Verifying a 2.5 MB CRX3 package shaped like a store download against its floor, one
// SHA-256 of the same bytes, measured in the same run. The package carries what store
// packages carry: the extension's RSA proof, the store's ECDSA proof and a further RSA
// proof that plays no role; every key is generated here.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include "../tests/support/Crx3Builder.h"
#include "FloorReport.h"
#include "extensions/ChromeWebStore.h"
#include "extensions/ChromeWebStoreFormat.h"

namespace {

namespace crx = testsupport::crx;

struct Fixture {
    crx::Key extension = crx::Key::rsa();
    crx::Key store = crx::Key::ec();
    crx::Key storeRSA = crx::Key::rsa();
    std::string package = [this] {
        std::string zip = crx::zipPart(2'500'000);
        std::string data = crx::signedData(extension.crxID());
        std::string digest = crx::signedDataDigest(data, zip);
        std::string header = crx::field(2, crx::proof(extension.publicKey(), extension.sign(digest))) +
                             crx::field(2, crx::proof(storeRSA.publicKey(), storeRSA.sign(digest))) +
                             crx::field(3, crx::proof(store.publicKey(), store.sign(digest))) +
                             crx::field(10000, data);
        return crx::package(header, zip);
    }();
    std::string id = extension.id();
    std::string storeDigest = store.keyDigest();
};

const Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The ZIP part handed back as a view into the package the caller holds.
void VerifyPackage(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChromeWebStore::verifiedArchivePart(f.package, f.id, f.storeDigest));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.package.size()));
}

// The ZIP part copied out, for callers that drop the package.
void VerifyPackageAndCopyArchive(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChromeWebStore::verifiedArchive(f.package, f.id, f.storeDigest));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.package.size()));
}

void Sha256Floor(benchmark::State& state) {
    const auto& f = fixture();
    unsigned char out[32];
    for (auto _ : state) {
        unsigned int size = 0;
        EVP_Digest(f.package.data(), f.package.size(), out, &size, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.package.size()));
}

} // namespace

BENCHMARK(Sha256Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(VerifyPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(VerifyPackageAndCopyArchive)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runWithFloors(argc, argv,
                                {
                                    {"VerifyPackage", "Sha256Floor", 1.2},
                                    {"VerifyPackageAndCopyArchive", "Sha256Floor", 1.2},
                                });
}
