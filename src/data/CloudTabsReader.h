#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"

// One tab open on one of the user's iPhones.
struct CloudTab {
    std::string device; // the device's name, "iPhone" when the cache has none
    std::string title;  // never empty
    platform::Url url;  // http or https
};

// Why the iPhone's tabs cannot be read; its message is the sentence to show.
class CloudTabsError : public platform::Error {
public:
    enum class Kind { unavailable };

    static CloudTabsError unavailable(const std::string& sentence) { return CloudTabsError(sentence); }
    Kind kind() const { return Kind::unavailable; }

private:
    explicit CloudTabsError(const std::string& sentence) : platform::Error("CloudTabsError", sentence) {}
};

// Reads the tabs of the user's iPhones from Safari's local iCloud Tabs cache, a SQLite
// database that is opened afresh, read-only, on every call and never written.
namespace CloudTabsReader {

// The cache under the user's home folder.
std::filesystem::path defaultDatabasePath();

// The iPhones' tabs, grouped by device name in ascending order, the most recently viewed
// first within a device. Throws CloudTabsError when the cache cannot be read.
std::vector<CloudTab> readIPhoneTabs(const std::filesystem::path& database = defaultDatabasePath());

} // namespace CloudTabsReader
