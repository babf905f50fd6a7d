// The installed-extension list: its entries read element by element, and its document
// "extensions.json" read by the catalogue from a real file. An input that starts with "{"
// is the whole document; any other is the list, stored in a document as the browser does.
// Readable entries are written back and read again unchanged; a list read in part is kept
// aside as it was before its readable entries are written again; nothing is ever lost
// silently.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionEntry.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "targets/Check.h"

namespace fs = std::filesystem;

namespace {

// A private folder for the whole run, on a memory file system where there is one, since
// each write syncs the file.
const fs::path& folder() {
    static const fs::path path = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path().string();
        std::string pattern = base + "/marrowgate-fuzz-extension-list-XXXXXX";
        fuzz::require(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        std::atexit([] { fs::remove_all(folder()); });
        return fs::path(pattern);
    }();
    return path;
}

void checkEntries(std::string_view list) {
    ExtensionEntries::ReadList read = ExtensionEntries::read(list);
    fuzz::require(read.isList || (read.entries.empty() && read.unreadableElements == 0),
                  "no list gives no entries");
    fuzz::require(read.complete() == ExtensionEntries::decode(list).has_value(),
                  "a list decodes whole exactly when every element reads");
    std::string written = ExtensionEntries::encode(read.entries);
    auto again = ExtensionEntries::decode(written);
    fuzz::require(again.has_value(), "written entries read back");
    fuzz::require(*again == read.entries, "the writer keeps every field");
    fuzz::require(ExtensionEntries::encode(*again) == written, "a rewrite is stable");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::text(data, size));
    std::string document = input;
    if (input.empty() || input.front() != '{') {
        checkEntries(input);
        platform::Json stored = platform::Json::object();
        stored[ExtensionEntries::defaultsKey] = platform::UserDefaults::dataValue(input);
        document = platform::compactJson(stored);
    }
    const fs::path file = folder() / ExtensionCatalogue::documentName;
    const fs::path aside = folder() / "extensions.json.unreadable";
    fs::remove(aside);
    platform::writeFileAtomically(file, document);

    ExtensionCatalogue catalogue(folder(), nullptr);
    std::vector<ExtensionEntry> read = catalogue.entries();
    std::optional<std::string> problem = catalogue.restore();
    if (problem) {
        fuzz::require(platform::readFile(aside) == document, "an unreadable list is kept aside as it was");
    } else {
        fuzz::require(!fs::exists(aside), "a readable list is not kept aside");
        fuzz::require(read.size() >= catalogue.entries().size(), "restoring only drops entries");
    }
    // What the catalogue holds now is what the document says.
    ExtensionCatalogue reread(folder(), nullptr);
    fuzz::require(reread.entries() == catalogue.entries(), "the written list reads back");
    fuzz::require(!reread.restore(), "a list written by the catalogue reads whole");
    return 0;
}
