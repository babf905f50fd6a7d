// Writes the package seeds (small ZIP archives as the runtime's tests build them) into the
// folder given as its argument. Run by hand when the seeds are remade.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "webext/PackageFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::string manifest =
        R"({"manifest_version": 3, "name": "A", "version": "1", "background": {"service_worker": "bg.js"}})";
    const std::vector<std::pair<const char*, std::vector<fixtures::ZipEntry>>> seeds = {
        {"minimal.zip", {{"manifest.json", manifest}}},
        {"folders.zip",
         {{"manifest.json", manifest, 0100644},
          {"js/", "", 040755},
          {"js/bg.js", "chrome.runtime.onMessage.addListener(() => {});", 0100644},
          {"_locales/en/messages.json", R"({"name": {"message": "A"}})", 0100644},
          {"empty.txt", ""}}},
        {"link.zip", {{"manifest.json", manifest}, {"bg.js", "manifest.json", 0120777}}},
        {"twice.zip", {{"manifest.json", manifest}, {"a/b.js", "1"}, {"a", "2"}}},
    };
    for (const auto& [name, entries] : seeds)
        std::ofstream(folder / name, std::ios::binary) << fixtures::zipBytes(entries);
    return 0;
}
