// A bookmarks HTML export: the byte scan must read exactly what the regular expressions
// read on the decoded text, failures included, and every bookmark it keeps must be a
// valid page record.
#include "targets/PageRecords.h"

namespace {

using Reader = ImportedPages (*)(std::string_view);

// Titles and addresses, or the failure's message.
std::vector<std::string> outcome(Reader read, std::string_view bytes) {
    std::vector<std::string> out;
    try {
        ImportedPages records = read(bytes);
        fuzz::checkRecords(records);
        for (const auto& r : records) {
            out.emplace_back(r.title);
            out.emplace_back(r.url);
        }
    } catch (const platform::Error& error) {
        out = {"failure", error.message()};
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes = fuzz::text(data, size);
    fuzz::require(outcome(BrowserImporter::bookmarksHTML, bytes) ==
                      outcome(BrowserImporter::bookmarksHTMLByPatterns, bytes),
                  "the byte scan agrees with the patterns");
    return 0;
}
