#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

namespace platform {
class JsonWriter;
}

// One history entry or one bookmark.
struct PageRecord {
    std::string title;
    std::string url;
    platform::Date visitedAt = 0;

    bool operator==(const PageRecord&) const = default;
};

// One tab of a saved session, or one recently closed tab.
struct SavedTab {
    platform::Uuid id;
    std::string title;
    std::optional<std::string> url; // absent for a blank tab
};

// The most entries history keeps, for visits and imports alike; the oldest go first.
inline constexpr std::size_t historyLimit = 500;

// The session document of one profile. Default-constructed, it is the empty session.
struct BrowserState {
    std::vector<SavedTab> tabs;
    std::optional<platform::Uuid> selectedID;
    std::vector<PageRecord> history;      // newest first
    std::vector<PageRecord> bookmarks;    // menu order
    std::vector<SavedTab> recentlyClosed; // most recent first
};

// JSON form. Writers emit the keys in document order; readers apply the strict reading
// rules and throw platform::JsonReadError for a record that breaks them.
platform::Json toJson(const PageRecord& record);
platform::Json toJson(const SavedTab& tab);
platform::Json toJson(const BrowserState& state);
PageRecord pageRecordFromJson(const platform::Json& value);
SavedTab savedTabFromJson(const platform::Json& value);
BrowserState browserStateFromJson(const platform::Json& value);

// The bytes of a "session.json": compact JSON written straight from the records (the
// document is rewritten after nearly every change, so it skips the intermediate tree).
std::string encodeBrowserState(const BrowserState& state);
// The same document written into `out` (which it does not clear first).
void encodeBrowserState(const BrowserState& state, platform::JsonWriter& out);

// Decodes the bytes of a "session.json"; throws platform::JsonReadError when unreadable.
BrowserState decodeBrowserState(std::string_view bytes);
