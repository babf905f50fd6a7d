// Installs the benchmarks' extensions into a data folder as the browser keeps its own
// installs: copies under "Extensions/<UUID>/" and their entries in "extensions.json".
// bench/launch-extensions runs it before each launch: BenchExtensions DATA-FOLDER COUNT
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "BenchExtensionFiles.h"
#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionFingerprint.h"
#include "platform/Error.h"
#include "platform/Uuid.h"

int main(int argc, char** argv) {
    int count = argc == 3 ? std::atoi(argv[2]) : -1;
    if (count < 0) {
        std::fprintf(stderr, "usage: %s DATA-FOLDER COUNT\n", argv[0]);
        return 2;
    }
    std::filesystem::path data = argv[1];
    std::vector<ExtensionEntry> entries;
    for (int index = 0; index < count; ++index) {
        ExtensionEntry entry;
        entry.id = platform::Uuid::random().string();
        std::filesystem::path folder = data / "Extensions" / entry.id;
        bench::writeExtension(folder, index);
        entry.path = folder.string();
        entry.digest = ExtensionFingerprint::fingerprint(folder);
        entry.displayName = "Reader helper " + std::to_string(index);
        entries.push_back(std::move(entry));
    }
    try {
        std::filesystem::create_directories(data);
        ExtensionCatalogue(data, nullptr).commit(std::move(entries));
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "BenchExtensions: %s\n", error.message().c_str());
        return 1;
    }
    return 0;
}
