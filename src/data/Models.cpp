/*
 * Converts the session records to and from JSON, both as a platform::Json tree through toJson and
 * the *FromJson readers, and as compact bytes streamed through platform::JsonWriter. Both writers
 * emit tabs, then selectedID only when set, then history, bookmarks and recentlyClosed, and they
 * leave out a tab's url when it has none. Readers take every field through the json:: helpers and
 * check UUIDs with uuidFrom, throwing JsonReadError. One bad element makes the whole document
 * unreadable.
 */
#include "data/Models.h"

#include "platform/JsonWriter.h"

namespace json = platform::json;
using platform::Json;
using platform::JsonReadError;

namespace {

// The key is named in the error, for example "\"id\" is not a valid UUID".
platform::Uuid uuidFrom(const std::string& text, const char* key) {
    auto id = platform::Uuid::parse(text);
    if (!id)
        throw JsonReadError(std::string("\"") + key + "\" is not a valid UUID");
    return *id;
}

// Reads the array under `key` and maps each element with `read`; the first element that throws
// aborts the list.
template <typename T, typename Read> std::vector<T> listFrom(const Json& object, const char* key, Read read) {
    std::vector<T> out;
    const Json& list = json::array(object, key);
    out.reserve(list.size());
    for (const Json& element : list)
        out.push_back(read(element));
    return out;
}

// Finds the toJson overload for T, so it works for PageRecord and SavedTab alike.
template <typename T> Json listJson(const std::vector<T>& items) {
    Json list = Json::array();
    for (const T& item : items)
        list.push_back(toJson(item));
    return list;
}

} // namespace

Json toJson(const PageRecord& record) {
    Json out = Json::object();
    out["title"] = record.title;
    out["url"] = record.url;
    out["visitedAt"] = platform::jsonNumber(record.visitedAt);
    return out;
}

Json toJson(const SavedTab& tab) {
    Json out = Json::object();
    out["id"] = tab.id.string();
    out["title"] = tab.title;
    if (tab.url)
        out["url"] = *tab.url;
    return out;
}

Json toJson(const BrowserState& state) {
    Json out = Json::object();
    out["tabs"] = listJson(state.tabs);
    if (state.selectedID)
        out["selectedID"] = state.selectedID->string();
    out["history"] = listJson(state.history);
    out["bookmarks"] = listJson(state.bookmarks);
    out["recentlyClosed"] = listJson(state.recentlyClosed);
    return out;
}

PageRecord pageRecordFromJson(const Json& value) {
    json::object(value, "page record");
    return PageRecord{json::string(value, "title"), json::string(value, "url"),
                      json::number(value, "visitedAt")};
}

SavedTab savedTabFromJson(const Json& value) {
    json::object(value, "saved tab");
    SavedTab tab;
    tab.id = uuidFrom(json::string(value, "id"), "id");
    tab.title = json::string(value, "title");
    // A missing url is kept as nullopt, which stands for a blank tab.
    tab.url = json::optionalString(value, "url");
    return tab;
}

BrowserState browserStateFromJson(const Json& value) {
    json::object(value, "session");
    BrowserState state;
    state.tabs = listFrom<SavedTab>(value, "tabs", savedTabFromJson);
    // selectedID may be absent, but when it is present it must be a valid UUID or reading throws.
    if (auto selected = json::optionalString(value, "selectedID"))
        state.selectedID = uuidFrom(*selected, "selectedID");
    state.history = listFrom<PageRecord>(value, "history", pageRecordFromJson);
    state.bookmarks = listFrom<PageRecord>(value, "bookmarks", pageRecordFromJson);
    state.recentlyClosed = listFrom<SavedTab>(value, "recentlyClosed", savedTabFromJson);
    return state;
}

// Parses the bytes into a tree first, then applies the same strict readers as
// browserStateFromJson.
BrowserState decodeBrowserState(std::string_view bytes) {
    return browserStateFromJson(platform::parseJson(bytes));
}

namespace {

// Writes the same keys in the same order as the matching toJson, without building a tree.
void write(platform::JsonWriter& out, const PageRecord& record) {
    out.beginObject();
    out.key("title");
    out.value(record.title);
    out.key("url");
    out.value(record.url);
    out.key("visitedAt");
    out.value(record.visitedAt);
    out.endObject();
}

void write(platform::JsonWriter& out, const SavedTab& tab) {
    out.beginObject();
    out.key("id");
    out.value(tab.id.string());
    out.key("title");
    out.value(tab.title);
    if (tab.url) {
        out.key("url");
        out.value(*tab.url);
    }
    out.endObject();
}

// Writes the key, then the array, so the key must come inside an open object.
template <typename T>
void writeList(platform::JsonWriter& out, platform::JsonWriter::Name key, const std::vector<T>& items) {
    out.key(key);
    out.beginArray();
    for (const T& item : items)
        write(out, item);
    out.endArray();
}

} // namespace

// Starts from a fresh writer, so the result holds only this document.
std::string encodeBrowserState(const BrowserState& state) {
    platform::JsonWriter out;
    encodeBrowserState(state, out);
    return out.take();
}

void encodeBrowserState(const BrowserState& state, platform::JsonWriter& out) {
    // Only a capacity hint of 128 bytes per entry plus 64: two tabs, ten history entries and three
    // bookmarks reserve 15 × 128 + 64 = 1984 bytes.
    out.reserve(128 * (state.tabs.size() + state.history.size() + state.bookmarks.size() +
                       state.recentlyClosed.size()) +
                64);
    out.beginObject();
    writeList(out, "tabs", state.tabs);
    if (state.selectedID) {
        out.key("selectedID");
        out.value(state.selectedID->string());
    }
    writeList(out, "history", state.history);
    writeList(out, "bookmarks", state.bookmarks);
    writeList(out, "recentlyClosed", state.recentlyClosed);
    out.endObject();
}
