/*
 * Merges an import into a profile's state. Bookmarks are added in import order when their exact
 * URL is not already bookmarked and has not come earlier in the import. History is pooled, sorted
 * newest first, cut to one entry per URL, pruned by retention and capped at historyLimit. The
 * counts give the bookmarks added and the kept history entries whose URL was not in the history
 * before.
 */
#include <algorithm>
#include <unordered_set>

#include "data/BrowserImport.h"

namespace BrowserImporter {

ImportCounts merge(const ImportResult& result, BrowserState& state, HistoryRetention retention,
                   platform::Date now) {
    ImportCounts counts;

    // Views of the addresses: the profile's stay put until the new bookmarks are added,
    // after the search; the import's live as long as the result.
    std::unordered_set<std::string_view> bookmarked;
    bookmarked.reserve(state.bookmarks.size() + result.bookmarks.size());
    for (const PageRecord& bookmark : state.bookmarks)
        bookmarked.insert(bookmark.url);
    std::vector<const ImportedPages::Page*> added;
    for (const ImportedPages::Page& bookmark : result.bookmarks)
        if (bookmarked.insert(bookmark.url).second)
            added.push_back(&bookmark);
    state.bookmarks.reserve(state.bookmarks.size() + added.size());
    for (const ImportedPages::Page* bookmark : added)
        state.bookmarks.push_back(bookmark->record());
    counts.bookmarks = static_cast<int>(added.size());

    std::unordered_set<std::string> known;
    for (const PageRecord& entry : state.history)
        known.insert(entry.url);
    std::vector<PageRecord> combined;
    combined.reserve(state.history.size() + result.history.size());
    combined.insert(combined.end(), state.history.begin(), state.history.end());
    for (const ImportedPages::Page& entry : result.history)
        combined.push_back(entry.record());
    // Stable, so on equal times the entry already there comes first and survives.
    std::stable_sort(combined.begin(), combined.end(),
                     [](const PageRecord& a, const PageRecord& b) { return a.visitedAt > b.visitedAt; });
    std::unordered_set<std::string> seen;
    std::vector<PageRecord> history;
    // The newest visit of each URL wins: with an existing a.com at time 5 and an imported a.com at
    // time 9, the imported entry is the one kept.
    for (PageRecord& entry : combined)
        if (seen.insert(entry.url).second)
            history.push_back(std::move(entry));
    retention.prune(history, now);
    if (history.size() > historyLimit)
        history.resize(historyLimit);
    // Entries are counted after pruning and capping, so an import entry cut there, or one that
    // only refreshes a known URL, adds nothing to the count.
    for (const PageRecord& entry : history)
        if (!known.contains(entry.url))
            ++counts.history;
    state.history = std::move(history);
    return counts;
}

} // namespace BrowserImporter
