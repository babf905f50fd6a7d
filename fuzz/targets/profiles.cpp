// "profiles.json", read by the catalogue from a real file: any bytes give a catalogue or a
// read error, an unreadable document is never written over, and a readable one survives
// a write-back (adding a profile, then selecting it) with every profile and the selection
// as they should be.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "data/BrowserProfiles.h"
#include "platform/Files.h"
#include "targets/Check.h"

namespace fs = std::filesystem;

namespace {

// A private folder for the whole run, on a memory file system where there is one, since
// each save syncs the file.
const fs::path& folder() {
    static const fs::path path = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path().string();
        std::string pattern = base + "/marrowgate-fuzz-profiles-XXXXXX";
        fuzz::require(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        std::atexit([] { fs::remove_all(folder()); });
        return fs::path(pattern);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "profiles.json";
    const std::string bytes(fuzz::text(data, size));
    platform::writeFileAtomically(file, bytes);

    BrowserProfiles catalogue(folder());
    if (catalogue.readError()) {
        bool refused = false;
        try {
            catalogue.create("Write-back");
        } catch (const platform::Error&) {
            refused = true;
        }
        fuzz::require(refused, "an unreadable catalogue refuses changes");
        fuzz::require(platform::readFile(file) == bytes, "an unreadable catalogue is never written");
        return 0;
    }

    std::vector<BrowserProfile> before = catalogue.all();
    BrowserProfile selected = catalogue.selected();
    std::optional<BrowserProfile> added;
    // The document may hold some of these names already, but not all of them.
    for (std::size_t n = 0; !added && n <= before.size(); ++n) {
        try {
            added = catalogue.create("Write-back " + std::to_string(n));
        } catch (const platform::Error&) {
        }
    }
    fuzz::require(added.has_value(), "a readable catalogue takes a new profile");

    BrowserProfiles reread(folder());
    fuzz::require(!reread.readError(), "a written catalogue reads back");
    std::vector<BrowserProfile> after = reread.all();
    before.push_back(*added);
    fuzz::require(after == before, "the write-back keeps every profile in order");
    fuzz::require(reread.selected() == selected, "the write-back keeps the selection");

    // Selecting the new profile writes the document once more; the selection survives it.
    reread.select(added->id);
    BrowserProfiles selecting(folder());
    fuzz::require(!selecting.readError() && selecting.all() == before && selecting.selected() == *added,
                  "a selection is written and read back");
    return 0;
}
