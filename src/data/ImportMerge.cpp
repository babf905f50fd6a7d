#include <algorithm>
#include <unordered_set>

#include "data/BrowserImport.h"

namespace BrowserImporter {

namespace {
constexpr std::size_t maximumHistory = 500;
}

ImportCounts merge(const ImportResult& result, BrowserState& state, HistoryRetention retention,
                   platform::Date now) {
    ImportCounts counts;

    std::unordered_set<std::string> bookmarked;
    for (const PageRecord& bookmark : state.bookmarks)
        bookmarked.insert(bookmark.url);
    for (const PageRecord& bookmark : result.bookmarks)
        if (bookmarked.insert(bookmark.url).second) {
            state.bookmarks.push_back(bookmark);
            ++counts.bookmarks;
        }

    std::unordered_set<std::string> known;
    for (const PageRecord& entry : state.history)
        known.insert(entry.url);
    std::vector<PageRecord> combined;
    combined.reserve(state.history.size() + result.history.size());
    combined.insert(combined.end(), state.history.begin(), state.history.end());
    combined.insert(combined.end(), result.history.begin(), result.history.end());
    // Stable, so on equal times the entry already there comes first and survives.
    std::stable_sort(combined.begin(), combined.end(),
                     [](const PageRecord& a, const PageRecord& b) { return a.visitedAt > b.visitedAt; });
    std::unordered_set<std::string> seen;
    std::vector<PageRecord> history;
    for (PageRecord& entry : combined)
        if (seen.insert(entry.url).second)
            history.push_back(std::move(entry));
    retention.prune(history, now);
    if (history.size() > maximumHistory)
        history.resize(maximumHistory);
    for (const PageRecord& entry : history)
        if (!known.contains(entry.url))
            ++counts.history;
    state.history = std::move(history);
    return counts;
}

} // namespace BrowserImporter
