// A history export or a Chrome bookmarks file: a whole result or the importer's failure,
// never anything else, and only valid page records in it, history newest first and within
// its limit.
#include <algorithm>

#include "targets/PageRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImportResult result;
    try {
        result = BrowserImporter::parseJSON(fuzz::text(data, size));
    } catch (const platform::Error&) {
        return 0;
    }
    fuzz::checkRecords(result.bookmarks);
    fuzz::checkRecords(result.history);
    fuzz::require(result.history.size() <= BrowserImporter::maximumHistoryEntries,
                  "history within its limit");
    fuzz::require(std::is_sorted(result.history.begin(), result.history.end(),
                                 [](const auto& a, const auto& b) { return a.visitedAt > b.visitedAt; }),
                  "history is newest first");
    return 0;
}
