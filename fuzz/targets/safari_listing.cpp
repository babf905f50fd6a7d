// The listing of a Safari export archive, as the unzip tool prints it: the names chosen
// for extraction are import files, each once, and none the tool could take for an option
// or a wildcard pattern.
#include <algorithm>

#include "data/ImportReaders.h"
#include "platform/Text.h"
#include "targets/Check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> names;
    try {
        names = BrowserImporter::archiveEntries(fuzz::text(data, size));
    } catch (const platform::Error&) {
        return 0;
    }
    fuzz::require(names.size() <= BrowserImporter::maximumArchiveEntries, "few entries are extracted");
    fuzz::require(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end(),
                  "entries are sorted, each once");
    for (const std::string& name : names) {
        fuzz::require(!name.empty() && name.front() != '-', "no entry reads as an option");
        fuzz::require(name.find_first_of("*?[]\\\n") == std::string::npos, "no entry reads as a pattern");
        std::string lower = platform::lowercased(name);
        while (lower.ends_with("/"))
            lower.pop_back();
        fuzz::require(lower.ends_with(".json") || lower.ends_with(".html"), "an entry is an export file");
    }
    return 0;
}
