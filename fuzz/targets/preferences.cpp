// "preferences.json": any bytes decode or fail cleanly, and preferences that decode are
// written back and read again unchanged, website rules included.
#include "data/BrowserPreferences.h"
#include "targets/Check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BrowserPreferences preferences;
    try {
        preferences = decodeBrowserPreferences(fuzz::text(data, size));
    } catch (const platform::JsonReadError&) {
        return 0;
    }
    std::string bytes = encodeBrowserPreferences(preferences);
    BrowserPreferences written;
    try {
        written = decodeBrowserPreferences(bytes);
    } catch (const platform::JsonReadError&) {
        fuzz::require(false, "written preferences read back");
    }
    fuzz::require(written == preferences, "the preferences writer keeps every value");
    fuzz::require(encodeBrowserPreferences(written) == bytes, "a rewrite is stable");
    return 0;
}
