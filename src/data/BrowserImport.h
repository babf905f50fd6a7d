#pragma once

#include <filesystem>
#include <vector>

#include "data/BrowserPreferences.h"
#include "data/ImportedPages.h"
#include "data/Models.h"
#include "platform/Date.h"

// What the importer read from another browser's data.
struct ImportResult {
    ImportedPages bookmarks; // source order
    ImportedPages history;   // newest first within each source
};

// What a merge added: bookmarks appended, and history entries of addresses that were not
// in the history before.
struct ImportCounts {
    int bookmarks = 0;
    int history = 0;
};

// Where the user asked to import from.
enum class BrowserImportSource { chromeProfile, exportFile };

// Readers of other browsers' bookmarks and history. They keep no state and may run on any
// thread. Every failure is a platform::Error whose message is the sentence to show: the
// importer's own ones have the domain `errorDomain`; those of the file system, the JSON
// parser, SQLite and the unzip tool keep their own domain and wording. A reader either
// returns a whole result or fails; entries it refuses are dropped without a message.
namespace BrowserImporter {

inline constexpr const char* errorDomain = "VannicOstrel.Import";

// One exported file, chosen by its extension (any letter case): "zip" (a Safari export
// archive), "html" or "htm" (a bookmarks HTML file), "json" (a history export or a Chrome
// bookmarks file).
ImportResult readFile(const std::filesystem::path& file);

// A Chrome profile folder: its "Bookmarks" file and its "History" database.
ImportResult chromeProfile(const std::filesystem::path& folder);

// Merges an import into a profile's state, which it changes in place (and nothing else:
// it writes no file). Bookmarks whose address is new are appended, each address once.
// History is combined newest first with one entry per address (the newest visit; on equal
// times the one already there), pruned by `retention` at `now` and cut to `historyLimit` entries.
ImportCounts merge(const ImportResult& result, BrowserState& state, HistoryRetention retention,
                   platform::Date now = platform::now());

} // namespace BrowserImporter
