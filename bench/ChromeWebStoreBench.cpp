// Verifying a 10 MiB CRX3 package against its floor: one SHA-256 of the same bytes.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include "../tests/support/Crx3Builder.h"
#include "extensions/ChromeWebStoreFormat.h"

namespace {

struct Fixture {
    testsupport::crx::Key extension = testsupport::crx::Key::ec();
    testsupport::crx::Key store = testsupport::crx::Key::ec();
    std::string package =
        testsupport::crx::signedPackage(extension, store, testsupport::crx::zipPart(10 * 1024 * 1024));
};

const Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void VerifyPackage(benchmark::State& state) {
    const auto& f = fixture();
    std::string id = f.extension.id();
    std::string storeDigest = f.store.keyDigest();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChromeWebStore::verifiedArchive(f.package, id, storeDigest));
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
BENCHMARK_MAIN();
