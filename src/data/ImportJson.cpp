// Export files in JSON: a Chrome bookmarks file or a history export.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "data/ImportReaders.h"

namespace BrowserImporter {

namespace {

// The importer reads with the plain (sorted) object form: its lookups stay logarithmic in
// an object of a million keys, where the insertion-ordered form would be quadratic.
using Document = nlohmann::json;

// This domain is used only for the syntax and top-level errors raised by parseDocument; errors
// about the content come from failure().
constexpr const char* jsonDomain = "VannicOstrel.JSON";

Document parseDocument(std::string_view bytes) {
    Document document;
    try {
        document = Document::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        std::string detail = error.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (!detail.empty() && detail.front() == '[') {
            // Everything up to and including the first "] " is removed, so the shown text starts
            // with the library's own description; a message without that pair is kept whole.
            auto close = detail.find("] ");
            if (close != std::string::npos)
                detail.erase(0, close + 2);
        }
        throw platform::Error(jsonDomain, "The file isn’t valid JSON: " + detail);
    }
    if (!document.is_object() && !document.is_array())
        throw platform::Error(jsonDomain,
                              "The file isn’t valid JSON: its top level must be an object or an array.");
    return document;
}

// A missing key and a value of another type both read as absent. The view points into the document
// and is valid only while the document lives.
std::optional<std::string_view> stringMember(const Document& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

ImportedPages chromeBookmarks(const Document& roots, platform::Date readAt) {
    // The three usual roots come first, in this fixed order, and any other root follows in key
    // order.
    std::vector<std::string> names = {"bookmark_bar", "other", "synced"};
    for (const auto& [key, value] : roots.items())
        if (key != "bookmark_bar" && key != "other" && key != "synced")
            names.push_back(key); // the sorted object hands its keys over in code order
    ImportedPages bookmarks;
    // Depth first with an explicit stack, so a file of deeply nested folders cannot
    // exhaust the thread's stack.
    std::vector<const Document*> pending;
    for (const std::string& name : names) {
        auto root = roots.find(name);
        if (root == roots.end() || !root->is_object())
            continue;
        pending.push_back(&*root);
        while (!pending.empty()) {
            const Document& node = *pending.back();
            pending.pop_back();
            if (auto url = stringMember(node, "url"))
                addRecord(bookmarks, *url, stringMember(node, "name"), readAt);
            auto children = node.find("children");
            if (children == node.end() || !children->is_array())
                continue;
            // A single non-object child makes the whole array skipped, although the node's own url
            // has already been added.
            if (!std::all_of(children->begin(), children->end(),
                             [](const Document& c) { return c.is_object(); }))
                continue;
            // Children are pushed in reverse so they pop in file order, which gives bookmarks
            // depth first in the order they appear in the file.
            for (auto child = children->rbegin(); child != children->rend(); ++child)
                pending.push_back(&*child);
        }
    }
    return bookmarks;
}

ImportedPages historyExport(const Document& items) {
    ImportedPages history;
    for (const Document& item : items) {
        auto url = stringMember(item, "url");
        auto time = item.find("time_usec");
        if (!url || time == item.end() || !time->is_number())
            continue;
        // time_usec is taken as microseconds since the Unix epoch, and no epoch shift is applied.
        double unixSeconds = time->get<double>() / 1'000'000.0;
        addRecord(history, *url, stringMember(item, "title"), platform::dateFromUnix(unixSeconds));
    }
    // Only the newest maximumHistoryEntries are kept, once all items have been read.
    history.keepNewest(maximumHistoryEntries);
    return history;
}

} // namespace

ImportResult parseJSON(std::string_view bytes) {
    // The time is taken once, before parsing, so every imported bookmark gets the same time.
    platform::Date readAt = platform::now();
    Document document = parseDocument(bytes);
    if (!document.is_object())
        throw failure("Invalid browser export JSON.");
    auto roots = document.find("roots");
    // A roots object decides the format: such a file yields bookmarks only, even when it also
    // holds a history key.
    if (roots != document.end() && roots->is_object())
        return ImportResult{chromeBookmarks(*roots, readAt), {}};
    // "Browser History" is tried only when there is no "history" key; a "history" that is not an
    // array of objects fails without falling back.
    auto items = document.find("history");
    if (items == document.end())
        items = document.find("Browser History");
    if (items == document.end() || !items->is_array() ||
        !std::all_of(items->begin(), items->end(), [](const Document& item) { return item.is_object(); }))
        throw failure("This JSON file does not contain Safari or Chrome browsing data.");
    return ImportResult{{}, historyExport(*items)};
}

} // namespace BrowserImporter
