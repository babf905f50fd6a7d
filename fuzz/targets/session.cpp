// The session document: any bytes decode or fail cleanly, and a session that decodes
// survives being written back by either writer (the compact one the store uses and the
// tree form) with every tab and record unchanged.
#include "data/Models.h"
#include "platform/Json.h"
#include "targets/Check.h"

namespace {

bool sameTab(const SavedTab& a, const SavedTab& b) {
    return a.id == b.id && a.title == b.title && a.url == b.url;
}

bool sameTabs(const std::vector<SavedTab>& a, const std::vector<SavedTab>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameTab);
}

bool same(const BrowserState& a, const BrowserState& b) {
    return sameTabs(a.tabs, b.tabs) && a.selectedID == b.selectedID && a.history == b.history &&
           a.bookmarks == b.bookmarks && sameTabs(a.recentlyClosed, b.recentlyClosed);
}

BrowserState reread(const std::string& bytes) {
    try {
        return decodeBrowserState(bytes);
    } catch (const platform::JsonReadError&) {
        fuzz::require(false, "a written session reads back");
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BrowserState state;
    try {
        state = decodeBrowserState(fuzz::text(data, size));
    } catch (const platform::JsonReadError&) {
        return 0;
    }
    BrowserState written = reread(encodeBrowserState(state));
    fuzz::require(same(state, written), "the session writer keeps every entry");
    fuzz::require(same(state, reread(platform::compactJson(toJson(state)))),
                  "the tree form keeps every entry");
    fuzz::require(encodeBrowserState(written) == encodeBrowserState(state), "a rewrite is stable");
    return 0;
}
